#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

// The engine with real threads: PortAudio's audio thread on ALSA's file device, free-running
// (hundreds of times faster than real time, with songs short enough to be read ahead whole)
// or paced, and the fake output on a thread of the test's. The audio thread runs far ahead
// of the message thread, as it does on a real device when songs are short or the message
// thread is busy. These tests also run under ThreadSanitizer.
namespace
{
class PlaybackEngineThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override { MainWindow::getSettingsFile().deleteFile(); }

    juce::StringArray writeSongs(int count, double rate, juce::int64 frames)
    {
        return vmtest::writeNumberedSongs(temp, std::vector<juce::int64>((size_t) count, frames), rate);
    }

    static bool waitUntilStopped(MainWindow& player, int limitMs = 60000)
    {
        return vmtest::pumpUntil([&] { return ! player.isPlaying(); }, limitMs);
    }

    vmtest::TempDir temp;
};

// Twenty songs of 50 ms: nearly every song ends before the message thread has handled the
// previous change. Each still plays in order, complete and once (joined to the next, or
// with silence while the audio thread waits for its slot).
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
        for (auto& path : player.songPaths())
        {
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
            songs.push_back(vmtest::decodeInterleaved(*reader));
        }

        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.isPlaying());
        // A busy message thread: it looks in only now and then.
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            juce::Thread::sleep(3);
            return ! player.isPlaying();
        }));
        EXPECT_EQ(player.songList->getSelectedSongIndex(), 19);
    }  // the stream is closed: the capture is complete

    std::vector<float> expected;
    for (const auto& song : songs)
        expected.insert(expected.end(), song.begin(), song.end());
    const auto heard = vmtest::withoutSilence(vmtest::readFloats(capture));
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected);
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
        for (auto& path : player.songPaths())
        {
            std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
            songs.push_back(vmtest::decodeInterleaved(*reader));
        }
        for (int i : gone)
            ASSERT_TRUE(juce::File(paths[i]).deleteFile());

        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.isPlaying());
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            juce::Thread::sleep(3);
            return ! player.isPlaying();
        }));
        EXPECT_EQ(player.songList->getSelectedSongIndex(), 8);
    }

    ASSERT_EQ(alerts.countAfterPosted((int) gone.size()), (int) gone.size());  // posted, so after the last change
    for (int i : gone)
        EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + paths[i])) << i;
    std::vector<float> expected;
    for (int k : played)
        expected.insert(expected.end(), songs[(size_t) k].begin(), songs[(size_t) k].end());
    const auto heard = vmtest::withoutSilence(vmtest::readFloats(capture));
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected);
}

// A reader that reports its own deletion, while the engine deletes it.
class WatchedReader : public vmtest::SyntheticReader
{
public:
    WatchedReader(std::function<void()> deleted) : SyntheticReader(44100.0, 44100LL * 3600, 0), onDelete(std::move(deleted)) {}
    ~WatchedReader() override { onDelete(); }
    std::function<void()> onDelete;
};

// The audio thread renders through the fake output on a thread of its own until the output
// is closed; the engine must close it before any reader goes.
TEST_F(PlaybackEngineThreadsTest, TeardownClosesTheOutputBeforeAnyReaderGoes)
{
    auto harness = std::make_unique<vmtest::EngineHarness>();
    auto* fake = harness->output;
    int deletions = 0;
    bool closedFirst = true;
    std::atomic<bool> done { false };
    std::thread audio;
    harness->files.open = [&](const juce::String&) -> juce::AudioFormatReader* {
        return new WatchedReader([&] {
            ++deletions;
            closedFirst = closedFirst && fake->isClosed();
            // The output goes with the engine: its thread must be done with it first.
            done = true;
            if (audio.joinable())
                audio.join();
        });
    };
    harness->files.add({ "synthetic0.wav", "synthetic1.wav" });
    ASSERT_EQ(harness->files.size(), 2);

    ASSERT_EQ(harness->engine->start(0), 0);
    audio = std::thread([&] {
        while (! done.load())
            fake->render(512);
    });
    ASSERT_TRUE(vmtest::pumpUntil([&] { return harness->engine->getFramesPlayed() > 44100; }));
    // Both songs' readers open: the one playing and the next, which the opening thread may
    // still be opening.
    ASSERT_TRUE(vmtest::pumpUntil([&] { return harness->engine->getNumOpenReaders() == 2; }));

    harness->engine.reset();
    EXPECT_EQ(deletions, 2);
    EXPECT_TRUE(closedFirst);
    EXPECT_FALSE(audio.joinable());
}

// The engine's controls worked from the message thread while the fake output's thread
// renders as fast as it can: the shared state stays consistent and each Stop leaves nothing
// behind.
TEST_F(PlaybackEngineThreadsTest, EngineControlsWorkWhileItsOutputRenders)
{
    vmtest::EngineHarness harness;
    harness.files.add(writeSongs(3, 8000.0, 8000 * 60));
    ASSERT_EQ(harness.files.size(), 3);
    std::atomic<bool> done { false };
    std::thread audio([&] {
        while (! done.load())
            harness.output->render(256);
    });

    juce::Random random(7);
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(harness.engine->start(round % 3), round % 3);
        vmtest::pumpFor(random.nextInt(3));
        harness.engine->seekToFraction(0.5 * random.nextDouble());  // never near the end: the round must not run out of song
        harness.engine->pause();
        const auto blocks = harness.engine->getBlocksRendered();
        ASSERT_TRUE(vmtest::pumpUntil([&] { return harness.engine->getBlocksRendered() > blocks + 1; }));
        const int frames = harness.engine->getFramesPlayed();
        const auto later = harness.engine->getBlocksRendered();
        ASSERT_TRUE(vmtest::pumpUntil([&] { return harness.engine->getBlocksRendered() > later + 2; }));
        EXPECT_EQ(harness.engine->getFramesPlayed(), frames);
        harness.engine->resume();
        vmtest::pumpFor(random.nextInt(3));
        harness.engine->stop();
        EXPECT_FALSE(harness.engine->isPlaying());
        EXPECT_EQ(harness.engine->getNumOpenReaders(), 0);
    }
    done = true;
    audio.join();
}

// Every control the user has, worked while the audio thread plays: the engine's shared
// state stays consistent and each Stop leaves nothing behind.
TEST_F(PlaybackEngineThreadsTest, ControlsWorkWhileTheAudioThreadPlays)
{
    // A device at twenty times real time: a free-running one would outrun the read-ahead.
    const auto fifo = temp.file("device.fifo");
    vmtest::PacedCapture device(fifo, 20.0);
    vmtest::writeAsoundrcFile(fifo);
    MainWindow player({});
    // Resampled two-minute songs: long enough to outlast each round, even free-running.
    const auto paths = writeSongs(4, 8000.0, 8000 * 120);
    player.songList->filesDropped(paths, 0, 0);
    ASSERT_EQ(player.getNumSongs(), 4);

    // Waits until the audio thread has begun `count` more blocks.
    auto waitForBlocks = [&](unsigned int count) {
        const auto target = player.getEngine().getBlocksRendered() + count + 1;
        return vmtest::pumpUntil([&] { return player.getEngine().getBlocksRendered() >= target; });
    };

    // Rounds start on one of the first three songs, so that even a seek to the end of a
    // song cannot bring the playlist to its end within the round.
    // The desktop's bus thread asks for the position whenever a client wants it.
    std::atomic<bool> asking { true };
    std::thread desktop([&] {
        while (asking.load())
            EXPECT_GE(player.getEngine().getPositionSeconds(), 0.0);
    });

    juce::Random random(42);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        player.songList->selectSong(round % 3);
        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.isPlaying());
        vmtest::pumpFor(random.nextInt(5));

        player.songPosition->setValue(random.nextDouble(), juce::sendNotificationSync);
        player.setVolume(random.nextDouble());
        vmtest::pumpFor(random.nextInt(5));
        if (round % 3 != 2)  // never past the last song, even after a seek to a song's end
            player.next();
        else
            player.previous();
        ASSERT_TRUE(player.isPlaying());
        vmtest::pumpFor(random.nextInt(5));
        player.buttonClicked(player.playButton);  // pause
        EXPECT_TRUE(player.isPaused());
        ASSERT_TRUE(waitForBlocks(1));  // a block under way when we paused has finished
        const int frames = player.framesPlayed();
        ASSERT_TRUE(waitForBlocks(3));
        EXPECT_EQ(player.framesPlayed(), frames);

        player.songList->selectSong((round + 1) % 3);
        player.playSelectedSong();  // double-click while paused
        EXPECT_FALSE(player.isPaused());
        vmtest::pumpFor(random.nextInt(5));

        player.buttonClicked(player.stopButton);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.getEngine().getNumOpenReaders(), 0);
        EXPECT_FALSE(player.getEngine().getOutput().isActive());
    }
    asking.store(false);
    desktop.join();

    // And once played through to the end.
    player.songList->selectSong(3);
    player.songPosition->setValue(0.0, juce::dontSendNotification);
    player.buttonClicked(player.playButton);
    EXPECT_TRUE(waitUntilStopped(player));
    EXPECT_EQ(player.currentSong(), 0);
    EXPECT_EQ(player.songTitleLabel->getText(), "<No Song>");
}
}

// The order revised again and again while the output renders on its own thread: the audio
// thread holds the songs not begun, the message thread puts new ones in place, and playback
// still reaches the end of the list once, each place started once.
TEST_F(PlaybackEngineThreadsTest, RevisionsWhileTheOutputRenders)
{
    vmtest::EngineHarness harness;
    harness.files.add(writeSongs(4, 44100.0, 44100 * 2));
    ASSERT_EQ(harness.files.size(), 4);
    harness.setOrder({ 0, 1, 2, 3 });
    harness.revisedOrder = { 0, 3, 2, 1 };
    std::atomic<bool> done { false };
    std::thread audio([&] {
        while (! done.load())
            harness.output->render(256);
    });

    ASSERT_EQ(harness.engine->start(0), 0);
    juce::Random random(11);
    while (harness.engine->isPlaying() && harness.revisions.size() < 200)
    {
        harness.engine->reviseUpcoming();
        vmtest::pumpFor(random.nextInt(3));
    }
    EXPECT_TRUE(vmtest::pumpUntil([&] { return ! harness.engine->isPlaying(); }, 20000));
    done = true;
    audio.join();

    EXPECT_FALSE(harness.revisions.empty());
    std::vector<int> started;
    for (const auto& event : harness.reported())
        if (event.kind == vmtest::EngineEvent::started)
            started.push_back(event.song);
    EXPECT_EQ(started, std::vector<int>({ 1, 2, 3 }));
    EXPECT_EQ(harness.engine->getNumOpenReaders(), 0);
}
