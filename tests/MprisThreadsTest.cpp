#include "support/DBusTestSupport.h"
#include "support/TestSupport.h"
#include "desktop/MprisService.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <thread>

// The service's three threads at once: the message thread pushing state, the bus thread
// answering clients, and a client calling in as fast as it can. Also run under ThreadSanitizer.
namespace
{
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";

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
    void openFile(const juce::String&) override {}
    void raise() override {}
    void quit() override {}

private:
    void check() { offThread = offThread || ! juce::MessageManager::existsAndIsCurrentThread(); }
};

std::unique_ptr<sdbus::IProxy> clientProxy()
{
    return sdbus::createProxy(sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
}

MediaState song(int n)
{
    MediaState s;
    s.status = PlaybackStatus::playing;
    s.path = "/m/" + juce::String(n) + ".wav";
    s.title = "Song " + juce::String(n);
    s.lengthUs = 1'000'000 * (n + 1);
    s.volume = (n % 10) / 10.0;
    s.canPlay = s.canPause = s.canSeek = s.canGoNext = s.canGoPrevious = true;
    return s;
}

TEST(MprisThreads, StatePushedWhileAClientReadsAndWrites)
{
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    CountingControls controls;
    std::atomic<std::int64_t> position { 0 };
    MprisService service(controls, [&position] { return position.load(std::memory_order_relaxed); });
    ASSERT_TRUE(service.start());

    std::atomic<bool> done { false };
    std::atomic<int> volumeSets { 0 };
    std::atomic<bool> clientFailed { false };
    std::thread audio([&] {
        while (! done.load())
            position.fetch_add(1000, std::memory_order_relaxed);
    });
    std::thread client([&] {
        try
        {
            auto proxy = clientProxy();
            std::int64_t last = -1;
            while (! done.load())
            {
                using Metadata = std::map<std::string, sdbus::Variant>;
                const auto metadata = proxy->getProperty("Metadata").onInterface(playerInterface).get<Metadata>();
                clientFailed = clientFailed || metadata.count("mpris:trackid") == 0;
                const auto at = proxy->getProperty("Position").onInterface(playerInterface).get<std::int64_t>();
                clientFailed = clientFailed || at < last;
                last = at;
                proxy->setProperty("Volume").onInterface(playerInterface).toValue(0.5);
                ++volumeSets;
            }
        }
        catch (const sdbus::Error&)
        {
            clientFailed = true;
        }
    });

    for (int n = 0; n < 300; ++n)
    {
        service.update(song(n));
        service.seeked(n);
        vmtest::pumpFor(1);
    }
    vmtest::pumpUntil([&] { return volumeSets.load() >= 20; });
    done = true;
    client.join();
    audio.join();

    EXPECT_FALSE(clientFailed);
    vmtest::pumpUntil([&] { return controls.volumes == volumeSets.load(); }, 5000);
    EXPECT_EQ(controls.volumes, volumeSets.load()) << "every Volume set reached the player once";
    EXPECT_FALSE(controls.offThread);
    using Metadata = std::map<std::string, sdbus::Variant>;
    auto metadata = clientProxy()->getProperty("Metadata").onInterface(playerInterface).get<Metadata>();
    EXPECT_EQ(metadata["xesam:title"].get<std::string>(), "Song 299");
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

    std::atomic<int> sent { 0 };
    std::atomic<bool> done { false };
    std::thread client([&] {
        auto proxy = clientProxy();
        while (! done.load())
        {
            try
            {
                proxy->callMethod("Next").onInterface(playerInterface);
                ++sent;
            }
            catch (const sdbus::Error&)
            {
                // The service is gone.
            }
        }
    });

    vmtest::pumpUntil([&] { return controls->nexts > 0 && sent.load() > controls->nexts; });
    service.reset();
    controls.reset();
    vmtest::pumpFor(100); // runs what was posted before the service went
    done = true;
    client.join();
    EXPECT_GT(sent.load(), 0);
}
}
