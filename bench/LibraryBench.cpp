#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "library/SongList.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/resource.h>

namespace
{
using vmtest::AudioKind;

long residentKilobytes()
{
    // VmRSS from /proc: the memory the process holds right now.
    const auto status = juce::File("/proc/self/status").loadFileAsString();
    for (auto& line : juce::StringArray::fromLines(status))
        if (line.startsWith("VmRSS:"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    return 0;
}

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
    vmtest::TempDir home;
    std::unique_ptr<MainWindow> player;
};

// 1,000 songs of 30 s: 250 each of tagged MP3, FLAC, tagged Ogg and WAV, made once.
const juce::File& thousandSongFolder()
{
    static vmtest::TempDir temp;
    static const juce::File folder = [] {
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
        for (int i = 0; i < 250; ++i)
            for (auto* source : { &mp3, &ogg, &flac, &wav })
                source->copyFileTo(dir.getChildFile("song" + juce::String(i).paddedLeft('0', 3)
                                                    + source->getFileExtension()));
        return dir;
    }();
    return folder;
}

// Loading a folder until the table shows its songs (warm cache: the files were read before),
// into a fresh player each time so the memory counted is what the songs themselves hold.
void BM_LoadThousandSongFolder(benchmark::State& state)
{
    const auto folder = thousandSongFolder().getFullPathName();
    {
        BenchPlayer warm;
        warm.player->loadSource(folder);
    }
    long memoryPerSong = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto bench = std::make_unique<BenchPlayer>();
        auto& player = *bench->player;
        const long before = residentKilobytes();
        state.ResumeTiming();

        player.loadSource(folder);
        player.songList->table->updateContent();

        state.PauseTiming();
        memoryPerSong = (residentKilobytes() - before) * 1024 / juce::jmax(1, player.getNumSongs());
        if (player.getNumSongs() != 1000)
            state.SkipWithError("not every song loaded");
        bench.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["bytes_per_song"] = (double) memoryPerSong;
}
BENCHMARK(BM_LoadThousandSongFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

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
        bench.player->loadSettings();
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LoadSettingsOfHundredThousandEntries)->Arg(100000)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
}
