#include "support/EncodedFixtures.h"
#include "support/PlaybackTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "audio/AudioReaderFactory.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <map>
#include <vector>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using vmtest::AudioKind;
using Clock = std::chrono::steady_clock;

// 10,000 songs of 30 s in 100 album folders, a quarter each of tagged MP3, FLAC, tagged Ogg
// and WAV, made once; with newKinds, a seventh each of those and tagged Opus, AAC and ALAC.
// Hard links to the few files: every path opens on its own, the cache stays warm, and the
// disk holds one song of each kind.
const juce::File& tenThousandSongs(bool newKinds = false)
{
    static vmtest::TempDir temp;
    static std::map<bool, juce::File> roots;
    auto& root = roots[newKinds];
    if (root != juce::File())
        return root;
    const auto made = temp.file(newKinds ? "kinds7" : "kinds4");
    made.createDirectory();
    const auto mixed = vmtest::writeMixedKinds(made, 30);
    std::vector<juce::File> sources(mixed.begin(), mixed.end());
    if (newKinds)
    {
        const auto wav = made.getChildFile("source48k.wav");
        vmtest::writeSong(wav, AudioKind::wav, 48000.0, 48000 * 30, 0);
        const vmtest::EncodedTags tags { "Title", "Artist", "Album", "1", {} };
        const std::pair<vmtest::Encoding, const char*> encoded[] = {
            { vmtest::Encoding::opus, "one.opus" }, { vmtest::Encoding::aac, "aac.m4a" }, { vmtest::Encoding::alac, "alac.m4a" }
        };
        for (const auto& [encoding, name] : encoded)
        {
            sources.push_back(made.getChildFile(name));
            vmtest::encodeSong(wav, sources.back(), encoding, tags);
        }
    }
    root = temp.file(newKinds ? "library7" : "library");
    for (int i = 0; i < 10000; ++i)
    {
        const auto folder = root.getChildFile("Artist " + juce::String(i / 1000)).getChildFile("Album " + juce::String(i / 100 % 10));
        folder.createDirectory();
        const auto& source = sources[(size_t) i % sources.size()];
        const auto song = folder.getChildFile(juce::String(i % 100) + " song" + juce::String(i % (int) sources.size())
                                              + source.getFileExtension());
        ::link(source.getFullPathName().toRawUTF8(), song.getFullPathName().toRawUTF8());
    }
    return root;
}

// The message thread's pulse while a load runs: the longest gap between two beats, less the
// beat itself, is the longest the window could not answer.
struct Heartbeat : private juce::Timer
{
    Heartbeat() { last = Clock::now(); startTimer(2); }
    ~Heartbeat() override { stopTimer(); }
    void timerCallback() override
    {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    Clock::time_point last;
    double longest = 0.0;
};

// A home of the benchmark's own, no sound device and no alerts, for as long as it lives.
struct BenchHome
{
    BenchHome()
    {
        setenv("HOME", home.dir().getFullPathName().toRawUTF8(), 1);
        vmtest::writeAsoundrcNull();
        setAlertHandler([](const juce::String&, const juce::String&) {});
    }
    ~BenchHome() { setAlertHandler({}); }
    vmtest::TempDir home;
};

// Closes a player whose load is timed, untimed; an error when not every song arrived.
void closeAfterLoad(benchmark::State& state, std::unique_ptr<MainWindow> player, int songs)
{
    state.PauseTiming();
    if (player->getNumSongs() != songs)
        state.SkipWithError(("only " + std::to_string(player->getNumSongs()) + " songs").c_str());
    player.reset();
    state.ResumeTiming();
}

// Other programs keeping the cores busy, as long as this lives: processes of their own, at
// the default priority, each spinning on one core.
struct BusyProcesses
{
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const pid_t pid = fork();
            if (pid == 0)
                for (volatile unsigned long spin = 0;; spin = spin + 1)
                {
                }
            if (pid > 0)
                children.push_back(pid);
        }
    }
    ~BusyProcesses()
    {
        for (const pid_t pid : children)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::vector<pid_t> children;
};

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// The whole load of the folder, from the click to every row shown, in a fresh player.
// The message thread's busy share is its CPU time over the load's wall time (the heartbeat's
// own beats included, so slightly high).
// First arg 1: with Opus, AAC and ALAC among them (a seventh each), against the four older
// kinds (0). Second arg: how many other processes keep a core busy meanwhile.
void BM_LoadTenThousandMixedSongs(benchmark::State& state)
{
    const auto folder = tenThousandSongs(state.range(0) != 0).getFullPathName();
    const BenchHome home;
    const BusyProcesses busy((int) state.range(1));
    double firstRowsMs = 0.0, stallMs = 0.0, busyPercent = 0.0;
    // The heartbeat's own share of the message thread, with nothing else to do: part of the
    // busy share below.
    double heartbeatPercent = 0.0;
    {
        const auto start = Clock::now();
        const double cpuAtStart = threadCpuMs();
        Heartbeat heartbeat;
        vmtest::pumpFor(500);
        heartbeatPercent = 100.0 * (threadCpuMs() - cpuAtStart)
                           / std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto player = std::make_unique<MainWindow>(juce::String());
        player->setSize(800, 600);
        state.ResumeTiming();

        const auto start = Clock::now();
        const double cpuAtStart = threadCpuMs();
        Heartbeat heartbeat;
        player->loadSource(folder);
        vmtest::pumpUntil([&] { return player->getNumSongs() > 0; }, 600000);
        firstRowsMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        vmtest::pumpUntil([&] { return ! player->isLoading(); }, 600000);
        stallMs = heartbeat.longest - 2.0;
        const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        busyPercent = 100.0 * (threadCpuMs() - cpuAtStart) / wallMs;
        closeAfterLoad(state, std::move(player), 10000);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.counters["first_rows_ms"] = firstRowsMs;
    state.counters["longest_stall_ms"] = stallMs;
    state.counters["message_thread_busy_pct"] = busyPercent;
    state.counters["heartbeat_alone_busy_pct"] = heartbeatPercent;
}
BENCHMARK(BM_LoadTenThousandMixedSongs)
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 1, 2 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The reference: the same files' tags read by a plain TagLib loop on one thread, no lengths.
void BM_TagLibLoopOverTheSameSongs(benchmark::State& state)
{
    std::vector<std::string> paths;
    for (const auto& entry : juce::RangedDirectoryIterator(tenThousandSongs(), true, "*", juce::File::findFiles))
        paths.push_back(entry.getFile().getFullPathName().toStdString());
    size_t characters = 0;
    for (auto _ : state)
        for (const auto& path : paths)
        {
            TagLib::FileRef file(path.c_str(), false);
            if (! file.isNull() && file.tag() != nullptr)
                characters += file.tag()->title().size() + file.tag()->artist().size() + file.tag()->album().size()
                              + file.tag()->track();
        }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * (int64_t) paths.size());
}
BENCHMARK(BM_TagLibLoopOverTheSameSongs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

namespace
{
// A player started on a settings file whose Sandbox holds 20,000 songs (the mixed kinds
// above, each its own path): the window's first paint, the first rows, every row.
struct TimedWindow : MainWindow
{
    TimedWindow() : MainWindow(juce::String()) {}
    void paint(juce::Graphics& g) override
    {
        MainWindow::paint(g);
        if (paintedAt == Clock::time_point())
            paintedAt = Clock::now();
    }
    Clock::time_point paintedAt;
};

void BM_StartWithTwentyThousandSandboxEntries(benchmark::State& state)
{
    static vmtest::TempDir temp;
    static const juce::String settings = [] {
        const auto sources = vmtest::writeMixedKinds(temp.dir(), 30);
        juce::XmlElement root("Vellomarch");
        for (int i = 0; i < 20000; ++i)
        {
            const auto& source = sources[(size_t) (i % 4)];
            const auto song = temp.file("Sandbox").getChildFile(juce::String(i) + source.getFileExtension());
            song.getParentDirectory().createDirectory();
            ::link(source.getFullPathName().toRawUTF8(), song.getFullPathName().toRawUTF8());
            root.createNewChildElement("Sandbox")->setAttribute("path", song.getFullPathName());
        }
        return root.toString();
    }();
    const BenchHome home;
    double windowUpMs = 0.0, firstRowsMs = 0.0, allRowsMs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MainWindow::getSettingsFile().replaceWithText(settings);
        state.ResumeTiming();

        const auto start = Clock::now();
        const auto since = [&start](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
        auto player = std::make_unique<TimedWindow>();
        player->setSize(800, 600);
        player->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        player->setVisible(true);
        vmtest::pumpUntil([&] { return player->paintedAt != Clock::time_point(); }, 60000);
        windowUpMs = since(player->paintedAt);
        vmtest::pumpUntil([&] { return player->getNumSongs() > 0; }, 60000);
        firstRowsMs = since(Clock::now());
        vmtest::pumpUntil([&] { return ! player->isLoading(); }, 600000);
        allRowsMs = since(Clock::now());
        closeAfterLoad(state, std::move(player), 20000);
    }
    state.counters["window_up_ms"] = windowUpMs;
    state.counters["first_rows_ms"] = firstRowsMs;
    state.counters["all_rows_ms"] = allRowsMs;
}
BENCHMARK(BM_StartWithTwentyThousandSandboxEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One row of each kind of the load above, read again and again on one thread: where a load's
// time goes. 0 MP3, 1 Ogg, 2 FLAC, 3 WAV, 4 Opus, 5 AAC, 6 ALAC.
void BM_ReadOneRow(benchmark::State& state)
{
    const auto path = tenThousandSongs(true).getChildFile("Artist 0/Album 0")
                          .findChildFiles(juce::File::findFiles, false, juce::String(state.range(0)) + " song*")[0]
                          .getFullPathName();
    for (auto _ : state)
    {
        Playlist::Song song;
        if (! Playlist::readSong(path, Playlist::Readers::ofFiles(), song))
            state.SkipWithError("not opened");
        benchmark::DoNotOptimize(song.frames);
    }
    state.SetLabel(path.fromLastOccurrenceOf(".", false, false).toStdString());
}
BENCHMARK(BM_ReadOneRow)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
}
