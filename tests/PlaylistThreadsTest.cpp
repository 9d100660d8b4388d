#include "support/TestSupport.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Songs dropped onto the table while one plays: the audio thread reads the playlist's
// length and the next reader at a song change, exactly as below, while the message
// thread appends.
TEST(PlaylistThreads, SongsAppendWhileTheAudioThreadReadsTheNextReader)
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
    double lastRateSeen = 0.0;
    std::thread audio([&] {
        while (! done.load())
        {
            const juce::SpinLock::ScopedLockType lock(player.readersLock);
            const int count = player.readers.size();
            if (count > 0)
            {
                lastRateSeen = player.readers.getUnchecked(count - 1)->sampleRate;
                reads.fetch_add(1);
            }
        }
    });

    for (auto& file : files)
        player.addSongs({ file });
    // Keep going until the reader has seen the grown playlist at least once.
    vmtest::pumpUntil([&] { return reads.load() > 0; });
    done = true;
    audio.join();

    EXPECT_EQ(player.getNumSongs(), 200);
    EXPECT_GE(lastRateSeen, 8000.0);
    EXPECT_LE(lastRateSeen, 8199.0);
}
}
