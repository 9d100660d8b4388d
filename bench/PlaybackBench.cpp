#include "support/AllocationCounter.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "engine/PlaybackEngine.h"
#include "engine/SongStream.h"
#include "library/Playlist.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

// What playback costs: the engine's renderNextBlock (the audio thread's whole work: copy,
// resample, join) in 2048-frame blocks from each format, and what it allocates; the
// read-ahead's decoding alone; and the worst block while a folder loads beside it. The
// output is a fake, so this thread is the audio thread; it waits for the read-ahead before
// each block as a device running faster than real time must, and its CPU clock leaves the
// waits out.
namespace
{
constexpr int blockFrames = 2048;
constexpr double songSeconds = 60.0;

using vmtest::threadCpuSeconds;

// The player keeps its settings and ALSA its configuration in HOME: give the run one of its own.
const vmtest::TempDir& benchHome()
{
    static const vmtest::TempDir dir;
    static const bool moved = [] {
        setenv("HOME", dir.dir().getFullPathName().toRawUTF8(), 1);
        vmtest::writeAsoundrcNull();
        return true;
    }();
    juce::ignoreUnused(moved);
    return dir;
}

enum class Kind { mp3, flac, ogg, wav, wav48000 };

juce::File songFile(Kind kind)
{
    const auto& home = benchHome();
    const auto frames = [](double rate) { return (juce::int64) (rate * songSeconds); };
    switch (kind)
    {
        case Kind::mp3:
        {
            static const auto f = home.file("song.mp3");
            if (! f.existsAsFile())
                vmtest::writeMp3(f, 44100.0, 2, frames(44100.0), { "-b", "192" });
            return f;
        }
        case Kind::flac:
        case Kind::ogg:
        case Kind::wav:
        case Kind::wav48000:
        {
            const double rate = kind == Kind::wav48000 ? 48000.0 : 44100.0;
            const auto audioKind = kind == Kind::flac ? vmtest::AudioKind::flac
                                   : kind == Kind::ogg ? vmtest::AudioKind::ogg : vmtest::AudioKind::wav;
            const auto f = home.file(kind == Kind::flac ? "song.flac" : kind == Kind::ogg ? "song.ogg"
                                     : kind == Kind::wav ? "song.wav" : "song48000.wav");
            if (! f.existsAsFile())
                vmtest::writeSong(f, audioKind, rate, frames(rate), 0);
            return f;
        }
    }
    return {};
}

// An engine playing one song at this loudness gain, its output rendered by hand; null (and
// why) if not.
std::unique_ptr<vmtest::EngineHarness> playingEngine(Kind kind, std::string& why, float gain = 1.0f)
{
    const auto file = songFile(kind);
    auto harness = std::make_unique<vmtest::EngineHarness>();
    harness->files.add({ file.getFullPathName() });
    harness->gains = { gain };
    if (harness->files.size() != 1)
        why = "the song did not open: " + file.getFullPathName().toStdString();
    else if (harness->engine->start(0) != 0)
        why = "Play did not start";
    // The song opens on the engine's own thread.
    else if (! vmtest::pumpUntil([&] { return harness->engine->getTotalLength() > 0; }, 10000))
        why = "the song did not open in time";
    return why.empty() ? std::move(harness) : nullptr;
}

// Keeps the song from ending: back to the start shortly before its end. True when it seeks.
bool rewindNearTheEnd(PlaybackEngine& engine, juce::int64 totalFrames)
{
    if (engine.getFramesPlayed() <= totalFrames - 4 * blockFrames)
        return false;
    engine.seekToFraction(0.0);
    return true;
}

// The audio thread's cost per second of audio; below full volume, or with a loudness gain,
// every sample is scaled.
void renderNextBlock(benchmark::State& state, Kind kind, double volume = 1.0, float gain = 1.0f)
{
    std::string why;
    auto harness = playingEngine(kind, why, gain);
    if (harness == nullptr)
    {
        state.SkipWithError(why.c_str());
        return;
    }
    auto& engine = *harness->engine;
    engine.setVolume(volume);
    const auto totalFrames = engine.getTotalLength();
    std::vector<float> output(2 * blockFrames);
    juce::int64 frames = 0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.waitUntilReady(blockFrames, 10000);
        state.ResumeTiming();
        const double before = threadCpuSeconds();
        engine.renderNextBlock(output.data(), blockFrames);
        cpu += threadCpuSeconds() - before;
        benchmark::DoNotOptimize(output.data());
        frames += blockFrames;
        rewindNearTheEnd(engine, totalFrames);
    }
    const double audioSeconds = (double) frames / engine.getOutputSampleRate();
    state.counters["core_percent"] = 100.0 * cpu / audioSeconds;
    state.counters["x_realtime"] = audioSeconds / cpu;
    engine.stop();
    vmtest::pumpFor(1);  // the queued position reports
}

// Allocations per block: in steady state (goal 0), and in the blocks that post a position
// report (after more than 44100 frames since the last) or seek.
void allocationsPerBlock(benchmark::State& state, Kind kind)
{
    std::string why;
    auto harness = playingEngine(kind, why);
    if (harness == nullptr)
    {
        state.SkipWithError(why.c_str());
        return;
    }
    auto& engine = *harness->engine;
    const auto totalFrames = engine.getTotalLength();
    std::vector<float> output(2 * blockFrames);
    for (int b = 0; b < 8; ++b)  // the decoders warm up
        engine.renderNextBlock(output.data(), blockFrames);

    long steadyAllocations = 0, steadyBlocks = 0, postingAllocations = 0, postingBlocks = 0;
    int sinceReport = 8 * blockFrames;
    for (auto _ : state)
    {
        const bool seeking = rewindNearTheEnd(engine, totalFrames);
        engine.waitUntilReady(blockFrames, 10000);
        vmtest::AllocationScope scope;
        engine.renderNextBlock(output.data(), blockFrames);
        const long count = scope.count();
        sinceReport += blockFrames;
        const bool reporting = sinceReport > 44100;
        if (reporting)
            sinceReport = 0;
        if (reporting || seeking)
        {
            postingAllocations += count;
            ++postingBlocks;
        }
        else
        {
            steadyAllocations += count;
            ++steadyBlocks;
        }
    }
    state.counters["steady_allocs_per_block"] = steadyBlocks > 0 ? (double) steadyAllocations / (double) steadyBlocks : 0.0;
    state.counters["posting_allocs_per_block"] = postingBlocks > 0 ? (double) postingAllocations / (double) postingBlocks : 0.0;
    engine.stop();
    vmtest::pumpFor(1);
}

// The read-ahead's work alone: decoding a song into its stream and taking it out again.
void readAhead(benchmark::State& state, Kind kind)
{
    const auto file = songFile(kind);
    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
    if (reader == nullptr)
    {
        state.SkipWithError("the song did not open");
        return;
    }
    SongStream stream(std::move(reader), 0.75);
    std::vector<float> left(4096), right(4096);
    juce::int64 frames = 0;
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state)
    {
        if (stream.isAtEnd())
            stream.seek(0);
        frames += stream.fill(4096);
        while (stream.read(left.data(), right.data(), 4096) > 0)
        {
        }
        stream.takeLandedSeek();
    }
    const double cpu = threadCpuSeconds() - cpuStart;
    const double audioSeconds = (double) frames / stream.getSampleRate();
    state.counters["core_percent"] = 100.0 * cpu / audioSeconds;
    state.counters["x_realtime"] = audioSeconds / cpu;
}

// The audio thread's time per 512-frame block over ten minutes of audio, while another
// thread lists a folder of 2,000 songs over and over (opening, reading headers and tags):
// the 99.9th percentile and the longest block, in microseconds.
void worstBlockWhileLoading(benchmark::State& state)
{
    std::string why;
    auto harness = playingEngine(Kind::flac, why);
    if (harness == nullptr)
    {
        state.SkipWithError(why.c_str());
        return;
    }
    auto& engine = *harness->engine;
    const auto totalFrames = engine.getTotalLength();
    juce::StringArray folder;
    for (int i = 0; i < 2000; ++i)
        folder.add(songFile((Kind) (i % 4)).getFullPathName());
    std::atomic<bool> done { false };
    std::thread loader([&] {
        while (! done.load())
        {
            Playlist listed;
            listed.add(folder, {});
        }
    });

    constexpr int block = 512;
    std::vector<float> output(2 * block);
    std::vector<double> micros;
    for (auto _ : state)
    {
        micros.clear();
        micros.reserve(10 * 60 * 44100 / block);
        for (juce::int64 played = 0; played < 10 * 60 * 44100; played += block)
        {
            rewindNearTheEnd(engine, totalFrames);
            engine.waitUntilReady(block, 10000);
            const auto start = std::chrono::steady_clock::now();
            engine.renderNextBlock(output.data(), block);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    done = true;
    loader.join();
    std::sort(micros.begin(), micros.end());
    state.counters["p999_us"] = micros[(size_t) ((double) micros.size() * 0.999)];
    state.counters["max_us"] = micros.back();
    state.counters["underruns"] = engine.getUnderruns();
    engine.stop();
    vmtest::pumpFor(1);
}

BENCHMARK(worstBlockWhileLoading)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_CAPTURE(readAhead, mp3_44100, Kind::mp3)->MinTime(1.0);
BENCHMARK_CAPTURE(readAhead, flac_44100, Kind::flac)->MinTime(1.0);
BENCHMARK_CAPTURE(readAhead, ogg_44100, Kind::ogg)->MinTime(1.0);
BENCHMARK_CAPTURE(readAhead, wav_44100, Kind::wav)->MinTime(1.0);

BENCHMARK_CAPTURE(renderNextBlock, mp3_44100, Kind::mp3)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, flac_44100, Kind::flac)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, ogg_44100, Kind::ogg)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, wav_44100, Kind::wav)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, wav_48000_resampled, Kind::wav48000)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, wav_44100_volume_half, Kind::wav, 0.5)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, mp3_44100_volume_half, Kind::mp3, 0.5)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, wav_44100_gain_minus6db, Kind::wav, 1.0, 0.5f)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, mp3_44100_gain_minus6db, Kind::mp3, 1.0, 0.5f)->MinTime(1.0);

BENCHMARK_CAPTURE(allocationsPerBlock, mp3_44100, Kind::mp3)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, flac_44100, Kind::flac)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, ogg_44100, Kind::ogg)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, wav_44100, Kind::wav)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, wav_48000_resampled, Kind::wav48000)->Iterations(4000);
}
