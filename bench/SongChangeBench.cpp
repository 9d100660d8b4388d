#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/Alert.h"
#include "player/MainWindow.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

// The message thread's longest stall while songs change, on their own and when the user
// plays one: an album of MP3s without an Info header (opening one reads it whole) with a
// large cover beside them. A probe thread posts a message every millisecond; the longest any
// of them waited is the longest the window could not answer. The output is a fake rendered on
// a thread of its own as fast as the read-ahead allows.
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

// While it runs: the output rendered as fast as it goes, and the probe's messages.
class RenderAndProbe
{
public:
    explicit RenderAndProbe(vmtest::FakeOutput& output)
        : audio([this, &output] {
              while (! stopping.load())
                  output.render(2048);
          }),
          probe([this] {
              while (! stopping.load())
              {
                  const auto sent = Clock::now();
                  juce::MessageManager::callAsync([sent, longest = longestUs] {
                      const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
                      if (waited > longest->load())
                          longest->store(waited);
                  });
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }

    // The longest wait of a probe message, in ms.
    double finish()
    {
        stopping.store(true);
        audio.join();
        probe.join();
        vmtest::pumpFor(50);
        return (double) longestUs->load() / 1000.0;
    }

private:
    std::atomic<bool> stopping { false };
    // Shared with the probes still queued when the run ends.
    std::shared_ptr<std::atomic<long long>> longestUs = std::make_shared<std::atomic<long long>>(0);
    std::thread audio, probe;
};

// A window with the album loaded, from a fresh settings file; null (and the run skipped) when
// it did not load.
std::unique_ptr<MainWindow> windowWithAlbum(benchmark::State& state, vmtest::FakeOutput*& output)
{
    MainWindow::getSettingsFile().deleteFile();
    auto player = vmtest::makeWindowWithFakeOutput(output);
    player->addToSandbox(album().songs);
    if (! vmtest::waitUntilLoaded(*player) || player->getNumSongs() != albumSongs)
    {
        state.SkipWithError("the album did not load");
        return nullptr;
    }
    return player;
}

void useFreshHome(vmtest::TempDir& home)
{
    setenv("HOME", home.dir().getFullPathName().toRawUTF8(), 1);
    vmtest::writeAsoundrcNull();
    setAlertHandler([](const juce::String&, const juce::String&) {});
}

// The songs change on their own: each is sought to its last two seconds once it starts.
void BM_MessageThreadStallAtSongChanges(benchmark::State& state)
{
    vmtest::TempDir home;
    useFreshHome(home);
    double longestMs = 0.0, changes = 0.0;
    for (auto _ : state)
    {
        vmtest::FakeOutput* output = nullptr;
        auto player = windowWithAlbum(state, output);
        if (player == nullptr)
            return;
        player->play();
        vmtest::pumpFor(200);

        RenderAndProbe running(*output);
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
        longestMs = juce::jmax(longestMs, running.finish());
        player->stop();
        changes = albumSongs - 1;
    }
    state.counters["longest_stall_ms"] = longestMs;
    state.counters["song_changes"] = changes;
}
BENCHMARK(BM_MessageThreadStallAtSongChanges)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The user plays each song in turn, as a double click on its row does: a Start, whose song
// was not opened ahead.
void BM_MessageThreadStallAtUserStarts(benchmark::State& state)
{
    vmtest::TempDir home;
    useFreshHome(home);
    double longestMs = 0.0;
    for (auto _ : state)
    {
        vmtest::FakeOutput* output = nullptr;
        auto player = windowWithAlbum(state, output);
        if (player == nullptr)
            return;
        RenderAndProbe running(*output);
        for (int song = albumSongs; --song >= 0;)
        {
            player->songList->selectSong(song);
            player->playSelectedSong();
            vmtest::pumpFor(300);
        }
        longestMs = juce::jmax(longestMs, running.finish());
        player->stop();
    }
    state.counters["longest_stall_ms"] = longestMs;
    state.counters["user_starts"] = albumSongs;
}
BENCHMARK(BM_MessageThreadStallAtUserStarts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
