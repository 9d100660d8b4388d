#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "library/SongList.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

// Whatever the alert leads to (a desktop's Play while the box is up, say) must not run
// inside the engine's call that raised it: an alert the engine raises inside Start comes
// after Start has returned, or that Play would start the engine again from inside itself.
namespace
{
TEST(PlaybackWindowReentry, APlayFromInsideTheAlertOfASongThatDoesNotOpenStartsNothingTwice)
{
    MainWindow::getSettingsFile().deleteFile();
    vmtest::TempDir temp;
    vmtest::FakeOutput* output = nullptr;
    auto player = vmtest::makeWindowWithFakeOutput(output);
    player->songList->filesDropped(vmtest::writeNumberedSongs(temp, { 3000, 44100, 44100 }), 0, 0);
    ASSERT_EQ(player->getNumSongs(), 3);
    const auto gone = player->getSongPath(0);
    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(player->getSongPath(1)));
    const auto second = vmtest::decodeInterleaved(*reader);
    ASSERT_TRUE(juce::File(gone).deleteFile());

    // The alert, as the modal box would while it is up: the desktop's Play comes in.
    juce::StringArray alerts;
    int plays = 0;
    auto previous = setAlertHandler([&](const juce::String& title, const juce::String& message) {
        alerts.add(title + ": " + message);
        if (plays++ == 0)
            player->play();
    });

    player->buttonClicked(player->playButton);
    vmtest::pumpFor(100);
    setAlertHandler(std::move(previous));

    EXPECT_EQ(alerts, juce::StringArray("Song Error: Could not load this file type:" + gone));
    EXPECT_EQ(plays, 1);
    ASSERT_TRUE(player->isPlaying());
    EXPECT_FALSE(player->isPaused());
    EXPECT_EQ(player->currentSong(), 1);
    EXPECT_EQ(player->songList->getSelectedSongIndex(), 1);
    EXPECT_EQ(player->getEngine().getNumOpenReaders(), 2);
    // One Start's song, heard from its first frame.
    EXPECT_TRUE(vmtest::framesEqual(output->renderBlocks(8, 512), 0, second, 0, 8 * 512));
    player->buttonClicked(player->stopButton);
    EXPECT_FALSE(player->isPlaying());
}
}
