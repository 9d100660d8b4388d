#include "support/AllocationCounter.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/resource.h>

namespace
{
using vmtest::AudioKind;

// A player in a HOME of its own, with PortAudio given a null device.
struct BenchPlayer
{
    BenchPlayer()
    {
        setenv("HOME", home.dir().getFullPathName().toRawUTF8(), 1);
        vmtest::writeAsoundrcNull();
        setAlertHandler([](const juce::String&, const juce::String&) {});
        player = std::make_unique<MainWindow>(juce::String());
        player->setSize(800, 600);
    }
    ~BenchPlayer()
    {
        player.reset();
        setAlertHandler({});
    }
    // Loads a source until its last song has joined the table.
    void load(const juce::String& source)
    {
        player->loadSource(source);
        vmtest::pumpUntil([this] { return ! player->isLoading(); }, 600000);
    }
    vmtest::TempDir home;
    std::unique_ptr<MainWindow> player;
};

// 1,000 songs of 30 s: 250 each of tagged MP3, FLAC, tagged Ogg and WAV, made once, in
// "library"; the same songs one kind to a folder in "mp3", "flac", "ogg" and "wav".
const char* const songKinds[] = { "mp3", "flac", "ogg", "wav" };

const juce::File& songFolders()
{
    static vmtest::TempDir temp;
    static const juce::File root = [] {
        const auto dir = temp.file("library");
        dir.createDirectory();
        const auto mp3 = temp.file("one.mp3"), ogg = temp.file("one.ogg");
        vmtest::writeMp3(mp3, 44100.0, 2, 44100 * 30);
        vmtest::writeId3libTag(mp3, { { "TIT2", "Title" }, { "TPE1", "Artist" }, { "TALB", "Album" }, { "TRCK", "1" } });
        vmtest::writeOggVorbis(ogg, { "TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "TRACKNUMBER=1" }, 44100, 2,
                               44100 * 30);
        const auto flac = temp.file("one.flac"), wav = temp.file("one.wav");
        vmtest::writeAudioFile(flac, AudioKind::flac, 44100.0, 2, 44100 * 30);
        vmtest::writeAudioFile(wav, AudioKind::wav, 44100.0, 2, 44100 * 30);
        for (auto* source : { &mp3, &ogg, &flac, &wav })
        {
            const auto kindDir = temp.file(source->getFileExtension().substring(1));
            kindDir.createDirectory();
            for (int i = 0; i < 250; ++i)
            {
                const auto name = "song" + juce::String(i).paddedLeft('0', 3) + source->getFileExtension();
                source->copyFileTo(dir.getChildFile(name));
                source->copyFileTo(kindDir.getChildFile(name));
            }
        }
        return temp.dir();
    }();
    return root;
}

// Loading a folder until the table shows its songs (warm cache: the files were read before),
// into a fresh player each time so the memory counted is what the songs themselves hold.
// Argument 0 is the whole library, 1 to 4 one kind alone (250 songs).
void BM_LoadThousandSongFolder(benchmark::State& state)
{
    const int kind = (int) state.range(0);
    const int songs = kind == 0 ? 1000 : 250;
    const auto folder = songFolders().getChildFile(kind == 0 ? "library" : songKinds[kind - 1]).getFullPathName();
    {
        BenchPlayer warm;
        warm.load(folder);
    }
    long memoryPerSong = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto bench = std::make_unique<BenchPlayer>();
        auto& player = *bench->player;
        const long before = vmtest::heapBytesInUse();
        state.ResumeTiming();

        bench->load(folder);

        state.PauseTiming();
        memoryPerSong = (vmtest::heapBytesInUse() - before) / juce::jmax(1, player.getNumSongs());
        if (player.getNumSongs() != songs)
            state.SkipWithError("not every song loaded");
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * songs);
    state.counters["heap_bytes_per_song"] = (double) memoryPerSong;
    state.SetLabel(kind == 0 ? "all kinds" : songKinds[kind - 1]);
}
BENCHMARK(BM_LoadThousandSongFolder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

// A settings file of 100,000 entries whose songs are all missing: the slow case, since each
// one is tried and reported (to a silent alert handler here).
void BM_LoadSettingsOfHundredThousandEntries(benchmark::State& state)
{
    BenchPlayer bench;
    const int missingSongs = (int) state.range(0);
    juce::XmlElement root("Vellomarch");
    for (int i = 0; i < missingSongs; ++i)
        root.createNewChildElement("Sandbox")->setAttribute("path", "/nowhere/song " + juce::String(i) + ".mp3");
    for (int i = missingSongs; i < 100000; ++i)
        root.createNewChildElement("Folder")->setAttribute("path", "/nowhere/folder " + juce::String(i));
    root.writeTo(MainWindow::getSettingsFile());

    for (auto _ : state)
    {
        bench.player->loadSettings();
        vmtest::pumpUntil([&bench] { return ! bench.player->isLoading(); }, 600000);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LoadSettingsOfHundredThousandEntries)->Arg(100000)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// Five AIFF songs of 264 KB named .aiff in one folder: sound files (argument 0), or the same
// files each with a MARK chunk claiming 65,535 markers it does not hold (argument 1), which
// must be refused as quickly as the sound files load.
const juce::File& aiffFolder(bool lying)
{
    static vmtest::TempDir temp;
    static const bool made = [] {
        const auto sound = temp.file("sound"), lies = temp.file("lying");
        sound.createDirectory();
        lies.createDirectory();
        const auto one = temp.file("one.aiff");
        juce::MemoryBlock bytes;
        vmtest::writeAudioFile(one, AudioKind::aiff, 44100.0, 2, 66000);
        one.loadFileAsData(bytes);
        for (int i = 0; i < 5; ++i)
            sound.getChildFile("song" + juce::String(i) + ".aiff").replaceWithData(bytes.getData(), bytes.getSize());
        bytes.insert("MARK\0\0\0\x02\xFF\xFF", 10, 12);
        for (int i = 0; i < 5; ++i)
            lies.getChildFile("lying" + juce::String(i) + ".aiff").replaceWithData(bytes.getData(), bytes.getSize());
        return true;
    }();
    juce::ignoreUnused(made);
    static const juce::File sound = temp.file("sound"), lies = temp.file("lying");
    return lying ? lies : sound;
}

void BM_LoadFiveAiffSongs(benchmark::State& state)
{
    const bool lying = state.range(0) != 0;
    const auto folder = aiffFolder(lying).getFullPathName();
    int reported = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto bench = std::make_unique<BenchPlayer>();
        reported = 0;
        setAlertHandler([&reported](const juce::String&, const juce::String&) { ++reported; });
        state.ResumeTiming();

        bench->load(folder);
        vmtest::pumpFor(1);  // the load's one alert is posted

        state.PauseTiming();
        if (! lying && bench->player->getNumSongs() != 5)
            state.SkipWithError("the sound files did not load");
        bench.reset();
        state.ResumeTiming();
    }
    state.counters["songs_reported"] = reported;
    state.SetLabel(lying ? "lying MARK chunks" : "sound files");
}
BENCHMARK(BM_LoadFiveAiffSongs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
}
