#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vmtest
{
// An X display of the test's own (Xvfb), for the processes the test starts from now on, so
// that clicks cannot land on the window of a test running beside it. The test process's own
// connection stays where it was.
class PrivateDisplay
{
public:
    PrivateDisplay();
    ~PrivateDisplay();
    bool ok() const { return started; }

private:
    juce::ChildProcess server;
    juce::String previous;
    int number = 0;
    bool started = false;
};

// The real vellomarch binary, driven as a person would on a display of its own:
// found by its window title, clicked with xdotool, looked at through screenshots,
// closed the way a window manager's close button closes it.
class AppProcess
{
public:
    ~AppProcess();

    // The binary is the build's own unless another (say, the installed one) is named.
    bool start(const juce::StringArray& args = {}, const juce::String& binary = VM_BINARY_PATH);

    // Waits until a window whose title matches the regular expression exists; its id or "".
    juce::String waitForWindow(const juce::String& titleRegex = "^Vellomarch$", int limitMs = 60000);

    // Waits for the player's window at its first size (the first window found may be one the
    // program replaces while it starts up); its id or "".
    juce::String waitForFirstWindow(int limitMs = 40000);

    // The current title of the window.
    juce::String windowTitle(const juce::String& windowId);

    struct Geometry { int x = 0, y = 0, width = 0, height = 0; };
    bool geometry(const juce::String& windowId, Geometry& result);

    // Clicks at a point given in the window's own coordinates.
    bool click(const juce::String& windowId, int x, int y, int button = 1);
    bool doubleClick(const juce::String& windowId, int x, int y);

    // Presses and releases a key (xdotool's names: "space", "ctrl+Right") with the window
    // focused.
    bool pressKey(const juce::String& windowId, const juce::String& key);

    // Types the text, each character pressed and released, with the window focused.
    bool typeText(const juce::String& windowId, const juce::String& text);

    // Resizes the window as a window manager would when its edge is dragged.
    bool resize(const juce::String& windowId, int width, int height);

    // A screenshot of the whole screen (import -window root).
    juce::Image screenshot();
    // The part of a screenshot covered by the window.
    juce::Image windowShot(const juce::String& windowId);

    // Waits until the player has painted its window (its background shows left of the song
    // table). A close request that arrives before that can go unanswered.
    bool waitUntilDrawn(const juce::String& windowId, int limitMs = 60000);

    bool requestClose(const juce::String& windowId);
    // Closes an alert and waits until it is gone, as a person does before going back to the
    // window: while a modal box is up, the window ignores a close sent to it.
    bool dismiss(const juce::String& alertId, int limitMs = 10000);
    // True when the process ended within the limit; its exit code in exitCode.
    bool waitForExit(int limitMs, int& exitCode);

    bool isRunning();
    juce::String readOutput();

private:
    // Each started player gets an X server of its own: a window search, a click or a
    // screenshot can then never reach the window of a test running beside it.
    std::unique_ptr<PrivateDisplay> display;
    juce::ChildProcess process;
    bool started = false;
};

// Song rows in a screenshot of the player's 800x600 window: bands of dark (text) pixels across
// the table below its header. Text on a selected row is white and is not counted.
int rowsWithText(const juce::Image& shot);
}
