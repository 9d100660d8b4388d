/*
 * Runs a player window through a table of shuffle and loop settings and follows them into the
 * settings file and out again. A first window is given the modes and asked for its media state,
 * then goes out of scope. The file is checked next, both parsed and as raw text, and a second
 * window must start in the same modes. The file is deleted before and after each case, so no row
 * starts from the modes of another.
 */
#include "support/TestSupport.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

// The modes the desktop sets on the window: shown back to it, and kept in the settings file
// for the next start.
namespace
{
struct ModesCase
{
    const char* name;
    bool shuffle;
    LoopStatus loop;
    RepeatMode repeat;
    const char* element; // the settings file's, or "" for none
};

void PrintTo(const ModesCase& c, std::ostream* os) { *os << c.name; }

class MainWindowPlayModes : public ::testing::TestWithParam<ModesCase>
{
protected:
    void SetUp() override
    {
        vmtest::writeAsoundrcNull();
        MainWindow::getSettingsFile().deleteFile();
    }
    void TearDown() override { MainWindow::getSettingsFile().deleteFile(); }
};

TEST_P(MainWindowPlayModes, AreShownToTheDesktopAndKeptForTheNextStart)
{
    const auto& c = GetParam();
    {
        // The inner block ends this window before the file is read, so anything written up to and
        // including its destruction counts.
        MainWindow player({});
        player.setShuffle(c.shuffle);
        player.setLoopStatus(c.loop);
        const auto state = player.getMediaState();
        EXPECT_EQ(state.shuffle, c.shuffle);
        EXPECT_EQ(state.loopStatus, c.loop);
    }
    const auto text = MainWindow::getSettingsFile().loadFileAsString();
    const auto stored = parseSettings(text);
    EXPECT_EQ(stored.shuffle, c.shuffle);
    EXPECT_EQ(stored.repeat, c.repeat);
    // A row without an element expects no PlayModes tag at all: default modes leave nothing in the
    // file.
    EXPECT_EQ(text.contains("<PlayModes"), juce::String(c.element).isNotEmpty()) << text;
    EXPECT_TRUE(text.contains(c.element)) << text;

    // No setter is called on this window, so the modes it reports come from the kept file.
    MainWindow again({});
    const auto state = again.getMediaState();
    EXPECT_EQ(state.shuffle, c.shuffle);
    EXPECT_EQ(state.loopStatus, c.loop);
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowPlayModes, ::testing::Values(
    ModesCase { "defaults", false, LoopStatus::none, RepeatMode::off, "" },
    ModesCase { "shuffle", true, LoopStatus::none, RepeatMode::off, "<PlayModes shuffle=\"on\" repeat=\"off\"/>" },
    ModesCase { "theSongAgain", false, LoopStatus::track, RepeatMode::one, "<PlayModes shuffle=\"off\" repeat=\"one\"/>" },
    ModesCase { "theListAgain", true, LoopStatus::playlist, RepeatMode::all, "<PlayModes shuffle=\"on\" repeat=\"all\"/>" }),
    [](const auto& info) { return std::string(info.param.name); });
}
