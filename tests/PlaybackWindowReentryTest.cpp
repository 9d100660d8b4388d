#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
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

    // The song gone is passed over when the output first asks for sound; its alert follows.
    player->buttonClicked(player->playButton);
    std::vector<float> heard;
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        const auto block = output->render(512);
        heard.insert(heard.end(), block.begin(), block.end());
        return ! alerts.isEmpty();
    }));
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
    const auto more = output->renderBlocks(8, 512);
    heard.insert(heard.end(), more.begin(), more.end());
    EXPECT_TRUE(vmtest::framesEqual(heard, 0, second, 0, (int) heard.size() / 2));
    player->buttonClicked(player->stopButton);
    EXPECT_FALSE(player->isPlaying());
}
}
