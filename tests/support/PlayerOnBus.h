#pragma once

#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vmtest
{
// The real binary on a session bus of the test's own, its sound paced as a sound card's
// (captured, at real time), and no settings file before or after the test.
class PlayerOnBus : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the player and waits until its window is drawn; the window's id.
    juce::String startPlayer(const juce::StringArray& args = {});
    // Closes the window as a window manager would; the player exits cleanly.
    void close(const juce::String& window);

    TempDir temp;
    PrivateSessionBus bus;
    const juce::File fifo = temp.file("device.fifo");
    PacedCapture capture { fifo, 1.0 };
    AppProcess app;
};
}
