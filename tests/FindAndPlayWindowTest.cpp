#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

// The play order as the window makes it while a song plays, with a fake output: a filter
// typed, shuffle turned on, a repeat mode chosen. What plays next is what the rules say, and
// the song playing goes on.
namespace
{
constexpr int block = 512;

class FindAndPlayWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow::getSettingsFile().deleteFile();
        player = vmtest::makeWindowWithFakeOutput(output);
        // Named "N - songI.wav": the filter finds a song by its "songI".
        player->songList->filesDropped(vmtest::writeNumberedSongs(temp, std::vector<juce::int64>(5, 8000)), 0, 0);
        ASSERT_EQ(player->getNumSongs(), 5);
    }

    void TearDown() override { MainWindow::getSettingsFile().deleteFile(); }

    void playRow(int row, int openReaders = 2)
    {
        player->songList->selectSong(row);
        player->buttonClicked(player->playButton);
        ASSERT_TRUE(player->isPlaying());
        // The song after it is opened ahead, as it always is before the change comes.
        ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getEngine().getNumOpenReaders() == openReaders; }, 5000));
    }

    void typeFilter(const juce::String& text)
    {
        player->filterField->setText(text, true);
        vmtest::pumpFor(5);
    }

    // The rows played from now until playback stops, the one playing first: the table
    // selects each song as it starts.
    std::vector<int> rowsPlayed(int limitBlocks = 4000)
    {
        std::vector<int> rows { player->currentSong() };
        for (int b = 0; b < limitBlocks && player->isPlaying(); ++b)
        {
            output->render(block);
            vmtest::pumpFor(1);
            const int selected = player->songList->getSelectedSongIndex();
            if (selected >= 0 && selected != rows.back())
                rows.push_back(selected);
        }
        return rows;
    }

    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    std::unique_ptr<MainWindow> player;
};
}

TEST_F(FindAndPlayWindowTest, AFilterTypedWhileASongPlaysLeadsOnToTheRowsItShows)
{
    playRow(0);
    typeFilter("song4 4");  // hides the song playing and the one opened ahead
    EXPECT_EQ(player->songList->getNumRows(), 1);
    EXPECT_EQ(rowsPlayed(), std::vector<int>({ 0, 4 }));
    EXPECT_EQ(player->getEngine().getUnderruns(), 0u);
}

TEST_F(FindAndPlayWindowTest, PlayStartsAtTheFirstRowShownWhenTheSelectionIsHidden)
{
    player->songList->selectSong(1);
    typeFilter("song3");
    player->buttonClicked(player->playButton);
    EXPECT_EQ(player->currentSong(), 3);
    EXPECT_EQ(rowsPlayed(), std::vector<int>({ 3 }));
}

// "Open with" while a filter hides the song opened: that song plays all the same.
TEST_F(FindAndPlayWindowTest, ASongOpenedFromOutsidePlaysThoughTheFilterHidesIt)
{
    typeFilter("song1");
    const auto opened = temp.path("Opened.wav");
    ASSERT_TRUE(vmtest::writeSong(juce::File(opened), vmtest::AudioKind::wav, 44100.0, 8000, 7));
    ASSERT_TRUE(player->openFile(opened));
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->isPlaying(); }, 5000));
    EXPECT_EQ(player->getSongPath(player->currentSong()), opened);
}

TEST_F(FindAndPlayWindowTest, ShuffleTurnedOnKeepsTheSongAndPlaysEachOtherOnce)
{
    playRow(2);
    player->setShuffle(true);
    const auto rows = rowsPlayed();
    ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], 2);
    auto sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, std::vector<int>({ 0, 1, 2, 3, 4 }));
}

// Repeat one chosen, then Next at once, before the audio thread has answered the change:
// Next still moves on.
TEST_F(FindAndPlayWindowTest, NextRightAfterRepeatOneIsChosenMovesOn)
{
    playRow(1);
    player->setRepeat(RepeatMode::one);
    player->next();
    EXPECT_EQ(player->currentSong(), 2);
    const auto rows = rowsPlayed(40);
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows, std::vector<int>({ 2 })) << "the new song repeats";
    player->buttonClicked(player->stopButton);
}

TEST_F(FindAndPlayWindowTest, RepeatAllChosenOnTheLastSongGoesOnToTheFirst)
{
    playRow(4, 1);
    player->setRepeat(RepeatMode::all);
    const auto rows = rowsPlayed(60);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 3), std::vector<int>({ 4, 0, 1 }));
    player->buttonClicked(player->stopButton);
}

// The song of the last session was playing from a listed folder, not the Sandbox: after the
// Sandbox's load, the player opens that folder and loads the song paused at its place.
TEST(FindAndPlayResume, ASongOfAListedFolderOpensItsFolderPaused)
{
    MainWindow::getSettingsFile().deleteFile();
    vmtest::TempDir temp;
    const auto paths = vmtest::writeNumberedSongs(temp, std::vector<juce::int64>(3, 44100));
    const auto folder = temp.dir().getFullPathName();
    juce::XmlElement extras { "Vellomarch" };
    ASSERT_TRUE(makeSettingsElement({}, { folder }, extras, 1.0, {}, LoudnessMode::automatic,
                                    SavedPlayState { false, RepeatMode::off, ResumePoint { paths[1], 0.5 } })
                    ->writeTo(MainWindow::getSettingsFile()));

    vmtest::FakeOutput* output = nullptr;
    auto player = vmtest::makeWindowWithFakeOutput(output);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->isPaused(); }, 20000));
    EXPECT_EQ(player->currentSourceName(), folder);
    EXPECT_EQ(player->getSongPath(player->currentSong()), paths[1]);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), player->currentSong());
    EXPECT_NEAR(player->getEngine().getPositionSeconds(), 0.5, 0.01);
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/0:01");

    // Stopped: the place is forgotten.
    player->buttonClicked(player->stopButton);
    player.reset();
    EXPECT_FALSE(readSettings(MainWindow::getSettingsFile()).resume.has_value());
    MainWindow::getSettingsFile().deleteFile();
}
