#include "support/AllocationCounter.h"
#include "support/EngineTestSupport.h"
#include "support/Fixtures.h"
#include "engine/PlaybackEngine.h"

#include <gtest/gtest.h>

// The audio thread's blocks allocate nothing, whatever the format, whether the song is
// resampled, whatever size of block the output asks for, and when they report a song change
// or the position (the decoding is the read-ahead thread's).
namespace
{
struct FormatCase
{
    const char* name;
    const char* extension;
    vmtest::AudioKind kind;
    double rate;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PlaybackEngineAllocationTest : public ::testing::TestWithParam<FormatCase>
{
protected:
    vmtest::TempDir temp;
    vmtest::EngineHarness harness;
};

TEST_P(PlaybackEngineAllocationTest, BlocksAllocateNothingThroughSongChangesReportsAndLargeBlocks)
{
    const auto& c = GetParam();
    // The first song ends inside the blocks counted; the second, already prepared, follows.
    const auto first = temp.file(juce::String("1 - first") + c.extension);
    const juce::int64 frames = (juce::int64) (c.rate * 1.5);
    const bool written = juce::String(c.extension) == ".mp3" ? vmtest::writeMp3(first, c.rate, 2, frames)
                                                             : vmtest::writeSong(first, c.kind, c.rate, frames, 0);
    ASSERT_TRUE(written);
    const auto second = temp.file("2 - second.wav");
    ASSERT_TRUE(vmtest::writeSong(second, vmtest::AudioKind::wav, 44100.0, 44100 * 4, 1));
    harness.files.add({ first.getFullPathName(), second.getFullPathName() });
    ASSERT_EQ(harness.files.size(), 2);
    auto& engine = *harness.engine;
    ASSERT_EQ(engine.start(0), 0);
    harness.output->renderBlocks(4, 2048);
    const auto firstLength = engine.getTotalLength();

    // Larger than any buffer made for the fake output's 2048 frames.
    constexpr int large = 3 * 2048 + 100;
    std::vector<float> result(2 * large);
    long control = 0, allocations = 0;
    int blocks = 0;
    {
        vmtest::AllocationScope scope;
        vmtest::allocateOnce();
        control = scope.count();
        for (; blocks < 40 && engine.getCurrentSong() == 0; ++blocks)
        {
            // As a device rendering faster than real time must, so that no block starves.
            ASSERT_TRUE(engine.waitUntilReady(large, 10000));
            engine.renderNextBlock(result.data(), large);
        }
        // Into the second song far enough for a position report of its own.
        for (int b = 0; b < 9; ++b, ++blocks)
        {
            ASSERT_TRUE(engine.waitUntilReady(large, 10000));
            engine.renderNextBlock(result.data(), large);
        }
        allocations = scope.count() - control;
    }
    ASSERT_EQ(control, 1) << "the counter missed a known allocation, so its zero means nothing";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(engine.getCurrentSong(), 1);
    EXPECT_EQ(engine.getUnderruns(), 0u);
    EXPECT_EQ((juce::int64) engine.getFramesPlayed() + firstLength, 4 * 2048 + (juce::int64) blocks * large);

    // What the blocks reported arrives, in order, once the message thread runs.
    vmtest::pumpFor(20);
    const auto events = harness.reported(true);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (vmtest::EngineEvent { vmtest::EngineEvent::started, 1 }));
    EXPECT_EQ(events.back().kind, vmtest::EngineEvent::position);
    EXPECT_EQ(events.back().song, 1);
    EXPECT_NEAR(events.back().seconds, engine.getPositionSeconds(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaybackEngineAllocationTest, ::testing::Values(
    FormatCase { "Wav", ".wav", vmtest::AudioKind::wav, 44100.0 },
    FormatCase { "Flac", ".flac", vmtest::AudioKind::flac, 44100.0 },
    FormatCase { "Ogg", ".ogg", vmtest::AudioKind::ogg, 44100.0 },
    FormatCase { "Mp3", ".mp3", vmtest::AudioKind::wav, 44100.0 },
    FormatCase { "Wav48000Resampled", ".wav", vmtest::AudioKind::wav, 48000.0 }),
    [](const auto& info) { return std::string(info.param.name); });
}
