#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/MainWindow.h"
#include "player/SongHeading.h"

#include <gtest/gtest.h>

// The player driven from the keyboard alone, in a window of its own on the test display: keys
// go through the window's peer as X delivers them, so JUCE's Tab handling, the player's own
// keys and the focused control's keys all take part.
namespace
{
const juce::Colour ring { 0xFF1F6FD0 };

class MainWindowKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow::getSettingsFile().deleteFile();
        player = vmtest::makeWindowWithFakeOutput(output);
        player->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        player->setVisible(true);
        // The window has the focus as a window manager gives it to a new window.
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            player->grabKeyboardFocus();
            return focused() != nullptr;
        })) << "the test display gives the window no focus";
    }

    void TearDown() override
    {
        if (player != nullptr)
            player->removeFromDesktop();
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    static juce::String focusedName() { return focused() != nullptr ? focused()->getName() : "(nothing)"; }

    void press(const juce::KeyPress& key)
    {
        player->getPeer()->handleKeyPress(key);
        vmtest::pumpFor(20);  // a button's click and the focus listeners are posted
    }

    // The control with the ring around it, by where each ring's edge is drawn.
    juce::String ringedControl()
    {
        const auto shot = player->createComponentSnapshot(player->getLocalBounds());
        const struct { const char* name; int x, y; } edges[] = {
            { "playButton", 65, 33 },  { "stopButton", 70, 33 },  { "songPosition", 246, 44 },
            { "volumeSlider", 632, 44 }, { "folders", 159, 300 }, { "loudnessButton", 159, 581 },
            { "filterField", 300, 70 }, { "shuffleButton", 608, 84 }, { "repeatButton", 690, 84 }, { "songs", 166, 300 },
        };
        juce::StringArray ringed;
        for (auto& edge : edges)
            if (shot.getPixelAt(edge.x, edge.y) == ring)
                ringed.add(edge.name);
        return ringed.joinIntoString(" ");
    }

    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    std::unique_ptr<MainWindow> player;
};

TEST_F(MainWindowKeys, TheSongTableTakesTheFocusWithTheWindow)
{
    EXPECT_EQ(focused(), player->songList->table);
    EXPECT_EQ(ringedControl(), "songs");
}

// Tab goes round in reading order and comes back; Shift+Tab goes the other way. Each step
// names the control that has the focus after it, and the ring is around that one alone.
TEST_F(MainWindowKeys, TabAndShiftTabGoRoundTheControlsWithTheRing)
{
    const juce::KeyPress tab(juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    const struct { const juce::KeyPress* key; const char* focus; } steps[] = {
        { &tab, "playButton" },  { &tab, "stopButton" },    { &tab, "songPosition" }, { &tab, "volumeSlider" },
        { &tab, "folders" },     { &tab, "loudnessButton" }, { &tab, "filterField" }, { &tab, "shuffleButton" },
        { &tab, "repeatButton" }, { &tab, "songs" },        { &tab, "playButton" },
        { &shiftTab, "songs" },  { &shiftTab, "repeatButton" }, { &shiftTab, "shuffleButton" },
        { &shiftTab, "filterField" }, { &shiftTab, "loudnessButton" }, { &shiftTab, "folders" },
        { &shiftTab, "volumeSlider" }, { &shiftTab, "songPosition" },
        { &shiftTab, "stopButton" }, { &shiftTab, "playButton" },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        press(*steps[i].key);
        EXPECT_EQ(focusedName(), steps[i].focus);
        EXPECT_EQ(ringedControl(), steps[i].focus);
    }
}

// Return on a row plays that row; Return on a focused button presses it; the player's own
// keys (Space, Ctrl+Down) still work whichever control has the focus, and a focused volume
// takes Up and Down.
TEST_F(MainWindowKeys, ReturnPlaysARowAndPressesButtonsAndThePlayersKeysStillWork)
{
    player->songList->filesDropped(vmtest::writeNumberedSongs(temp, { 44100 * 60, 44100 * 60, 44100 * 60 }), 0, 0);
    ASSERT_EQ(player->getNumSongs(), 3);
    const juce::KeyPress tab(juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

    press(juce::KeyPress(juce::KeyPress::downKey));
    press(juce::KeyPress(juce::KeyPress::downKey));
    press(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentSong(), 1);
    EXPECT_EQ(player->songTitleLabel->getText(), player->songList->getRow(1).title);

    press(tab);  // Play, now showing Pause
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return player->isPaused(); }, 2000)) << "Return did not press Pause";

    press(tab);
    press(tab);
    press(tab);
    ASSERT_EQ(focusedName(), "volumeSlider");
    press(juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_NEAR(player->getVolume(), 0.99, 1e-6);
    press(juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_NEAR(player->getVolume(), 0.94, 1e-6);
    press(juce::KeyPress(juce::KeyPress::spaceKey));
    EXPECT_TRUE(player->isPlaying() && ! player->isPaused()) << "Space did not resume";
    EXPECT_EQ(focusedName(), "volumeSlider");

    press(shiftTab);
    press(shiftTab);
    ASSERT_EQ(focusedName(), "stopButton");
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return ! player->isPlaying(); }, 2000)) << "Return did not press Stop";
}

TEST_F(MainWindowKeys, ReturnWithNoRowChosenPlaysNothing)
{
    player->songList->filesDropped(vmtest::writeNumberedSongs(temp, { 44100 }), 0, 0);
    press(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(player->isPlaying());
}

//==== The heading ===============================================================
struct HeadingCase
{
    const char* name;
    const char* title;
    const char* artist;
    const char* heading;
    const char* artistOnTheBus;
};

void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class MainWindowHeading : public ::testing::TestWithParam<HeadingCase> {};

// What the label over the table, the window's title and the desktop show of the playing song.
TEST_P(MainWindowHeading, ShowsTheArtistOnlyWhenTheSongNamesOne)
{
    const auto& c = GetParam();
    MainWindow::getSettingsFile().deleteFile();
    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    auto player = vmtest::makeWindowWithFakeOutput(output);
    juce::DocumentWindow window("Vellomarch", juce::Colours::black, 0);
    window.setContentNonOwned(player.get(), true);

    const auto path = vmtest::writeNumberedSongs(temp, { 44100 * 10 })[0];
    auto& playlist = player->getPlaylist();
    Playlist::Song song;
    ASSERT_TRUE(Playlist::readSong(path, playlist.readers, song));
    song.row.title = juce::String::fromUTF8(c.title);
    song.row.artist = juce::String::fromUTF8(c.artist);
    playlist.append(song);
    player->songList->table->updateContent();

    player->buttonClicked(player->playButton);
    ASSERT_TRUE(player->isPlaying());
    EXPECT_EQ(player->songTitleLabel->getText(), juce::String::fromUTF8(c.heading));
    EXPECT_EQ(window.getName(), juce::String::fromUTF8(c.heading) + " - Vellomarch");
    EXPECT_EQ(player->getMediaState().artist, juce::String::fromUTF8(c.artistOnTheBus));
    EXPECT_EQ(player->getMediaState().title, juce::String::fromUTF8(c.title));

    player->buttonClicked(player->stopButton);
    EXPECT_EQ(window.getName(), "Vellomarch");
    window.clearContentComponent();
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowHeading, ::testing::Values(
    HeadingCase { "ArtistAndTitle", "Song", "Band", "Band: Song", "Band" },
    // An MP3 without tags: its file name, and no artist at all.
    HeadingCase { "NoArtist", "06 - trunc", "", "06 - trunc", "" },
    // A WAV without tags: the table's "..." is no artist either.
    HeadingCase { "PlaceholderArtist", "Plain", "...", "Plain", "" },
    HeadingCase { "ArtistOnlyKeepsItsColon", "", "Band", "Band: ", "Band" },
    HeadingCase { "DotsWithinANameAreAName", "Song", "...And You Will Know Us", "...And You Will Know Us: Song",
                  "...And You Will Know Us" },
    HeadingCase { "NonAsciiArtist", "Song", "\xC3\x89mile", "\xC3\x89mile: Song", "\xC3\x89mile" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SongHeading, IsTheTitleAloneWithoutAnArtist)
{
    EXPECT_EQ(songHeading("", "Title"), "Title");
    EXPECT_EQ(songHeading("...", "Title"), "Title");
    EXPECT_EQ(songHeading("A", "Title"), "A: Title");
    EXPECT_EQ(songHeading("....", "Title"), "....: Title");
    EXPECT_EQ(namedArtist("..."), "");
    EXPECT_EQ(namedArtist(" ..."), " ...");
}

//==== The empty table ===========================================================
// The pixels that are not the rows' white within an area of the list, and the box around them.
struct Ink
{
    int pixels = 0;
    int darkest = 255;
    juce::Rectangle<int> box;
};

Ink inkIn(SongList& list, juce::Rectangle<int> area)
{
    const auto shot = list.createComponentSnapshot(list.getLocalBounds());
    Ink ink;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = shot.getPixelAt(x, y);
            if (c.getARGB() == 0xFFFFFFFFu)
                continue;
            ++ink.pixels;
            ink.darkest = juce::jmin(ink.darkest, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
            ink.box = ink.box.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.box.getUnion({ x, y, 1, 1 });
        }
    return ink;
}

// The hint is drawn in the middle of an empty table, in grey, and neither beside rows nor
// while a load is still bringing them.
TEST(SongListEmptyHint, ShowsOnlyInAnEmptyTableWithNoLoadRunning)
{
    Playlist playlist;
    SongList list(nullptr, playlist);
    list.setBounds(0, 0, 624, 521);
    const int header = list.table->getHeaderHeight();
    // The rows' part of the table, inside its outline and above where the loading line goes.
    const juce::Rectangle<int> rows(2, header + 1, 620, 521 - header - 24);
    const juce::Rectangle<int> middle(2, 521 / 2 - 10, 620, 60);

    EXPECT_TRUE(list.showsEmptyHint());
    auto ink = inkIn(list, rows);
    EXPECT_GT(ink.pixels, 200);
    EXPECT_EQ(ink.darkest, 0x76) << "the hint is grey";
    EXPECT_NEAR(ink.box.getCentreX(), 312, 10) << ink.box.toString();
    EXPECT_NEAR(ink.box.getCentreY(), header + (521 - header) / 2, 10) << ink.box.toString();
    EXPECT_GT(ink.box.getWidth(), 250) << ink.box.toString();

    list.showLoading("Loading 3 songs");
    EXPECT_FALSE(list.showsEmptyHint());
    EXPECT_EQ(inkIn(list, rows).pixels, 0);
    list.showLoading({});
    EXPECT_GT(inkIn(list, middle).pixels, 200);

    playlist.append({ "/a.wav", { "A", "...", "", "1", 60 } });
    list.table->updateContent();
    EXPECT_FALSE(list.showsEmptyHint());
    EXPECT_EQ(inkIn(list, middle).pixels, 0);
    playlist.clear();
    list.table->updateContent();
    EXPECT_GT(inkIn(list, middle).pixels, 200);
}
}
