#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The engine's tests need a message thread and nothing of the window's.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI messageThread;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
