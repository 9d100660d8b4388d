#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Every modal alert of the program goes through here: a warning box with a title, a
// one-line message and one button, which blocks until the user closes it. Tests swap in
// a recorder so that nothing blocks and the exact texts can be checked. After the message
// loop has ended (while the window closes) the alert goes to stderr as one line instead.
using AlertHandler = std::function<void(const juce::String& title, const juce::String& message)>;

void showAlert(const juce::String& title, const juce::String& message);

// The same alert, shown from the message loop once the caller has returned. For what the
// engine reports from inside its own calls: the modal box runs the message loop, and a Play
// handled there would start the engine again while the first call is still in it.
void postAlert(const juce::String& title, const juce::String& message);

// Replaces the handler; an empty handler restores the modal box. Returns the previous one.
AlertHandler setAlertHandler(AlertHandler handler);
