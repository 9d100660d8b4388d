#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "library/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <functional>

// The engine with PortAudio's own audio thread on ALSA's free-running null and file
// devices, which play hundreds of times faster than real time: the audio thread runs far
// ahead of the message thread, as it does on a real device when songs are short or the
// message thread is busy. These tests also run under ThreadSanitizer.
namespace
{
class PlaybackEngineThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override { MainWindow::getSettingsFile().deleteFile(); }

    juce::StringArray writeSongs(int count, double rate, juce::int64 frames)
    {
        juce::StringArray paths;
        for (int i = 0; i < count; ++i)
        {
            const auto file = temp.file(juce::String(i + 1) + " - song" + juce::String(i) + ".wav");
            EXPECT_TRUE(vmtest::writeSong(file, vmtest::AudioKind::wav, rate, frames, i));
            paths.add(file.getFullPathName());
        }
        return paths;
    }

    static bool waitUntilStopped(MainWindow& player, int limitMs = 60000)
    {
        return vmtest::pumpUntil([&] { return ! player.playing; }, limitMs);
    }

    vmtest::TempDir temp;
};

// Twenty songs of 50 ms: nearly every song ends before the message thread has handled the
// previous change. Each still plays in order, complete and once, with only silence between.
TEST_F(PlaybackEngineThreadsTest, ShortSongsPlayInOrderCompleteAndOnce)
{
    const auto capture = temp.file("capture.raw");
    vmtest::writeAsoundrcFile(capture);
    const auto paths = writeSongs(20, 44100.0, 2205);

    std::vector<std::vector<float>> songs;
    {
        MainWindow player({});
        player.songList->filesDropped(paths, 0, 0);
        ASSERT_EQ(player.getNumSongs(), 20);
        for (auto& path : player.songPaths)
        {
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
            songs.push_back(vmtest::decodeInterleaved(*reader));
        }

        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.playing);
        // A busy message thread: it looks in only now and then.
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            juce::Thread::sleep(3);
            return ! player.playing;
        }));
        EXPECT_EQ(player.songList->getSelectedSongIndex(), 19);
    }  // the stream is closed: the capture is complete

    const auto output = vmtest::readFloats(capture);
    const auto runs = vmtest::nonSilentRuns(output);
    ASSERT_EQ(runs.size(), 20u);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].length(), 2205) << "song " << i;
        EXPECT_TRUE(vmtest::framesEqual(output, runs[i].begin, songs[i], 0, 2205)) << "song " << i;
    }
}

// Songs deleted after they were listed, met by the audio thread running ahead: each is
// reported once and passed over, and the others play in order, complete and once.
TEST_F(PlaybackEngineThreadsTest, SongsGoneSinceListingArePassedOver)
{
    const auto capture = temp.file("capture.raw");
    vmtest::writeAsoundrcFile(capture);
    const auto paths = writeSongs(10, 44100.0, 2205);
    const std::vector<int> gone { 3, 4, 9 }, played { 0, 1, 2, 5, 6, 7, 8 };

    std::vector<std::vector<float>> songs;
    vmtest::AlertRecorder alerts;
    {
        MainWindow player({});
        player.songList->filesDropped(paths, 0, 0);
        ASSERT_EQ(player.getNumSongs(), 10);
        for (auto& path : player.songPaths)
        {
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
            songs.push_back(vmtest::decodeInterleaved(*reader));
        }
        for (int i : gone)
            ASSERT_TRUE(juce::File(paths[i]).deleteFile());

        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.playing);
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            juce::Thread::sleep(3);
            return ! player.playing;
        }));
        EXPECT_EQ(player.songList->getSelectedSongIndex(), 8);
    }

    ASSERT_EQ(alerts.count(), (int) gone.size());
    for (int i : gone)
        EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + paths[i])) << i;
    const auto output = vmtest::readFloats(capture);
    const auto runs = vmtest::nonSilentRuns(output);
    ASSERT_EQ(runs.size(), played.size());
    for (size_t k = 0; k < runs.size(); ++k)
    {
        EXPECT_EQ(runs[k].length(), 2205) << "song " << played[k];
        EXPECT_TRUE(vmtest::framesEqual(output, runs[k].begin, songs[(size_t) played[k]], 0, 2205)) << "song " << played[k];
    }
}

// A reader that reports its own deletion, while the player deletes it.
class WatchedReader : public vmtest::SyntheticReader
{
public:
    WatchedReader(std::function<void()> deleted) : SyntheticReader(44100.0, 44100LL * 3600, 0), onDelete(std::move(deleted)) {}
    ~WatchedReader() override { onDelete(); }
    std::function<void()> onDelete;
};

TEST_F(PlaybackEngineThreadsTest, TeardownClosesTheStreamBeforeAnyReaderGoes)
{
    vmtest::writeAsoundrcNull();
    auto player = std::make_unique<MainWindow>(juce::String());
    auto* raw = player.get();
    int deletions = 0;
    bool streamClosedFirst = true;
    bool playing = false;  // the readers opened to list the songs go before Play
    player->openReader = [&, raw](const juce::String&) -> juce::AudioFormatReader* {
        return new WatchedReader([&, raw] {
            if (! playing)
                return;
            ++deletions;
            streamClosedFirst = streamClosedFirst && raw->stream == nullptr && raw->readerSources[0] == nullptr
                                && raw->readerSources[1] == nullptr;
        });
    };
    player->addSongs({ "synthetic0.wav", "synthetic1.wav" });
    ASSERT_EQ(player->getNumSongs(), 2);

    playing = true;
    player->buttonClicked(player->playButton);
    ASSERT_TRUE(player->playing);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->framesPlayed.load() > 44100; }));
    // Both songs' readers are open now: the one playing and the next.
    ASSERT_NE(player->readerSources[1], nullptr);
    const int readsBefore = static_cast<WatchedReader*>(player->readerSources[0]->getAudioFormatReader())->readCount.load();
    EXPECT_GT(readsBefore, 0);

    player.reset();
    EXPECT_EQ(deletions, 2);
    EXPECT_TRUE(streamClosedFirst);
}

// Every control the user has, worked while the audio thread plays: the engine's shared
// state stays consistent and each Stop leaves nothing behind.
TEST_F(PlaybackEngineThreadsTest, ControlsWorkWhileTheAudioThreadPlays)
{
    vmtest::writeAsoundrcNull();
    MainWindow player({});
    // Resampled two-minute songs: long enough to outlast each round, even free-running.
    const auto paths = writeSongs(4, 8000.0, 8000 * 120);
    player.songList->filesDropped(paths, 0, 0);
    ASSERT_EQ(player.getNumSongs(), 4);

    // Waits until the audio thread has begun `count` more blocks.
    auto waitForBlocks = [&](unsigned int count) {
        const auto target = player.blocksRendered.load() + count + 1;
        return vmtest::pumpUntil([&] { return player.blocksRendered.load() >= target; });
    };

    // Rounds start on one of the first three songs, so that even a seek to the end of a
    // song cannot bring the playlist to its end within the round.
    juce::Random random(42);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        player.songList->selectSong(round % 3);
        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.playing);
        vmtest::pumpFor(random.nextInt(5));

        player.songPosition->setValue(random.nextDouble(), juce::sendNotificationSync);
        vmtest::pumpFor(random.nextInt(5));
        player.buttonClicked(player.playButton);  // pause
        EXPECT_TRUE(player.paused.load());
        ASSERT_TRUE(waitForBlocks(1));  // a block under way when we paused has finished
        const int frames = player.framesPlayed.load();
        ASSERT_TRUE(waitForBlocks(3));
        EXPECT_EQ(player.framesPlayed.load(), frames);

        player.songList->selectSong((round + 1) % 3);
        player.playSelectedSong();  // double-click while paused
        EXPECT_FALSE(player.paused.load());
        vmtest::pumpFor(random.nextInt(5));

        player.buttonClicked(player.stopButton);
        EXPECT_FALSE(player.playing);
        EXPECT_EQ(player.readerSources[0], nullptr);
        EXPECT_EQ(player.readerSources[1], nullptr);
        EXPECT_EQ(Pa_IsStreamActive(player.stream), 0);
    }

    // And once played through to the end.
    player.songList->selectSong(3);
    player.songPosition->setValue(0.0, juce::dontSendNotification);
    player.buttonClicked(player.playButton);
    EXPECT_TRUE(waitUntilStopped(player));
    EXPECT_EQ(player.currentSong.load(), 0);
    EXPECT_EQ(player.songTitleLabel->getText(), "<No Song>");
}
}
