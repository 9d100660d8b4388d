#include "support/TestSupport.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Songs dropped onto the table while one plays: the audio thread reads the playlist's
// length at a song change, exactly as below, while the message thread appends. It reads
// nothing else of the playlist: the next song's reader is opened on the message thread.
TEST(PlaylistThreads, SongsAppendWhileTheAudioThreadReadsTheCount)
{
    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    MainWindow player({});

    juce::StringArray files;
    for (int i = 0; i < 200; ++i)
    {
        const auto file = temp.file("s" + juce::String(i) + ".wav");
        ASSERT_TRUE(vmtest::writeAudioFile(file, vmtest::AudioKind::wav, 8000.0 + i, 1, 10));
        files.add(file.getFullPathName());
    }

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    bool neverShrank = true;
    int lastCountSeen = 0;
    std::thread audio([&] {
        while (! done.load())
        {
            const int count = player.getNumSongs();
            neverShrank = neverShrank && count >= lastCountSeen;
            lastCountSeen = count;
            if (count > 0)
                reads.fetch_add(1);
        }
    });

    for (auto& file : files)
        player.addSongs({ file });
    // Keep going until the reader has seen the grown playlist at least once.
    vmtest::pumpUntil([&] { return reads.load() > 0; });
    done = true;
    audio.join();

    EXPECT_EQ(player.getNumSongs(), 200);
    EXPECT_TRUE(neverShrank);
    EXPECT_GE(lastCountSeen, 1);
    EXPECT_LE(lastCountSeen, 200);
    // Each song's length stands with its own path.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(player.getPlaylist()[i].sampleRate, 8000.0 + i) << i;
}
}
