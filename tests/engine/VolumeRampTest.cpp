#include "engine/VolumeRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

// The volume's gain on interleaved stereo: a new target is reached by a straight ramp of
// rampSeconds, in whatever blocks the audio thread is given, and then held exactly.
namespace
{
// Left +1, right -0.5: the output is the gain on the left and half of it, negated, on the right.
std::vector<float> steady(int frames)
{
    std::vector<float> samples(2 * (size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        samples[2 * (size_t) i] = 1.0f;
        samples[2 * (size_t) i + 1] = -0.5f;
    }
    return samples;
}

// Runs the ramp over `frames` frames in blocks of the given sizes, in turn.
std::vector<float> run(VolumeRamp& ramp, int frames, double rate, const std::vector<int>& blocks)
{
    auto samples = steady(frames);
    for (int done = 0, b = 0; done < frames; ++b)
    {
        const int n = std::min(blocks[(size_t) b % blocks.size()], frames - done);
        ramp.process(samples.data() + 2 * done, n, rate);
        done += n;
    }
    return samples;
}

// Each gain is a float: a step may differ from the exact one by its rounding at both ends.
constexpr float rounding = 2 * std::numeric_limits<float>::epsilon();

struct RampCase
{
    const char* name;
    float from, to;
    double rate;
    std::vector<int> blocks;
};

void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class VolumeRampSteps : public ::testing::TestWithParam<RampCase> {};

TEST_P(VolumeRampSteps, NoStepExceedsTheRampsAndTheTargetIsReachedExactly)
{
    const auto& c = GetParam();
    VolumeRamp ramp;
    ramp.setTarget(c.from);
    run(ramp, (int) c.rate, c.rate, { 512 }); // settled at the start gain
    ASSERT_EQ(ramp.currentGain(), c.from);

    ramp.setTarget(c.to);
    const int length = (int) std::lround(VolumeRamp::rampSeconds * c.rate);
    const int frames = length + 1000;
    const auto out = run(ramp, frames, c.rate, c.blocks);

    const float allowed = std::abs(c.to - c.from) / (float) length + rounding;
    float previous = c.from;
    for (int i = 0; i < frames; ++i)
    {
        const float left = out[2 * (size_t) i], right = out[2 * (size_t) i + 1];
        ASSERT_LE(std::abs(left - previous), allowed) << "frame " << i;
        ASSERT_EQ(right, -0.5f * left) << "frame " << i << ": both channels get the same gain";
        previous = left;
        if (i < length - 1)
            ASSERT_NE(left, c.to) << "frame " << i << ": the ramp ends early";
        else
            ASSERT_EQ(left, c.to) << "frame " << i << ": the ramp does not end on the target";
    }
    EXPECT_EQ(ramp.currentGain(), c.to);
}

INSTANTIATE_TEST_SUITE_P(Table, VolumeRampSteps, ::testing::Values(
    RampCase { "downToHalf", 1.0f, 0.5f, 44100.0, { 512 } },
    RampCase { "upFromSilence", 0.0f, 1.0f, 48000.0, { 512 } },
    RampCase { "downToSilence", 0.8f, 0.0f, 96000.0, { 4096 } },
    RampCase { "oneFrameBlocks", 0.3f, 0.9f, 8000.0, { 1 } },
    RampCase { "oddBlocks", 1.0f, 0.1f, 44100.0, { 7, 300, 1, 64 } },
    RampCase { "tinyChange", 0.5f, 0.501f, 44100.0, { 256 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeRamp, ANewTargetMidRampTurnsFromWhereTheGainIs)
{
    const double rate = 44100.0;
    const int length = (int) std::lround(VolumeRamp::rampSeconds * rate);
    VolumeRamp ramp;
    ramp.setTarget(0.0f);
    auto first = run(ramp, length / 2, rate, { 100 });
    const float halfway = ramp.currentGain();
    EXPECT_NEAR(halfway, 0.5f, 0.01f);

    ramp.setTarget(1.0f); // back up before the first ramp ended
    auto second = run(ramp, 2 * length, rate, { 100 });
    float previous = halfway;
    for (int i = 0; i < 2 * length; ++i)
    {
        ASSERT_LE(std::abs(second[2 * (size_t) i] - previous), (1.0f - halfway) / (float) length + rounding) << i;
        previous = second[2 * (size_t) i];
    }
    EXPECT_EQ(second[2 * (size_t) length - 2], 1.0f);
    EXPECT_EQ(ramp.currentGain(), 1.0f);
}

TEST(VolumeRamp, FullVolumeLeavesTheSamplesUntouched)
{
    VolumeRamp ramp;
    std::vector<float> samples(1024), original(1024);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = original[i] = std::sin((float) i * 0.37f) * 0.9f;
    ramp.process(samples.data(), 512, 44100.0);
    EXPECT_EQ(samples, original);
}

TEST(VolumeRamp, TargetsAreClampedAndNanIgnored)
{
    VolumeRamp ramp;
    const std::pair<float, float> cases[] = { { 0.5f, 0.5f }, { 2.0f, 1.0f }, { -1.0f, 0.0f }, { NAN, 0.0f }, { 0.25f, 0.25f } };
    for (auto [given, target] : cases)
    {
        ramp.setTarget(given);
        EXPECT_EQ(ramp.getTarget(), target) << given;
    }
}

TEST(VolumeRamp, ARateThatIsNoSaneNumberNeverHangsTheRamp)
{
    // None, negative or not a number: the target at once. Absurdly high: a long ramp, not an overflow.
    const std::pair<double, bool> cases[] = { { 0.0, true }, { -44100.0, true }, { (double) NAN, true }, { 1e300, false } };
    for (auto [rate, atOnce] : cases)
    {
        VolumeRamp ramp;
        ramp.setTarget(0.5f);
        auto samples = steady(3);
        ramp.process(samples.data(), 3, rate);
        if (atOnce)
            EXPECT_EQ(samples[0], 0.5f) << rate;
        else
            EXPECT_TRUE(samples[4] < 1.0f && samples[4] > 0.99f) << rate;
    }
}
}

namespace
{
// The window (or D-Bus) sets the volume while the audio thread plays. Also run under
// ThreadSanitizer.
TEST(VolumeRampThreads, TheTargetIsSetWhileTheAudioThreadRamps)
{
    VolumeRamp ramp;
    std::atomic<bool> done { false };
    std::thread setter([&] {
        for (int i = 0; ! done.load(); ++i)
            ramp.setTarget((float) (i % 11) / 10.0f);
    });
    const double rate = 48000.0;
    const float allowed = 1.0f / (float) std::lround(VolumeRamp::rampSeconds * rate) + rounding;
    float previous = 1.0f;
    for (int block = 0; block < 2000; ++block)
    {
        auto samples = steady(64);
        ramp.process(samples.data(), 64, rate);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_LE(std::abs(samples[2 * (size_t) i] - previous), allowed) << "block " << block;
            previous = samples[2 * (size_t) i];
        }
    }
    done = true;
    setter.join();
    ramp.setTarget(0.3f);
    run(ramp, 48000, rate, { 64 });
    EXPECT_EQ(ramp.currentGain(), 0.3f);
}
}
