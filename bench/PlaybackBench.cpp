#include "support/AllocationCounter.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "library/SongList.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

// What the audio thread costs: renderNextBlock in 2048-frame blocks from each format, and
// what it allocates. The stream is one without a callback, so this thread is the audio thread.
namespace
{
constexpr int blockFrames = 2048;
constexpr double songSeconds = 60.0;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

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

// A player in the Playing state on one song, rendered by hand; null (and why) if not.
std::unique_ptr<MainWindow> playingPlayer(Kind kind, std::string& why)
{
    const auto file = songFile(kind);
    MainWindow::getSettingsFile().deleteFile();  // the last run's player stored its song
    auto player = std::make_unique<MainWindow>(juce::String());
    if (! vmtest::useManualStream(*player))
        why = "no ALSA device";
    else if (player->songList->filesDropped({ file.getFullPathName() }, 0, 0), player->getNumSongs() != 1)
        why = "the song did not open: " + file.getFullPathName().toStdString();
    else if (player->buttonClicked(player->playButton), ! player->playing)
        why = "Play did not start";
    return why.empty() ? std::move(player) : nullptr;
}

// Keeps the song from ending: back to the start shortly before its end.
void rewindNearTheEnd(MainWindow& player, juce::int64 totalFrames)
{
    if (player.framesPlayed.load() > totalFrames - 4 * blockFrames)
        player.pendingSeekFrame.store(0);
}

void renderNextBlock(benchmark::State& state, Kind kind)
{
    std::string why;
    auto player = playingPlayer(kind, why);
    if (player == nullptr)
    {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto totalFrames = player->transportSource.getTotalLength();
    std::vector<float> output(2 * blockFrames);
    juce::int64 frames = 0;
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state)
    {
        player->renderNextBlock(output.data(), blockFrames);
        benchmark::DoNotOptimize(output.data());
        frames += blockFrames;
        rewindNearTheEnd(*player, totalFrames);
    }
    const double cpu = threadCpuSeconds() - cpuStart;
    const double audioSeconds = (double) frames / player->outputSampleRate;
    state.counters["core_percent"] = 100.0 * cpu / audioSeconds;
    state.counters["x_realtime"] = audioSeconds / cpu;
    player->buttonClicked(player->stopButton);
    vmtest::pumpFor(1);  // the queued time updates
}

// Allocations per block: in steady state (goal 0), and in the blocks that post a time update.
void allocationsPerBlock(benchmark::State& state, Kind kind)
{
    std::string why;
    auto player = playingPlayer(kind, why);
    if (player == nullptr)
    {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto totalFrames = player->transportSource.getTotalLength();
    std::vector<float> output(2 * blockFrames);
    for (int b = 0; b < 8; ++b)  // the decoders warm up
        player->renderNextBlock(output.data(), blockFrames);

    long steadyAllocations = 0, steadyBlocks = 0, postingAllocations = 0, postingBlocks = 0;
    for (auto _ : state)
    {
        rewindNearTheEnd(*player, totalFrames);
        const bool seeking = player->pendingSeekFrame.load() >= 0;
        vmtest::AllocationScope scope;
        player->renderNextBlock(output.data(), blockFrames);
        const long count = scope.count();
        if (player->framesSinceTimeUpdate.load() == 0 || seeking)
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
    player->buttonClicked(player->stopButton);
    vmtest::pumpFor(1);
}

BENCHMARK_CAPTURE(renderNextBlock, mp3_44100, Kind::mp3)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, flac_44100, Kind::flac)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, ogg_44100, Kind::ogg)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, wav_44100, Kind::wav)->MinTime(1.0);
BENCHMARK_CAPTURE(renderNextBlock, wav_48000_resampled, Kind::wav48000)->MinTime(1.0);

BENCHMARK_CAPTURE(allocationsPerBlock, mp3_44100, Kind::mp3)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, flac_44100, Kind::flac)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, ogg_44100, Kind::ogg)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, wav_44100, Kind::wav)->Iterations(4000);
BENCHMARK_CAPTURE(allocationsPerBlock, wav_48000_resampled, Kind::wav48000)->Iterations(4000);
}
