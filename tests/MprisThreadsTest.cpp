#include "support/DBusTestSupport.h"
#include "support/TestSupport.h"
#include "desktop/MprisService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The service's threads at once: the message thread pushing state and running the calls handed
// to it, the bus thread answering a client that calls in as fast as it can, and an audio thread
// moving the position. The client is another process, so that the only D-Bus code in this one
// is the service's own. Also run under ThreadSanitizer.
namespace
{
class CountingControls : public MediaControls
{
public:
    int volumes = 0;
    int nexts = 0;
    bool offThread = false;

    void play() override {}
    void pause() override {}
    void playPause() override {}
    void stop() override {}
    void next() override { check(); ++nexts; }
    void previous() override {}
    void seekBy(std::int64_t) override {}
    void setPosition(std::int64_t) override {}
    void setVolume(double) override { check(); ++volumes; }
    void setShuffle(bool) override {}
    void setLoopStatus(LoopStatus) override {}
    bool openFile(const juce::String&) override { return true; }
    void raise() override {}
    void quit() override {}

private:
    void check() { offThread = offThread || ! juce::MessageManager::existsAndIsCurrentThread(); }
};

MediaState song(int n)
{
    MediaState s;
    s.status = PlaybackStatus::playing;
    s.path = "/m/" + juce::String(n) + ".wav";
    s.title = "Song " + juce::String(n);
    s.lengthUs = std::int64_t { 1'000'000 } * (n + 1);
    s.volume = (n % 10) / 10.0;
    s.canPlay = s.canPause = s.canSeek = s.canGoNext = s.canGoPrevious = true;
    return s;
}

// A shell loop of dbus-send calls to the player, `times` times over (for ever when 0).
juce::StringArray clientLoop(const juce::String& calls, int times)
{
    const juce::String send = "dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.vellomarch "
                              "/org/mpris/MediaPlayer2 ";
    const auto body = calls.replace("SEND ", send);
    const auto loop = times > 0 ? "for i in $(seq " + juce::String(times) + "); do " + body + "; done"
                                : "while :; do " + body + "; done";
    return { "/bin/sh", "-c", loop + " >/dev/null 2>&1" };
}

TEST(MprisThreads, StatePushedWhileAClientReadsAndWrites)
{
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    CountingControls controls;
    std::atomic<std::int64_t> position { 0 };
    MprisService service(controls, [&position] { return position.load(std::memory_order_relaxed); });
    ASSERT_TRUE(service.start());
    service.update(song(0));

    std::atomic<bool> done { false };
    std::thread audio([&] {
        while (! done.load())
            position.fetch_add(1000, std::memory_order_relaxed);
    });
    constexpr int rounds = 25;
    juce::ChildProcess client;
    ASSERT_TRUE(client.start(clientLoop("SEND org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "
                                        "string:Metadata; "
                                        "SEND org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "
                                        "string:Position; "
                                        "SEND org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player "
                                        "string:Volume variant:double:0.5",
                                        rounds),
                             0));

    for (int n = 1; client.isRunning(); ++n)
    {
        service.update(song(n));
        service.seeked(n);
        vmtest::pumpFor(2);
    }
    service.update(song(1000));
    done = true;
    audio.join();

    EXPECT_TRUE(vmtest::pumpUntil([&] { return controls.volumes == rounds; }, 5000));
    EXPECT_EQ(controls.volumes, rounds) << "every Volume set reached the player once";
    EXPECT_FALSE(controls.offThread);
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "metadata", "title" }) == "Song 1000"; }, 5000));
}

// Calls already handed to the message thread when the service goes find no player: the
// controls may go right after the service.
TEST(MprisThreads, CallsInFlightWhenTheServiceGoesAreDropped)
{
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto controls = std::make_unique<CountingControls>();
    auto service = std::make_unique<MprisService>(*controls, std::function<std::int64_t()> {});
    ASSERT_TRUE(service->start());
    service->update(song(1));

    // Several callers at once, so that calls pile up between two turns of the message loop.
    std::vector<std::unique_ptr<juce::ChildProcess>> clients;
    for (int i = 0; i < 4; ++i)
    {
        clients.push_back(std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE(clients.back()->start(clientLoop("SEND org.mpris.MediaPlayer2.Player.Next", 0), 0));
    }
    // Until the calls come in faster than one turn of the loop takes.
    ASSERT_TRUE(vmtest::pumpUntil([&] { return controls->nexts > 20; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // more calls posted, not yet run
    service.reset();
    controls.reset();
    vmtest::pumpFor(100); // runs what was posted before the service went
    for (auto& client : clients)
        client->kill();
}
}
