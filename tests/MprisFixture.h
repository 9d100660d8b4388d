#pragma once

#include "support/DBusTestSupport.h"
#include "support/TestSupport.h"
#include "desktop/BusText.h"
#include "desktop/MprisService.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The MPRIS2 service on a session bus of the test's own, with playerctl (and dbus-send for
// what playerctl cannot send) as the desktop's clients and a fake player behind it. Shared
// by the test files of the service, whose MprisServiceTest cases form one suite.
namespace mprisfixture
{
// Records each call as text; a call that does not come on the message thread is a failure.
class FakeControls : public MediaControls
{
public:
    juce::StringArray calls;

    void play() override { record("play"); }
    void pause() override { record("pause"); }
    void playPause() override { record("playPause"); }
    void stop() override { record("stop"); }
    void next() override { record("next"); }
    void previous() override { record("previous"); }
    void seekBy(std::int64_t us) override { record("seekBy " + juce::String(us)); }
    void setPosition(std::int64_t us) override { record("setPosition " + juce::String(us)); }
    void setVolume(double v) override { record("setVolume " + juce::String(v)); }
    void setShuffle(bool on) override { record(on ? "setShuffle on" : "setShuffle off"); }
    void setLoopStatus(LoopStatus status) override
    {
        record(juce::String("setLoopStatus ")
               + (status == LoopStatus::track ? "track" : status == LoopStatus::playlist ? "playlist" : "none"));
    }
    bool openFile(const juce::String& path) override { record("openFile " + path); return true; }
    void raise() override { record("raise"); }
    void quit() override { record("quit"); }

private:
    void record(const juce::String& call)
    {
        EXPECT_TRUE(juce::MessageManager::existsAndIsCurrentThread()) << call << " off the message thread";
        calls.add(call);
    }
};

inline MediaState playingSong()
{
    MediaState s;
    s.status = PlaybackStatus::playing;
    s.path = "/music/Some Band/01 First light.flac";
    s.title = "First light";
    s.artist = "Some Band";
    s.album = "Dawn";
    s.track = "1/9";
    s.lengthUs = 187'500'000;
    s.coverFile = "/music/Some Band/cover.jpg";
    s.volume = 0.8;
    s.canPlay = s.canPause = s.canSeek = s.canGoNext = s.canGoPrevious = true;
    return s;
}

class MprisServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.ok()) << "no dbus-daemon could be started"; }

    // Pushes the state and waits until a client sees it. (Asked directly: playerctl does not
    // show the metadata of a player that cannot play.)
    void show(const MediaState& state)
    {
        service.update(state);
        if (client == nullptr)
            client = sdbus::createProxy(sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
        const auto path = fileUri(state.path);
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            auto metadata = client->getProperty("Metadata").onInterface("org.mpris.MediaPlayer2.Player")
                                .get<std::map<std::string, sdbus::Variant>>();
            return metadata.count("xesam:url") != 0 && metadata["xesam:url"].get<std::string>() == path;
        }, 5000));
    }

    // The calls that came, once the expected number has and a moment more has passed, to
    // catch any that should not have come.
    juce::String callsAfter(int expected)
    {
        vmtest::pumpUntil([&] { return controls.calls.size() >= expected; }, 5000);
        vmtest::pumpFor(50);
        return controls.calls.joinIntoString(" | ");
    }

    vmtest::PrivateSessionBus bus;
    FakeControls controls;
    std::atomic<std::int64_t> positionUs { 42'000'000 };
    MprisService service { controls, [this] { return positionUs.load(); }, {}, { "audio/x-first", "audio/x-second" } };
    std::unique_ptr<sdbus::IProxy> client;
};

const std::vector<std::string> dbusSend { "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                          "/org/mpris/MediaPlayer2" };

inline std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> b)
{
    a.insert(a.end(), b);
    return a;
}
}
