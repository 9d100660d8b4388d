#include "player/Alert.h"

#include <cstdio>

namespace
{
AlertHandler& currentHandler()
{
    static AlertHandler handler;
    return handler;
}
}

void showAlert(const juce::String& title, const juce::String& message)
{
    if (auto& handler = currentHandler())
    {
        handler(title, message);
        return;
    }
    // Once the message loop has ended (the window is closing), a modal box would vanish at
    // once: what the last save says is written where a person who started us can read it.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->hasStopMessageBeenSent())
    {
        std::fprintf(stderr, "vellomarch: %s: %s\n", title.toRawUTF8(), message.toRawUTF8());
        return;
    }
    // Never a box that waits: its nested message loop would run JUCE's fd callbacks inside
    // the loop already running them, whose list it then replaces (a use after free).
    juce::AlertWindow::showMessageBoxAsync(juce::AlertWindow::WarningIcon, title, message);
}

void postAlert(const juce::String& title, const juce::String& message)
{
    juce::MessageManager::callAsync([title, message] { showAlert(title, message); });
}

AlertHandler setAlertHandler(AlertHandler handler)
{
    auto previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}
