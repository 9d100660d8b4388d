#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/PlayerOnBus.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <set>

// Finding and playing as a user does on the real binary: the filter typed into its field,
// the play modes from their keys and from the desktop's controls (playerctl), and a
// restart that comes back where the last session was.
namespace
{
double number(const juce::String& text) { return text.trim().getDoubleValue(); }

// The two mode buttons right of the filter, in the 800 x 600 window.
const juce::Point<int> shuffleButton { 648, 84 }, repeatButton { 742, 84 };

const juce::String alphaCafe = juce::String::fromUTF8("Alpha Caf\xc3\xa9");

juce::String title() { return vmtest::playerctl({ "metadata", "title" }); }

class FindAndPlayEndToEnd : public vmtest::PlayerOnBus
{
protected:
    // Tagged WAV songs of the given titles and lengths, named in the same order.
    juce::StringArray songs(const std::vector<std::pair<std::string, double>>& titles)
    {
        juce::StringArray paths;
        for (size_t i = 0; i < titles.size(); ++i)
        {
            const auto song = temp.file("0" + juce::String((int) i + 1) + "-song.wav");
            EXPECT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0,
                                          (juce::int64) (44100 * titles[i].second), (int) i));
            EXPECT_TRUE(vmtest::addTagLibId3(song, { { "TIT2", titles[i].first }, { "TPE1", "Band" } }, {}));
            paths.add(song.getFullPathName());
        }
        return paths;
    }

    // The window, drawn; stopped unless it resumes a song.
    juce::String startPlayer(const juce::StringArray& args = {}, bool resumes = false)
    {
        const auto window = PlayerOnBus::startPlayer(args);
        if (! resumes)
            EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000));
        return window;
    }

    static bool waitFor(const std::function<bool()>& condition, int limitMs = 15000)
    {
        return vmtest::pumpUntil(condition, limitMs);
    }

    static bool titleBecomes(const juce::String& wanted)
    {
        return waitFor([&] { return title() == wanted; });
    }

};
}

// Ctrl+F, a word typed without its accent: the table shows the two songs that have it, Play
// and Next go through just those and stop after the last; Escape shows every song again.
TEST_F(FindAndPlayEndToEnd, TheFilterLeavesTheRowsTypedForAndPlaysJustThose)
{
    const auto window = startPlayer(songs({ { alphaCafe.toStdString(), 30 }, { "Beta", 30 }, { "Gamma Cafe", 30 }, { "Delta", 30 } }));
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    EXPECT_TRUE(waitFor([&] { return vmtest::rowsWithText(app.windowShot(window)) == 4; }));

    ASSERT_TRUE(app.pressKey(window, "ctrl+f"));
    ASSERT_TRUE(app.typeText(window, "cafe"));
    EXPECT_TRUE(waitFor([&] { return vmtest::rowsWithText(app.windowShot(window)) == 2; }))
        << vmtest::rowsWithText(app.windowShot(window));

    ASSERT_TRUE(app.pressKey(window, "Return"));  // back to the table
    vmtest::playerctl({ "play" });
    EXPECT_TRUE(titleBecomes(alphaCafe)) << title();
    vmtest::playerctl({ "next" });
    EXPECT_TRUE(titleBecomes("Gamma Cafe")) << title();
    // The last song shown: the key goes past it and stops.
    ASSERT_TRUE(app.pressKey(window, "ctrl+Right"));
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "status" }) == "Stopped"; }));

    ASSERT_TRUE(app.pressKey(window, "ctrl+f"));
    ASSERT_TRUE(app.pressKey(window, "Escape"));
    // Every song again; the one last played is selected, its text white and not counted.
    EXPECT_TRUE(waitFor([&] { return vmtest::rowsWithText(app.windowShot(window)) == 3; }))
        << vmtest::rowsWithText(app.windowShot(window));
    close(window);
}

// Ctrl+S, then Play and Next: every song once, beginning with the one chosen, then a stop;
// Previous goes back to the song actually heard before. The desktop reads and sets the mode.
TEST_F(FindAndPlayEndToEnd, ShuffleVisitsEverySongOnceAndPreviousRetracesThem)
{
    const auto window = startPlayer(songs({ { "One", 30 }, { "Two", 30 }, { "Three", 30 }, { "Four", 30 }, { "Five", 30 } }));
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.pressKey(window, "ctrl+s"));
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "shuffle" }) == "On"; })) << vmtest::playerctl({ "shuffle" });

    vmtest::playerctl({ "play" });
    EXPECT_TRUE(titleBecomes("One")) << title();
    std::vector<juce::String> heard { "One" };
    for (int i = 1; i < 5; ++i)
    {
        const auto before = title();
        vmtest::playerctl({ "next" });
        EXPECT_TRUE(waitFor([&] { return title() != before; })) << "Next " << i;
        heard.push_back(title());
    }
    EXPECT_EQ(std::set<juce::String>(heard.begin(), heard.end()).size(), 5u);

    vmtest::playerctl({ "previous" });
    EXPECT_TRUE(titleBecomes(heard[3])) << title();
    vmtest::playerctl({ "next" });
    EXPECT_TRUE(titleBecomes(heard[4])) << title();
    ASSERT_TRUE(app.pressKey(window, "ctrl+Right"));  // after the last of the round
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "status" }) == "Stopped"; }));

    vmtest::playerctl({ "shuffle", "off" });
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "shuffle" }) == "Off"; }));
    ASSERT_TRUE(app.click(window, shuffleButton.x, shuffleButton.y));
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "shuffle" }) == "On"; })) << "a click on the button";
    close(window);
}

// Repeat one plays the song again from its start; repeat all goes from the last song to the
// first. Ctrl+R moves through the modes, the desktop sees each.
TEST_F(FindAndPlayEndToEnd, RepeatOneAndRepeatAll)
{
    const auto window = startPlayer(songs({ { "Short A", 2.5 }, { "Short B", 2.5 } }));
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.pressKey(window, "ctrl+r"));
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "loop" }) == "Playlist"; })) << vmtest::playerctl({ "loop" });
    ASSERT_TRUE(app.pressKey(window, "ctrl+r"));
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "loop" }) == "Track"; })) << vmtest::playerctl({ "loop" });

    // Song B again and again: past its length, still B, its clock back near the start.
    vmtest::playerctl({ "play" });
    EXPECT_TRUE(titleBecomes("Short A"));
    vmtest::playerctl({ "next" });
    EXPECT_TRUE(titleBecomes("Short B")) << title();
    EXPECT_TRUE(waitFor([] { return number(vmtest::playerctl({ "position" })) > 2.0; }));
    EXPECT_TRUE(waitFor([] { return number(vmtest::playerctl({ "position" })) < 1.0; }))
        << vmtest::playerctl({ "position" });
    EXPECT_EQ(title(), "Short B");
    EXPECT_EQ(vmtest::playerctl({ "status" }), "Playing");

    // Repeat all, from the desktop: after B comes A.
    vmtest::playerctl({ "loop", "Playlist" });
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "loop" }) == "Playlist"; }));
    EXPECT_TRUE(titleBecomes("Short A")) << title();
    EXPECT_TRUE(titleBecomes("Short B")) << title();
    EXPECT_TRUE(titleBecomes("Short A")) << title();

    // The button goes on round the modes: from All to One.
    ASSERT_TRUE(app.click(window, repeatButton.x, repeatButton.y));
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "loop" }) == "Track"; })) << vmtest::playerctl({ "loop" });
    close(window);
}

// Closed while a song plays: the next start shows that song paused at the second it was at,
// and does not play by itself; Play goes on from there. A Stop forgets the place.
TEST_F(FindAndPlayEndToEnd, ARestartResumesPausedWhereThePlayerWasClosed)
{
    auto window = startPlayer(songs({ { "First", 30 }, { "Second", 30 } }));
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    vmtest::playerctl({ "play" });
    EXPECT_TRUE(titleBecomes("First"));
    vmtest::playerctl({ "next" });
    EXPECT_TRUE(titleBecomes("Second"));
    vmtest::playerctl({ "position", "12" });
    EXPECT_TRUE(waitFor([] { return number(vmtest::playerctl({ "position" })) >= 12.0; }));
    close(window);

    window = startPlayer({}, true);  // the Sandbox's songs from the settings file
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "status" }) == "Paused"; })) << vmtest::playerctl({ "status" });
    EXPECT_EQ(title(), "Second");
    EXPECT_TRUE(vmtest::pumpUntil([&] { return app.windowTitle(window) == "Band: Second - Vellomarch"; }, 10000))
        << app.windowTitle(window);
    const double resumedAt = number(vmtest::playerctl({ "position" }));
    EXPECT_NEAR(resumedAt, 12.5, 1.0);
    vmtest::pumpFor(1500);
    EXPECT_EQ(vmtest::playerctl({ "status" }), "Paused");
    EXPECT_DOUBLE_EQ(number(vmtest::playerctl({ "position" })), resumedAt);

    vmtest::playerctl({ "play" });
    EXPECT_TRUE(waitFor([&] { return number(vmtest::playerctl({ "position" })) > resumedAt + 1.0; }));
    vmtest::playerctl({ "stop" });
    EXPECT_TRUE(waitFor([] { return vmtest::playerctl({ "status" }) == "Stopped"; }));
    close(window);

    window = startPlayer();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    vmtest::pumpFor(1500);
    EXPECT_EQ(vmtest::playerctl({ "status" }), "Stopped");
    close(window);
}
