#include "support/AppProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The real binary under the test display: it opens its window, and closes from the
// close protocol with exit code 0.
TEST(AppEndToEnd, OpensTheWindowAndClosesCleanly)
{
    vmtest::writeAsoundrcNull();
    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    vmtest::AppProcess::Geometry g;
    ASSERT_TRUE(app.geometry(window, g));
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(app.windowTitle(window), "Vellomarch");

    // The player's background shows below the song table's header, left of the table.
    juce::Image shot;
    vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && shot.getPixelAt(163, 300).getARGB() == 0xFFEAE2D4u;
    }, 60000);
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getWidth(), 800);
    EXPECT_EQ(shot.getPixelAt(163, 300).getARGB(), 0xFFEAE2D4u);
    EXPECT_EQ(shot.getPixelAt(400, 68).getARGB(), 0xFFEAE2D4u);

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);
}

// A close sent the moment the window first shows must end the player like any other:
// a person may click the close button as soon as it appears.
TEST(AppEndToEnd, HonoursACloseSentAsTheWindowAppears)
{
    vmtest::writeAsoundrcNull();
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        vmtest::AppProcess app;
        ASSERT_TRUE(app.start());
        juce::String first;
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            juce::String out;
            vmtest::runCommand({ "xdotool", "search", "--onlyvisible", "--name", "^Vellomarch$" }, &out, 5000);
            first = juce::StringArray::fromLines(out)[0].trim();
            return first.containsOnly("0123456789") && first.isNotEmpty();
        }, 60000)) << app.readOutput();
        ASSERT_TRUE(app.requestClose(first));
        int exitCode = -1;
        ASSERT_TRUE(app.waitForExit(30000, exitCode)) << "attempt " << attempt;
        EXPECT_EQ(exitCode, 0);
    }
}
}
