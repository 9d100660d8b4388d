#pragma once

#include "AppInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

class StupidWindow;
class TextLookAndFeel;

// The application object: owns the one top-level window.
class App : public juce::JUCEApplication
{
public:
    // files: the songs of the command line (commandLineFiles).
    explicit App(juce::StringArray files = {});
    ~App() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    const juce::String getApplicationName() override { return VM_APP_NAME; }
    const juce::String getApplicationVersion() override { return VM_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    const juce::StringArray files;
    StupidWindow* window = nullptr;
    // Every window and alert of the program draws with it.
    std::unique_ptr<TextLookAndFeel> lookAndFeel;
};

// Answers --help and --version, and refuses unknown options, before anything of the GUI
// starts. Every argument starting with "--" is an option and the first one decides; all
// others are songs. Returns the exit code, or -1 when the player should start.
int answerCommandLineOptions(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The songs argv[1..] names, as absolute paths. An argument that names a file or folder
// that exists is taken whole (the desktop's "Open with" passes each file as one argument,
// spaces and all); any other is split at every space, as the player always split its
// command line.
juce::StringArray commandLineFiles(int argc, const char* const* argv);

// Runs the application: initialise(), the message loop until quit(), then shutdown().
// Takes ownership of app; returns the exit code, 1 without an X display (after one line on
// stderr).
int runApplication(juce::JUCEApplicationBase* app);

// Lifts the soft limit of open files to the hard one. Listing songs no longer needs it (a
// listed song holds no file open); it leaves room for whatever else opens files.
void raiseOpenFileLimit();
