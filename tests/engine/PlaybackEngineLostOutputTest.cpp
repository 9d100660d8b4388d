#include "support/EngineTestSupport.h"
#include "support/Fixtures.h"
#include "engine/PlaybackEngine.h"

#include <gtest/gtest.h>

// An output that stops on its own while it plays (a USB card pulled out, the sound server
// gone): playback ends with one audio error, whether Stop or the engine's own report comes
// first, and the next Start opens the output again and plays.
namespace
{
using vmtest::EngineEvent;
constexpr int block = 512;

struct LossCase
{
    const char* name;
    bool stopBeforeTheReport;  // the user's Stop arrives before the message thread hears of it
    bool paused;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class PlaybackEngineLostOutputTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(PlaybackEngineLostOutputTest, EndsPlaybackOnceAndTheNextStartPlaysAgain)
{
    const auto& c = GetParam();
    vmtest::TempDir temp;
    vmtest::EngineHarness harness;
    harness.files.add(vmtest::writeNumberedSongs(temp, { 44100 * 2, 44100 }));
    ASSERT_EQ(harness.files.size(), 2);
    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(harness.files.getPath(0)));
    const auto song = vmtest::decodeInterleaved(*reader);
    auto& engine = *harness.engine;
    auto& output = *harness.output;

    ASSERT_EQ(engine.start(0, c.paused), 0);
    output.renderBlocks(10, block);
    output.loseDevice();
    if (c.stopBeforeTheReport)
        engine.stop();
    vmtest::pumpFor(20);
    engine.stop();  // Stop after the loss does no more than end what is left
    vmtest::pumpFor(20);

    EXPECT_EQ(harness.reported(), std::vector<EngineEvent>({ { EngineEvent::stopped }, { EngineEvent::error } }));
    EXPECT_EQ(harness.errors, juce::StringArray("The audio device was lost."));
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_FALSE(engine.isPaused());
    EXPECT_EQ(engine.getNumOpenReaders(), 0);
    EXPECT_TRUE(output.isClosed()) << "a lost stream is let go";

    // Play again: the output is opened afresh and the song is heard from its start.
    ASSERT_EQ(engine.start(0), 0);
    EXPECT_EQ(output.timesOpened(), 2);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_TRUE(vmtest::framesEqual(output.renderBlocks(4, block), 0, song, 0, 4 * block));
    engine.stop();
}

INSTANTIATE_TEST_SUITE_P(Losses, PlaybackEngineLostOutputTest, ::testing::Values(
    LossCase { "WhilePlaying", false, false },
    LossCase { "WhilePaused", false, true },
    LossCase { "StopComesFirst", true, false }),
    [](const auto& info) { return std::string(info.param.name); });
}
