#include "support/AllocationCounter.h"
#include "support/AudioTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
using vmtest::AudioKind;

// A folder of `count` songs of 30 s, a quarter each of tagged MP3, tagged Ogg, FLAC and WAV,
// made once. The songs are hard links to four files: every path opens on its own, and the
// disk holds four songs.
juce::StringArray mixedSongs(int count)
{
    static vmtest::TempDir temp;
    static juce::StringArray made;
    if (made.size() >= count)
        return juce::StringArray(made.begin(), count);

    static const auto sources = vmtest::writeMixedKinds(temp.dir(), 30);
    const auto dir = temp.file("sandbox");
    dir.createDirectory();
    for (int i = made.size(); i < count; ++i)
    {
        const auto& source = sources[(size_t) (i % 4)];
        const auto song = dir.getChildFile("song" + juce::String(i).paddedLeft('0', 6) + source.getFileExtension());
        if (! song.existsAsFile())
            ::link(source.getFullPathName().toRawUTF8(), song.getFullPathName().toRawUTF8());
        made.add(song.getFullPathName());
    }
    return made;
}

// The Sandbox of a fresh player loaded as at start: the heap it takes and the descriptors it
// holds once loaded, per song and above the empty player.
void BM_LoadSandbox(benchmark::State& state)
{
    const int count = (int) state.range(0);
    const auto songs = mixedSongs(count);
    vmtest::TempDir home;
    setenv("HOME", home.dir().getFullPathName().toRawUTF8(), 1);
    vmtest::writeAsoundrcNull();
    setAlertHandler([](const juce::String&, const juce::String&) {});

    long heapPerSong = 0;
    int descriptorsAbove = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MainWindow::getSettingsFile().deleteFile();  // the last player saved its Sandbox there
        auto player = std::make_unique<MainWindow>(juce::String());
        const long heapBefore = vmtest::heapBytesInUse();
        const int descriptorsBefore = vmtest::countOpenFileDescriptors();
        state.ResumeTiming();

        player->loadSandboxSongs(songs);
        vmtest::pumpUntil([&player] { return ! player->isLoading(); }, 600000);

        state.PauseTiming();
        heapPerSong = (vmtest::heapBytesInUse() - heapBefore) / count;
        descriptorsAbove = vmtest::countOpenFileDescriptors() - descriptorsBefore;
        const int loaded = player->getNumSongs();
        player.reset();
        if (loaded != count)
        {
            state.SkipWithError(("only " + std::to_string(loaded) + " songs loaded").c_str());
            break;
        }
        state.ResumeTiming();
    }
    setAlertHandler({});
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["heap_bytes_per_song"] = (double) heapPerSong;
    state.counters["descriptors_above_empty"] = descriptorsAbove;
}
BENCHMARK(BM_LoadSandbox)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
}
