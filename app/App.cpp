#include "app/App.h"
#include "app/StupidWindow.h"
#include "text/TextLookAndFeel.h"

#include <sys/resource.h>

App::App() = default;
App::~App() = default;

void App::initialise(const juce::String& commandLine)
{
    lookAndFeel = std::make_unique<TextLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    window = new StupidWindow(commandLine);
}

void App::shutdown()
{
    if (window != nullptr)
    {
        delete window;
        window = nullptr;
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    lookAndFeel.reset();
}

StupidWindow* App::getWindow()
{
    if (auto* app = dynamic_cast<App*>(juce::JUCEApplicationBase::getInstance()))
        return app->window;
    return nullptr;
}

juce::String joinCommandLine(int argc, const char* const* argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    return args.joinIntoString(" ");
}

int runApplication(juce::JUCEApplicationBase* appToRun, const juce::String& commandLine)
{
    juce::ScopedJuceInitialiser_GUI libraryInitialiser;
    std::unique_ptr<juce::JUCEApplicationBase> app(appToRun);

    app->initialise(commandLine.trim());

    auto* mm = juce::MessageManager::getInstance();
    if (! mm->hasStopMessageBeenSent())
        mm->runDispatchLoop();

    return app->shutdownApp();
}

void raiseOpenFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        // An unlimited hard limit still stops at the kernel's nr_open.
        const auto nrOpen = juce::File("/proc/sys/fs/nr_open").loadFileAsString().trim().getLargeIntValue();
        if (nrOpen > 0)
        {
            limit.rlim_cur = (rlim_t) nrOpen;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
}
