#include "player/Alert.h"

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
    juce::AlertWindow::showMessageBox(juce::AlertWindow::WarningIcon, title, message);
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
