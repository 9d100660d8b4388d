#include "support/TestSupport.h"
#include "support/XErrors.h"
#include "player/Alert.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Every test process gets a fresh HOME (the settings file and .asoundrc live there), and
// an alert that a test did not ask to record fails the test instead of blocking it.
int main(int argc, char** argv)
{
    // A test may run a helper child of this binary in its own HOME (VM_TEST_HOME).
    char homeTemplate[] = "/tmp/vm-home-XXXXXX";
    const char* sharedHome = getenv("VM_TEST_HOME");
    const char* home = sharedHome != nullptr ? sharedHome : mkdtemp(homeTemplate);
    if (home == nullptr)
        return 2;
    setenv("HOME", home, 1);
    // Tests that write no ALSA configuration of their own still keep away from the PCMs no
    // test plays through.
    const auto asoundrc = juce::File(juce::String::fromUTF8(home)).getChildFile(".asoundrc");
    if (! asoundrc.existsAsFile())
        asoundrc.replaceWithText(vmtest::unusedAlsaPlugins);

    ::testing::InitGoogleTest(&argc, argv);
    vmtest::installTolerantXErrorHandler();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        setAlertHandler([](const juce::String& title, const juce::String& message) {
            ADD_FAILURE() << "unexpected alert: " << title << " / " << message;
        });
        result = RUN_ALL_TESTS();
        setAlertHandler({});
        juce::DeletedAtShutdown::deleteAll();
    }
    if (sharedHome == nullptr)
        juce::File(juce::String::fromUTF8(home)).deleteRecursively();
    return result;
}
