#include "support/EncodedFixtures.h"
#include "support/EngineTestSupport.h"
#include "support/Fixtures.h"
#include "engine/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

// Songs cut from one signal play as that signal: no frame inserted or lost where one ends
// and the next begins, and a read that stalls is covered by the read-ahead.
namespace
{
using Frames = std::vector<float>;
using vmtest::largestStep;
using vmtest::longestSilence;

// Plays the whole playlist through the fake output in blocks of blockSize; the output.
Frames playAll(vmtest::EngineHarness& harness, int blockSize)
{
    Frames output;
    EXPECT_EQ(harness.engine->start(0), 0);
    for (int b = 0; b < 20000 && harness.engine->isPlaying(); ++b)
    {
        const auto block = harness.output->render(blockSize);
        output.insert(output.end(), block.begin(), block.end());
        vmtest::pumpFor(1);
    }
    vmtest::pumpFor(5);
    EXPECT_FALSE(harness.engine->isPlaying());
    return output;
}

struct JoinCase
{
    const char* name;
    vmtest::AudioKind kinds[3];
    int blockSize;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class GaplessJoinTest : public ::testing::TestWithParam<JoinCase> {};

// Three songs of one rate, of lengths that end mid-block: the output is their frames back
// to back, exactly, and nothing between.
TEST_P(GaplessJoinTest, SongsOfOneRateJoinToTheSample)
{
    const auto& c = GetParam();
    vmtest::TempDir temp;
    vmtest::EngineHarness harness;
    const juce::int64 lengths[] = { 3001, 1777, 5003 };
    const char* endings[] = { ".wav", ".aiff", ".flac", ".ogg" };
    Frames expected;
    juce::int64 at = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto file = temp.file("part" + juce::String(i) + endings[(int) c.kinds[i]]);
        ASSERT_TRUE(vmtest::writeSong(file, c.kinds[i], 44100.0, lengths[i], 0, at));
        at += lengths[i];
        harness.files.add({ file.getFullPathName() });
        const auto decoded = vmtest::decodeFile(file);
        expected.insert(expected.end(), decoded.begin(), decoded.end());
    }
    ASSERT_EQ(harness.files.size(), 3);

    const auto output = playAll(harness, c.blockSize);
    const auto runs = vmtest::nonSilentRuns(output);
    ASSERT_EQ(runs.size(), 1u) << "silence between songs";
    EXPECT_EQ(runs[0].begin, 0);
    EXPECT_EQ(runs[0].length(), (juce::int64) expected.size() / 2);
    EXPECT_TRUE(vmtest::framesEqual(output, 0, expected, 0, (juce::int64) expected.size() / 2));
    EXPECT_EQ(harness.engine->getUnderruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Songs, GaplessJoinTest, ::testing::Values(
    JoinCase { "WavBlocks512", { vmtest::AudioKind::wav, vmtest::AudioKind::wav, vmtest::AudioKind::wav }, 512 },
    JoinCase { "MixedBlocks441", { vmtest::AudioKind::wav, vmtest::AudioKind::flac, vmtest::AudioKind::aiff }, 441 },
    JoinCase { "MixedBlocks2048", { vmtest::AudioKind::flac, vmtest::AudioKind::aiff, vmtest::AudioKind::wav }, 2048 }),
    [](const auto& info) { return std::string(info.param.name); });

// An album cut from one signal and encoded by the codecs' own encoders: the trimming of each
// encoder's delay and padding leaves no silence at a join, and the album is exactly as long
// as the signal. ALAC is lossless: its output is the signal itself, frame for frame.
struct EncodedAlbumCase
{
    const char* name;
    vmtest::Encoding encoding;
    const char* ending;
    bool lossless;
};

void PrintTo(const EncodedAlbumCase& c, std::ostream* os) { *os << c.name; }

class GaplessEncodedAlbumTest : public ::testing::TestWithParam<EncodedAlbumCase> {};

TEST_P(GaplessEncodedAlbumTest, TracksJoinWithNoSilence)
{
    const auto& c = GetParam();
    vmtest::TempDir temp;
    constexpr double rate = 48000.0;
    vmtest::EngineHarness harness(rate);
    const juce::int64 lengths[] = { 24007, 13001, 30011 };
    Frames signal;
    juce::int64 at = 0;
    for (int i = 0; i < 3; ++i)
    {
        const auto source = temp.file("part" + juce::String(i) + ".wav");
        ASSERT_TRUE(vmtest::writeSong(source, vmtest::AudioKind::wav, rate, lengths[i], 0, at));
        const auto decoded = vmtest::decodeFile(source);
        signal.insert(signal.end(), decoded.begin(), decoded.end());
        const auto song = temp.file("part" + juce::String(i) + c.ending);
        ASSERT_TRUE(vmtest::encodeSong(source, song, c.encoding));
        harness.files.add({ song.getFullPathName() });
        at += lengths[i];
    }
    ASSERT_EQ(harness.files.size(), 3);

    const auto output = playAll(harness, 512);
    const auto runs = vmtest::nonSilentRuns(output);
    ASSERT_EQ(runs.size(), 1u) << "silence between songs";
    EXPECT_EQ(runs[0].begin, 0);
    EXPECT_EQ(runs[0].length(), at);
    if (c.lossless)
        EXPECT_TRUE(vmtest::framesEqual(output, 0, signal, 0, at));
    else
        EXPECT_GT(vmtest::correlation(output, 0, signal, 0, at, 0), 0.8) << "not the signal, or shifted";
    EXPECT_EQ(harness.engine->getUnderruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, GaplessEncodedAlbumTest, ::testing::Values(
    EncodedAlbumCase { "Opus", vmtest::Encoding::opus, ".opus", false },
    EncodedAlbumCase { "Aac", vmtest::Encoding::aac, ".m4a", false },
    EncodedAlbumCase { "Alac", vmtest::Encoding::alac, ".m4a", true }),
    [](const auto& info) { return std::string(info.param.name); });

// A song at another rate than the output follows through the resampler: no silence longer
// than a millisecond, no step larger than the signal's own.
TEST(Gapless, ARateChangeJoinsWithoutGapOrClick)
{
    vmtest::TempDir temp;
    vmtest::EngineHarness harness;
    const juce::int64 first = 30001;
    const auto a = temp.file("a.wav"), b = temp.file("b.wav");
    ASSERT_TRUE(vmtest::writeSong(a, vmtest::AudioKind::wav, 44100.0, first, 0));
    // The same signal, carried on at 48000 Hz from where the first song stops.
    ASSERT_TRUE(vmtest::writeSong(b, vmtest::AudioKind::wav, 48000.0, 48000, 0,
                                  (juce::int64) std::llround((double) first * 48000.0 / 44100.0)));
    harness.files.add({ a.getFullPathName(), b.getFullPathName() });
    ASSERT_EQ(harness.files.size(), 2);

    const auto output = playAll(harness, 512);
    const auto frames = (juce::int64) output.size() / 2;
    ASSERT_GT(frames, first + 44100 - 100);
    const auto ownStep = largestStep(output, 1, first - 1);
    ASSERT_GT(ownStep, 0.0f);
    const auto end = first + 44000;  // the second song's end, short of the silence after it
    EXPECT_LE(longestSilence(output, 0, end), 44) << "a gap of more than 1 ms";
    EXPECT_LE(largestStep(output, first - 64, first + 64), 1.5f * ownStep) << "a click at the join";
    EXPECT_LE(largestStep(output, first + 64, end), 1.5f * ownStep);
}

// A reader that, once, takes stallMs to give the frames from stallAt on.
class StallingReader : public vmtest::SyntheticReader
{
public:
    StallingReader(juce::int64 length, juce::int64 stallFrame, int stallForMs)
        : SyntheticReader(44100.0, length, 0), stallAt(stallFrame), stallMs(stallForMs) {}

    bool readSamples(int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        if (! stalled && start + numSamples > stallAt)
        {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        }
        return SyntheticReader::readSamples(dest, numDest, offset, start, numSamples);
    }

private:
    const juce::int64 stallAt;
    const int stallMs;
    bool stalled = false;
};

struct StallCase
{
    int stallMs;
    bool heard;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.stallMs << " ms"; }

class GaplessStallTest : public ::testing::TestWithParam<StallCase> {};

// The fake output plays at the pace of real time, as a sound card would; a read that stalls
// shorter than the read-ahead holds is not heard, a longer one is an underrun.
TEST_P(GaplessStallTest, AStalledReadIsCoveredByTheReadAhead)
{
    const auto& c = GetParam();
    vmtest::EngineHarness harness;
    harness.output->keepsTime = true;
    const juce::int64 length = 44100 * 3;
    harness.files.open = [&](const juce::String&) -> juce::AudioFormatReader* {
        return new StallingReader(length, 44100, c.stallMs);
    };
    harness.files.add({ "stalling.wav" });
    ASSERT_EQ(harness.engine->start(0), 0);

    constexpr int block = 512;
    const auto period = std::chrono::microseconds(block * 1000000LL / 44100);
    auto next = std::chrono::steady_clock::now();
    for (juce::int64 played = 0; played < length - 2 * block; played += block)
    {
        harness.output->render(block);
        next += period;
        std::this_thread::sleep_until(next);
    }
    if (c.heard)
        EXPECT_GT(harness.engine->getUnderruns(), 0u);
    else
        EXPECT_EQ(harness.engine->getUnderruns(), 0u);
    harness.engine->stop();
}

INSTANTIATE_TEST_SUITE_P(Stalls, GaplessStallTest, ::testing::Values(StallCase { 300, false }, StallCase { 1500, true }),
    [](const auto& info) { return std::to_string(info.param.stallMs) + "ms"; });

// A reader whose second thread (the read-ahead, after the opening thread) is held up for a
// second at its first read.
class SecondThreadHeldUpReader : public vmtest::SyntheticReader
{
public:
    explicit SecondThreadHeldUpReader(juce::int64 length) : SyntheticReader(44100.0, length, 0) {}

    bool readSamples(int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        const auto me = std::this_thread::get_id();
        if (first == std::thread::id())
            first = me;
        else if (me != first && ! heldUp)
        {
            heldUp = true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return SyntheticReader::readSamples(dest, numDest, offset, start, numSamples);
    }

private:
    std::thread::id first;
    bool heldUp = false;
};

// A device takes its whole buffer at once when it starts, and the read-ahead thread may not
// have run by then: what the song was opened with covers that buffer.
TEST(GaplessStart, TheDevicesFirstBufferComesFromWhatTheSongWasOpenedWith)
{
    vmtest::EngineHarness harness(44100.0, 12288);
    harness.files.open = [&](const juce::String&) -> juce::AudioFormatReader* {
        return new SecondThreadHeldUpReader(44100 * 3);
    };
    harness.files.add({ "held-up.wav" });
    ASSERT_EQ(harness.engine->start(0), 0);
    harness.output->render(1);  // waits for the song to be opened

    harness.output->keepsTime = true;
    const auto burst = harness.output->render(12288 + 2048);
    EXPECT_EQ(harness.engine->getUnderruns(), 0u);
    EXPECT_EQ(vmtest::nonSilentRuns(burst).size(), 1u) << ::testing::PrintToString(vmtest::nonSilentRuns(burst));
    harness.engine->stop();
}
}

namespace
{
// A song whose frames from gateFrame on are decoded only once the test opens the gate: the
// read-ahead waits there, and the blocks after what it holds are starved.
class GatedReader : public vmtest::SyntheticReader
{
public:
    GatedReader(double rate, juce::int64 length, juce::int64 gateFrame, juce::WaitableEvent& gate)
        : SyntheticReader(rate, length, 0), gateAt(gateFrame), opened(gate) {}

    bool readSamples(int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        if (start + numSamples > gateAt)
            opened.wait();
        return SyntheticReader::readSamples(dest, numDest, offset, start, numSamples);
    }

private:
    const juce::int64 gateAt;
    juce::WaitableEvent& opened;
};

// Frames where the song is heard: its signal never comes near zero, a gap (or a resampled
// gap's fade) does.
juce::int64 heardFrames(const Frames& output)
{
    juce::int64 heard = 0;
    for (size_t i = 0; i + 1 < output.size(); i += 2)
        heard += std::abs(output[i]) > 0.1f && std::abs(output[i + 1]) > 0.1f ? 1 : 0;
    return heard;
}

class GaplessUnderrunTest : public ::testing::TestWithParam<double> {};

// A starved stretch is silence that neither counts on the clock nor takes the place of the
// song: the clock shows what was heard, and after the read-ahead catches up the whole song is
// heard, at the song's own rate and resampled alike.
TEST_P(GaplessUnderrunTest, AStarvedBlockNeitherShortensTheSongNorMovesTheClock)
{
    const double rate = GetParam();
    juce::WaitableEvent gate(true);
    vmtest::EngineHarness harness;
    // Whatever the test's end, the read-ahead is let go before the engine goes.
    struct OpenAtEnd { juce::WaitableEvent& gate; ~OpenAtEnd() { gate.signal(); } } openAtEnd { gate };
    harness.output->keepsTime = true;
    const auto length = (juce::int64) (rate * 2);
    harness.files.open = [&](const juce::String&) -> juce::AudioFormatReader* {
        return new GatedReader(rate, length, (juce::int64) rate, gate);
    };
    harness.files.add({ "gated.wav" });
    auto& engine = *harness.engine;
    ASSERT_EQ(engine.start(0), 0);
    // Opened on the engine's own thread; this output does not wait for it.
    ASSERT_TRUE(vmtest::pumpUntil([&] { return engine.getTotalLength() > 0; }));
    const auto songLength = engine.getTotalLength();

    // Half a second past the gate: the last part of it starved.
    Frames output = harness.output->renderBlocks(44100 * 3 / 2 / 512, 512);
    ASSERT_GT(engine.getUnderruns(), 0u);
    EXPECT_EQ(engine.getFramesPlayed(), heardFrames(output)) << "the clock ran on through the gap";
    EXPECT_LE(engine.getFramesPlayed(), 44100 + 2);

    gate.signal();
    for (int b = 0; b < 2000 && engine.isPlaying(); ++b)
    {
        const auto block = harness.output->render(512);
        output.insert(output.end(), block.begin(), block.end());
        juce::Thread::sleep(1);  // the read-ahead catches up
        vmtest::pumpFor(1);
    }
    EXPECT_FALSE(engine.isPlaying());
    // The resampler's last frame may lean towards the silence after the song.
    EXPECT_NEAR((double) heardFrames(output), (double) songLength, 2.0) << "the song played short";
}

INSTANTIATE_TEST_SUITE_P(Rates, GaplessUnderrunTest, ::testing::Values(44100.0, 48000.0),
    [](const auto& info) { return std::to_string((int) info.param); });
}
