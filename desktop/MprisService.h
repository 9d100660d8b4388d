#pragma once

#include "desktop/MediaControls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The player on the session bus as an MPRIS2 media player (org.mpris.MediaPlayer2.vellomarch),
// for the desktop's media keys, panels and lock screen, and for playerctl.
//
// Threads: the bus connection has a thread of its own that answers every call and sends every
// signal. A call from the bus reaches MediaControls on the message thread (handed over with
// MessageManager::callAsync); update() and seeked() only hand the new state to the bus thread,
// so the message thread never waits on D-Bus. Nothing here runs on the audio thread. The bus
// thread (named "mpris-bus") sleeps until a client calls or the player has news: no timer.
class MprisService
{
public:
    static constexpr const char* busName = "org.mpris.MediaPlayer2.vellomarch";

    // positionUs is asked on the bus thread each time a client reads Position: it must be
    // cheap and safe from any thread (an atomic read). opensAsSong is asked there too, for
    // the file an OpenUri names, so that a file that is not a song gets a D-Bus error (the
    // player still hears of it and shows its alert); unset, every file is taken. All must
    // outlive the service. mimeTypes are the types of the files the player opens, as its
    // desktop entry offers them.
    MprisService(MediaControls& controls, std::function<std::int64_t()> positionUs,
                 std::function<bool(const juce::String&)> opensAsSong = {}, std::vector<std::string> mimeTypes = {});
    // On the message thread. Calls not yet handed over are dropped.
    ~MprisService();

    // Connects to the session bus and takes the name (one round trip to the bus, a second at
    // most). False, without a word, when there is no session bus or another player holds the
    // name: the player then runs without it.
    bool start();
    bool isRunning() const { return bus != nullptr; }

    // Message thread. Clients are told of what changed since the last state (PropertiesChanged).
    void update(const MediaState& state);
    // Message thread: after a seek or a song change, the position it led to.
    void seeked(std::int64_t positionUs);

private:
    class Bus;
    MediaControls& controls;
    std::function<std::int64_t()> position;
    std::function<bool(const juce::String&)> opensAsSong;
    std::vector<std::string> mimeTypes;
    std::unique_ptr<Bus> bus;
};
