#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Delete in the song table while a song plays or is paused: the rows go, and playback goes on
// with the songs as they now stand.
namespace
{
constexpr int block = 512;
constexpr juce::int64 songFrames = 44100;  // one second each

struct RemoveCase
{
    const char* name;
    std::vector<int> removed;  // rows, of five songs with row 2 playing
    bool paused;
    int playsOn;          // the song (by its number before the removal) heard now, or -1: stopped
    bool keepsPosition;   // the song playing goes on from where it was
    int heardNext;        // the song heard when the one playing now ends, or -1: none
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class RemoveWhilePlayingSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow::getSettingsFile().deleteFile();
        player = vmtest::makeWindowWithFakeOutput(output);
        songs = vmtest::writeNumberedSongs(temp, { songFrames, songFrames, songFrames, songFrames, songFrames });
        player->songList->filesDropped(songs, 0, 0);
        ASSERT_EQ(player->getNumSongs(), 5);
    }

    int numberOf(int row) const { return songs.indexOf(player->getSongPath(row)); }

    // The table's Delete key, as a user presses it with these rows selected.
    void pressDelete(const std::vector<int>& rows)
    {
        auto* table = player->songList->table;
        table->deselectAllRows();
        for (int row : rows)
            table->selectRow(row, false, false);
        table->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
        vmtest::pumpFor(5);
    }

    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    std::unique_ptr<MainWindow> player;
    juce::StringArray songs;
};

class RemoveWhilePlaying : public RemoveWhilePlayingSound, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveWhilePlaying, TheRowsGoAndPlaybackGoesOnWithTheSongsAsTheyStand)
{
    const auto& c = GetParam();
    player->songList->selectSong(2);
    player->buttonClicked(player->playButton);
    output->renderBlocks(20, block);
    vmtest::pumpFor(5);
    if (c.paused)
        player->buttonClicked(player->playButton);
    const int before = player->framesPlayed();
    ASSERT_GT(before, 0);

    pressDelete(c.removed);

    EXPECT_EQ(player->getNumSongs(), 5 - (int) c.removed.size());
    for (int row : c.removed)
        EXPECT_FALSE(player->songPaths().contains(songs[row])) << "row " << row << " is gone from the playlist";
    if (c.playsOn < 0)
    {
        EXPECT_FALSE(player->isPlaying());
        return;
    }
    ASSERT_TRUE(player->isPlaying());
    EXPECT_EQ(player->isPaused(), c.paused);
    EXPECT_EQ(numberOf(player->currentSong()), c.playsOn);
    EXPECT_EQ(player->songTitleLabel->getText().contains("song" + juce::String(c.playsOn)), true)
        << player->songTitleLabel->getText();
    if (c.paused)
        player->buttonClicked(player->playButton);
    output->renderBlocks(4, block);
    vmtest::pumpFor(5);
    if (c.keepsPosition)
        EXPECT_GE(player->framesPlayed(), before) << "went on from where it was";
    else
        EXPECT_LT(player->framesPlayed(), before) << "started from its beginning";

    // On to the end of this song: the one after it in the list as it now stands follows, or,
    // with none after it, playback ends (no removed song is heard on the way).
    const auto heading = player->songTitleLabel->getText();
    juce::StringArray headings;
    for (int b = 0; b < 400 && player->isPlaying() && player->songTitleLabel->getText() == heading; ++b)
    {
        output->render(block);
        vmtest::pumpFor(1);
    }
    if (c.heardNext < 0)
    {
        for (int b = 0; b < 400 && player->isPlaying(); ++b)
        {
            headings.addIfNotAlreadyThere(player->songTitleLabel->getText());
            output->render(block);
            vmtest::pumpFor(1);
        }
        EXPECT_FALSE(player->isPlaying());
        for (int row : c.removed)
            EXPECT_FALSE(headings.joinIntoString("|").contains("song" + juce::String(row))) << headings.joinIntoString("|");
    }
    else
    {
        ASSERT_TRUE(player->isPlaying());
        EXPECT_EQ(numberOf(player->currentSong()), c.heardNext);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoveWhilePlaying, ::testing::Values(
    RemoveCase { "before", { 0 }, false, 2, true, 3 },
    RemoveCase { "theNext", { 3 }, false, 2, true, 4 },
    RemoveCase { "pastTheNext", { 4 }, false, 2, true, 3 },
    RemoveCase { "beforeAndAfter", { 0, 1, 3 }, false, 2, true, 4 },
    RemoveCase { "thePlayingOne", { 2 }, false, 3, false, 4 },
    RemoveCase { "thePlayingOneWhilePaused", { 1, 2 }, true, 3, false, 4 },
    RemoveCase { "thePlayingOneAndAllAfter", { 2, 3, 4 }, false, -1, false, -1 },
    RemoveCase { "theLastOnes", { 3, 4 }, false, 2, true, -1 }),
    [](const auto& info) { return std::string(info.param.name); });

// Rows past the song due and the one after it go without the engine starting again: not a
// frame of the song playing is lost or repeated.
TEST_F(RemoveWhilePlayingSound, RowsPastTheNextSongLeaveItUntouched)
{
    player->songList->selectSong(0);
    player->buttonClicked(player->playButton);
    auto heard = output->renderBlocks(10, block);
    pressDelete({ 3, 4 });
    const auto after = output->renderBlocks(10, block);
    heard.insert(heard.end(), after.begin(), after.end());

    const auto song = vmtest::decodeFile(juce::File(songs[0]));
    ASSERT_GE(song.size(), heard.size());
    EXPECT_TRUE(vmtest::framesEqual(heard, 0, song, 0, (juce::int64) heard.size() / 2));
}
}
