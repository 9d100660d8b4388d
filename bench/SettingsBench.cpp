#include "support/TestSupport.h"
#include "app/App.h"
#include "views/SongList.h"
#include "player/Alert.h"
#include "player/MainWindow.h"
#include "library/SettingsFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Building the player from a settings file of 2,000 Sandbox songs, as the window comes up
// at start: songs on a drive that is not mounted, songs that are there, and the same file
// cut short in its last entry. The alert is recorded, not shown.
enum class Sandbox { absent, present, cutShort };

const juce::StringArray& presentSongs()
{
    static vmtest::TempDir temp;
    static const juce::StringArray songs = [] {
        juce::StringArray paths;
        const auto one = temp.file("one.wav");
        vmtest::writeAudioFile(one, vmtest::AudioKind::wav, 44100.0, 2, 44100);
        for (int i = 0; i < 2000; ++i)
        {
            const auto file = temp.file("song " + juce::String(i) + ".wav");
            one.copyFileTo(file);
            paths.add(file.getFullPathName());
        }
        return paths;
    }();
    return songs;
}

juce::String settingsText(Sandbox kind)
{
    juce::StringArray songs;
    if (kind == Sandbox::absent)
        for (int i = 0; i < 2000; ++i)
            songs.add("/media/vm-not-mounted/Music/song " + juce::String(i) + ".mp3");
    else
        songs = presentSongs();
    const auto root = makeSettingsElement(songs, {}, juce::XmlElement("Vellomarch"));
    const auto text = root->toString();
    return kind == Sandbox::cutShort ? text.substring(0, text.lastIndexOf("<Sandbox") + 12) : text;
}

void BM_StartWith2000SandboxSongs(benchmark::State& state)
{
    const auto kind = (Sandbox) state.range(0);
    raiseOpenFileLimit(); // as at a real start
    vmtest::TempDir home;
    setenv("HOME", home.dir().getFullPathName().toRawUTF8(), 1);
    vmtest::writeAsoundrcNull();
    const auto text = settingsText(kind);
    int alerts = 0;
    setAlertHandler([&alerts](const juce::String&, const juce::String&) { ++alerts; });

    int songs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MainWindow::getSettingsFile().replaceWithText(text);
        state.ResumeTiming();
        auto player = std::make_unique<MainWindow>(juce::String());
        songs = player->getNumSongs();
        // The start alone: closing saves, and keeps a copy of a cut file, each time.
        state.PauseTiming();
        player.reset();
        for (const auto& kept : home.dir().findChildFiles(juce::File::findFiles, false, ".Vellomarch.unreadable-*"))
            kept.deleteFile();
        state.ResumeTiming();
    }
    setAlertHandler({});
    state.counters["songsShown"] = songs;
    state.counters["alertsPerStart"] = benchmark::Counter(alerts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartWith2000SandboxSongs)
    ->ArgName("absent0_present1_cut2")->Arg((int) Sandbox::absent)->Arg((int) Sandbox::present)->Arg((int) Sandbox::cutShort)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the settings file alone, whole and cut short.
void BM_ReadSettings2000(benchmark::State& state)
{
    vmtest::TempDir temp;
    const auto file = temp.file(".Vellomarch");
    file.replaceWithText(settingsText(state.range(0) == 0 ? Sandbox::absent : Sandbox::cutShort));
    for (auto _ : state)
        benchmark::DoNotOptimize(readSettings(file).sandbox.size());
}
BENCHMARK(BM_ReadSettings2000)->ArgName("cut")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A file of 100,000 entries (Sandbox songs and folders), whole and cut short in its last one.
void BM_ReadSettings100000(benchmark::State& state)
{
    juce::StringArray songs, folders;
    for (int i = 0; i < 90000; ++i)
        songs.add("/home/someone/Music/Artist " + juce::String(i / 12) + "/Album/" + juce::String(i % 12 + 1)
                  + " - Song & \"Title\" " + juce::String(i) + ".flac");
    for (int i = 0; i < 10000; ++i)
        folders.add("/home/someone/Music/Artist " + juce::String(i));
    auto text = makeSettingsElement(songs, folders, juce::XmlElement("Vellomarch"))->toString();
    if (state.range(0) != 0)
        text = text.substring(0, text.lastIndexOf("<Folder") + 12);
    vmtest::TempDir temp;
    const auto file = temp.file(".Vellomarch");
    file.replaceWithText(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(readSettings(file).sandbox.size());
}
BENCHMARK(BM_ReadSettings100000)->ArgName("cut")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}
