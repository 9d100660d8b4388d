#include "app/App.h"

static juce::JUCEApplicationBase* createApp() { return new App(); }

// On Linux the command line arrives as argv. JUCE's own runner would re-quote arguments
// that hold spaces, while the player expects one text split only at spaces, so this
// runner joins argv with single spaces, trims it, and otherwise does what JUCE's does.
int main(int argc, char* argv[])
{
    // Options print and leave before JUCE opens the display or makes the App.
    const int answered = answerCommandLineOptions(argc, argv, stdout, stderr);
    if (answered >= 0)
        return answered;

    raiseOpenFileLimit();
    juce::JUCEApplicationBase::createInstance = &createApp;
    return runApplication(createApp(), joinCommandLine(argc, argv));
}
