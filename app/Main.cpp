#include "app/App.h"

#include "desktop/RunningPlayer.h"

namespace
{
juce::StringArray filesGiven;
juce::JUCEApplicationBase* createApp() { return new App(filesGiven); }
}

// On Linux the command line arrives as argv, each song one argument; JUCE's own runner would
// join and re-quote them, so this runner takes argv itself and otherwise does what JUCE's does.
int main(int argc, char* argv[])
{
    // Options print and leave before JUCE opens the display or makes the App.
    const int answered = answerCommandLineOptions(argc, argv, stdout, stderr);
    if (answered >= 0)
        return answered;

    filesGiven = commandLineFiles(argc, argv);
    // One player per user: a second launch hands its files over and leaves.
    if (handToRunningPlayer(filesGiven))
        return 0;

    raiseOpenFileLimit();
    juce::JUCEApplicationBase::createInstance = &createApp;
    return runApplication(createApp());
}
