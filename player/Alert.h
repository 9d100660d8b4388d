#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Every alert of the program goes through here: a warning box with a title, a one-line
// message and one button. The box is modal (the window takes no input until it is closed)
// but the call returns at once: no nested message loop runs. Tests swap in a recorder so
// the exact texts can be checked. After the message loop has ended (while the window
// closes) the alert goes to stderr as one line instead.
using AlertHandler = std::function<void(const juce::String& title, const juce::String& message)>;

void showAlert(const juce::String& title, const juce::String& message);

// The same alert, shown from the message loop once the caller has returned: for what the
// engine reports from inside its own calls, so that whatever the alert leads to (a recorder
// in a test, a Play that comes in while it is up) never runs inside the engine's call.
void postAlert(const juce::String& title, const juce::String& message);

// Replaces the handler; an empty handler restores the box. Returns the previous one.
AlertHandler setAlertHandler(AlertHandler handler);
