#include "support/DBusTestSupport.h"
#include "desktop/MprisService.h"

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// How often the MPRIS bus thread wakes while a song plays: with no client asking, and with a
// client (a panel's position display) reading Position a given number of times a second. The
// player pushes no state while a song simply plays on, so every wake-up is a client's.
namespace
{
class NoControls : public MediaControls
{
    void play() override {}
    void pause() override {}
    void playPause() override {}
    void stop() override {}
    void next() override {}
    void previous() override {}
    void seekBy(std::int64_t) override {}
    void setPosition(std::int64_t) override {}
    void setVolume(double) override {}
    void setShuffle(bool) override {}
    void setLoopStatus(LoopStatus) override {}
    bool openFile(const juce::String&) override { return true; }
    void raise() override {}
    void quit() override {}
};

// How many times the bus thread has gone to sleep so far (its voluntary context switches: each
// one is a wait it woke from), or -1.
long long busThreadSwitches()
{
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        if (task.getChildFile("comm").loadFileAsString().trim() != "mpris-bus")
            continue;
        long long switches = 0;
        std::ifstream status(task.getChildFile("status").getFullPathName().toStdString());
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches += std::stoll(line.substr(line.find(':') + 1));
        return switches;
    }
    return -1;
}

void BM_MprisBusWakeupsWhilePlaying(benchmark::State& state)
{
    const int readsPerSecond = (int) state.range(0);
    vmtest::PrivateSessionBus bus;
    NoControls controls;
    std::atomic<std::int64_t> position { 0 };
    MprisService service(controls, [&position] { return position.load(); });
    if (! bus.ok() || ! service.start())
    {
        state.SkipWithError("no session bus");
        return;
    }
    MediaState playing;
    playing.status = PlaybackStatus::playing;
    playing.path = "/m/a.wav";
    playing.title = "A";
    playing.lengthUs = 600'000'000;
    service.update(playing);
    auto client = sdbus::createProxy(sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    long long wakeups = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto before = busThreadSwitches();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(1);
        for (int i = 0; i < readsPerSecond; ++i)
        {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / readsPerSecond));
            benchmark::DoNotOptimize(client->getProperty("Position").onInterface("org.mpris.MediaPlayer2.Player"));
        }
        std::this_thread::sleep_until(end);
        wakeups += busThreadSwitches() - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wakeups_per_s"] = (double) wakeups / seconds;
}
BENCHMARK(BM_MprisBusWakeupsWhilePlaying)->Arg(0)->Arg(10)->ArgName("reads_per_s")->Iterations(3)->UseRealTime()
    ->Unit(benchmark::kMillisecond);
}
