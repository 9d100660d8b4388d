#include "engine/VolumeRamp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The volume's cost per 512-frame stereo block on the audio thread: nothing at full volume,
// one multiply per sample otherwise, and a block that ramps to a new target. Each block is
// first filled afresh, as the decoder fills it (and so that a held gain does not drive the
// samples down into slow denormals): at 100 % the figure is that copy alone.
namespace
{
constexpr int blockFrames = 512;
constexpr double rate = 44100.0;

std::vector<float> block()
{
    std::vector<float> samples(2 * blockFrames);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(0.01f * (float) i);
    return samples;
}

void BM_VolumeHeld(benchmark::State& state)
{
    VolumeRamp ramp;
    ramp.setTarget((float) state.range(0) / 100.0f);
    const auto decoded = block();
    auto samples = decoded;
    for (int i = 0; i < 10; ++i) // past the ramp to the target
        ramp.process(samples.data(), blockFrames, rate);
    for (auto _ : state)
    {
        std::copy(decoded.begin(), decoded.end(), samples.begin());
        ramp.process(samples.data(), blockFrames, rate);
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_VolumeHeld)->Arg(100)->Arg(50)->ArgName("percent");

// Every block turns the gain a different way, so each one is inside a ramp.
void BM_VolumeRamping(benchmark::State& state)
{
    VolumeRamp ramp;
    const auto decoded = block();
    auto samples = decoded;
    bool down = true;
    for (auto _ : state)
    {
        std::copy(decoded.begin(), decoded.end(), samples.begin());
        ramp.setTarget(down ? 0.25f : 0.75f);
        down = ! down;
        ramp.process(samples.data(), blockFrames, rate);
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}
BENCHMARK(BM_VolumeRamping);
}
