#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

// The message thread's longest stall while songs change on their own: an album of MP3s
// without an Info header (opening one reads it whole) with a large cover beside them. A probe
// thread posts a message every millisecond; the longest any of them waited is the longest the
// window could not answer. The output is a fake rendered on a thread of its own as fast as
// the read-ahead allows, and each song is sought to its last two seconds once it starts.
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int albumSongs = 5;
constexpr double songSeconds = 480.0;

struct Album
{
    vmtest::TempDir temp;
    juce::StringArray songs;
};

const Album& album()
{
    static const Album made = [] {
        Album a;
        const auto master = a.temp.file("master.mp3");
        vmtest::writeMp3(master, 44100.0, 2, (juce::int64) (44100.0 * songSeconds), { "-t", "-b", "192" });
        const auto folder = a.temp.file("album");
        folder.createDirectory();
        for (int i = 0; i < albumSongs; ++i)
        {
            const auto song = folder.getChildFile("song" + juce::String(i) + ".mp3");
            ::link(master.getFullPathName().toRawUTF8(), song.getFullPathName().toRawUTF8());
            a.songs.add(song.getFullPathName());
        }
        // A photo-sized cover: noise, so that the JPEG is as large as a real one.
        juce::Image cover(juce::Image::RGB, 2000, 2000, false);
        juce::Random random(7);
        for (int y = 0; y < cover.getHeight(); ++y)
            for (int x = 0; x < cover.getWidth(); ++x)
                cover.setPixelAt(x, y, juce::Colour((juce::uint32) random.nextInt() | 0xFF000000u));
        juce::FileOutputStream out(folder.getChildFile("cover.jpg"));
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality(0.9f);
        jpeg.writeImageToStream(cover, out);
        return a;
    }();
    return made;
}

void BM_MessageThreadStallAtSongChanges(benchmark::State& state)
{
    const auto& songs = album().songs;
    vmtest::TempDir home;
    setenv("HOME", home.dir().getFullPathName().toRawUTF8(), 1);
    vmtest::writeAsoundrcNull();
    setAlertHandler([](const juce::String&, const juce::String&) {});

    double longestMs = 0.0, changes = 0.0;
    for (auto _ : state)
    {
        MainWindow::getSettingsFile().deleteFile();
        vmtest::FakeOutput* output = nullptr;
        auto player = vmtest::makeWindowWithFakeOutput(output);
        player->addToSandbox(songs);
        if (! vmtest::waitUntilLoaded(*player) || player->getNumSongs() != albumSongs)
        {
            state.SkipWithError("the album did not load");
            return;
        }
        player->play();
        vmtest::pumpFor(200);

        std::atomic<bool> stopping { false };
        // Shared with the probes still queued when this run ends.
        auto longestUs = std::make_shared<std::atomic<long long>>(0);
        std::thread audio([&] {
            while (! stopping.load())
                output->render(2048);
        });
        std::thread probe([&] {
            while (! stopping.load())
            {
                const auto sent = Clock::now();
                juce::MessageManager::callAsync([sent, longestUs] {
                    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
                    if (waited > longestUs->load())
                        longestUs->store(waited);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        int seekedSong = -1;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (player->isPlaying() && Clock::now() < deadline)
        {
            if (player->currentSong() != seekedSong && player->framesPlayed() > 0)
            {
                seekedSong = player->currentSong();
                player->setPosition((std::int64_t) ((songSeconds - 2.0) * 1e6));
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
        stopping.store(true);
        audio.join();
        probe.join();
        vmtest::pumpFor(50);
        player->stop();
        longestMs = juce::jmax(longestMs, (double) longestUs->load() / 1000.0);
        changes = albumSongs - 1;
    }
    state.counters["longest_stall_ms"] = longestMs;
    state.counters["song_changes"] = changes;
}
BENCHMARK(BM_MessageThreadStallAtSongChanges)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
