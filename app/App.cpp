/*
 * Takes the program from raw argv to exit code. Options are answered on plain stdio, the other
 * arguments become absolute paths, and runApplication then takes the App through initialise, the
 * message loop and shutdown. The App holds the window and the look-and-feel it draws with, so the
 * two are made in one order and released in the reverse.
 */
#include "app/App.h"
#include "app/StupidWindow.h"
#include "library/SettingsFile.h"
#include "player/MainWindow.h"
#include "app/XDisplay.h"
#include "text/TextLookAndFeel.h"

#include <sys/resource.h>

#include <string>

App::App(juce::StringArray filesGiven) : files(std::move(filesGiven)) {}
App::~App() = default;

void App::initialise(const juce::String&)
{
    // Set as the default before the window is made, so that the window's components find it from
    // their first use.
    lookAndFeel = std::make_unique<TextLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    window = new StupidWindow(files);
}

void App::shutdown()
{
    if (window != nullptr)
    {
        // The window goes while its look-and-feel still exists. JUCE does not own the default one,
        // so the default is cleared before the object is freed.
        delete window;
        window = nullptr;
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    lookAndFeel.reset();
}

namespace
{
const char* const usage =
    "Usage: vellomarch [FILE...]\n"
    "       vellomarch --help | --version\n"
    "\n"
    "Plays WAV, AIFF, FLAC, Ogg Vorbis and MP3 files. The files given are added to\n"
    "the Sandbox, the player's own collection.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Every argument that starts with \"--\" is an option. Give a file whose name\n"
    "starts with \"--\" with a folder before it, as in ./--name.\n";
}

int answerCommandLineOptions(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test: "a--b" is a song, while a lone "--" is an unknown option.
        if (arg.rfind("--", 0) != 0)
            continue;
        if (arg == "--help")
        {
            std::fputs(usage, out);
            return 0;
        }
        if (arg == "--version")
        {
            std::fputs(VM_APP_NAME " " VM_VERSION "\n", out);
            return 0;
        }
        std::fprintf(err, "vellomarch: unknown option '%s'\n%s", arg.c_str(), usage);
        return 2;
    }
    return -1;
}

juce::StringArray commandLineFiles(int argc, const char* const* argv)
{
    juce::StringArray files;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8(argv[i]);
        // The whole argument is tried before any splitting: "My Song.mp3" stays one entry if it
        // exists and becomes "My" and "Song.mp3" if not.
        if (arg.isNotEmpty() && juce::File(absolutePath(arg)).exists())
            files.add(arg);
        else
            files.addArray(MainWindow::tokenizeCommandLine(arg));
    }
    // What was a blank at either end of the joined line is no file.
    while (! files.isEmpty() && files[0].isEmpty())
        files.remove(0);
    // Only the ends are trimmed: "", "a", "", "b", "" becomes "a", "", "b", and the loop below
    // leaves the inner blank as it is.
    while (! files.isEmpty() && files[files.size() - 1].isEmpty())
        files.remove(files.size() - 1);
    for (auto& file : files)
        if (file.isNotEmpty())
            file = absolutePath(file);
    return files;
}

int runApplication(juce::JUCEApplicationBase* appToRun)
{
    // Declared before app and so destroyed after it: the App is deleted while JUCE is still up, on
    // the early return too.
    juce::ScopedJuceInitialiser_GUI libraryInitialiser;
    std::unique_ptr<juce::JUCEApplicationBase> app(appToRun);
    if (! xDisplayIsOpen())
    {
        std::fputs("vellomarch: cannot open display\n", stderr);
        return 1;
    }

    app->initialise({});

    auto* mm = juce::MessageManager::getInstance();
    // initialise() may already have asked to quit; the loop is then skipped, but shutdown still
    // runs.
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
            // Only the soft limit is lowered to fit, and if this call fails too the old limits
            // stand. An unreadable nr_open gives 0 and skips the second try.
            limit.rlim_cur = (rlim_t) nrOpen;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
}
