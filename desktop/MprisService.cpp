#include "desktop/MprisService.h"
#include "desktop/BusText.h"
#include "desktop/MprisProperties.h"

#include "AppInfo.h"

#include <juce_events/juce_events.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const char* const objectPath = "/org/mpris/MediaPlayer2";
const char* const rootInterface = "org.mpris.MediaPlayer2";
const char* const playerInterface = "org.mpris.MediaPlayer2.Player";
const char* const noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// MPRIS keeps /org/mpris for itself; track ids live under the application's own name.
const char* const trackPrefix = "/io/github/vellomarch/track/";
}

//==============================================================================
// The connection and the thread that runs it. Everything below the "bus thread" line is
// touched by that thread only, once it has started.
class MprisService::Bus
{
public:
    static constexpr const char* threadName = "mpris-bus";

    Bus(MediaControls& controls, std::function<std::int64_t()> positionUs, std::function<bool(const juce::String&)> isSong,
        std::vector<std::string> types)
        : target(std::make_shared<MediaControls*>(&controls)), position(std::move(positionUs)),
          opensAsSong(std::move(isSong)), mimeTypes(std::move(types))
    {
    }

    ~Bus()
    {
        // The calls already posted find no controls to reach.
        *target = nullptr;
        if (thread.joinable())
        {
            {
                std::lock_guard lock(pendingLock);
                stopping = true;
            }
            wake();
            thread.join();
        }
        object.reset();
        connection.reset();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    bool connect()
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0)
            return false;
        try
        {
            connection = sdbus::createSessionBusConnection();
            object = sdbus::createObject(*connection, objectPath);
            registerRoot();
            registerPlayer();
            object->finishRegistration();
            // The object is in place before the name is taken, so whoever sees the name finds it.
            // A bus that does not answer holds up the caller for a second at most.
            connection->setMethodCallTimeout(1'000'000);
            connection->requestName(MprisService::busName);
        }
        catch (const std::exception&)
        {
            object.reset();
            connection.reset();
            return false;
        }
        thread = std::thread([this] { run(); });
        return true;
    }

    void post(const MediaState& state)
    {
        {
            std::lock_guard lock(pendingLock);
            pendingState = state;
        }
        wake();
    }

    void postSeeked(std::int64_t positionUs)
    {
        {
            std::lock_guard lock(pendingLock);
            pendingSeeks.push_back(positionUs);
        }
        wake();
    }

private:
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    // Runs the call on the message thread, if the controls are still there by then.
    template <typename Call>
    void hand(Call call)
    {
        juce::MessageManager::callAsync([target = target, call = std::move(call)] {
            if (*target != nullptr)
                call(**target);
        });
    }

    void registerRoot()
    {
        auto& o = *object;
        const auto constant = sdbus::Flags::CONST_PROPERTY_VALUE;
        o.registerMethod("Raise").onInterface(rootInterface).implementedAs([this] { hand([](MediaControls& c) { c.raise(); }); });
        o.registerMethod("Quit").onInterface(rootInterface).implementedAs([this] { hand([](MediaControls& c) { c.quit(); }); });
        o.registerProperty("CanQuit").onInterface(rootInterface).withGetter([] { return true; }).withUpdateBehavior(constant);
        o.registerProperty("CanRaise").onInterface(rootInterface).withGetter([] { return true; }).withUpdateBehavior(constant);
        o.registerProperty("HasTrackList").onInterface(rootInterface).withGetter([] { return false; }).withUpdateBehavior(constant);
        o.registerProperty("Identity").onInterface(rootInterface).withGetter([] { return std::string(VM_APP_NAME); })
            .withUpdateBehavior(constant);
        o.registerProperty("DesktopEntry").onInterface(rootInterface).withGetter([] { return std::string(VM_APP_ID); })
            .withUpdateBehavior(constant);
        o.registerProperty("SupportedUriSchemes").onInterface(rootInterface)
            .withGetter([] { return std::vector<std::string> { "file" }; }).withUpdateBehavior(constant);
        o.registerProperty("SupportedMimeTypes").onInterface(rootInterface)
            .withGetter([this] { return mimeTypes; })
            .withUpdateBehavior(constant);
    }

    void registerPlayer()
    {
        auto& o = *object;
        const auto constant = sdbus::Flags::CONST_PROPERTY_VALUE;
        const std::string player = playerInterface;

        // What a Can... property rules out has no effect.
        o.registerMethod("Play").onInterface(player).implementedAs([this] {
            if (shown.canPlay)
                hand([](MediaControls& c) { c.play(); });
        });
        o.registerMethod("Pause").onInterface(player).implementedAs([this] {
            if (shown.canPause)
                hand([](MediaControls& c) { c.pause(); });
        });
        o.registerMethod("PlayPause").onInterface(player).implementedAs([this] {
            if (shown.canPause || shown.canPlay)
                hand([](MediaControls& c) { c.playPause(); });
        });
        o.registerMethod("Stop").onInterface(player).implementedAs([this] { hand([](MediaControls& c) { c.stop(); }); });
        o.registerMethod("Next").onInterface(player).implementedAs([this] {
            if (shown.canGoNext)
                hand([](MediaControls& c) { c.next(); });
        });
        o.registerMethod("Previous").onInterface(player).implementedAs([this] {
            if (shown.canGoPrevious)
                hand([](MediaControls& c) { c.previous(); });
        });
        o.registerMethod("Seek").onInterface(player).withInputParamNames("Offset").implementedAs([this](std::int64_t offset) {
            if (shown.canSeek)
                hand([offset](MediaControls& c) { c.seekBy(offset); });
        });
        // A position for a song that is no longer the current one, or outside it, is ignored.
        o.registerMethod("SetPosition").onInterface(player).withInputParamNames("TrackId", "Position")
            .implementedAs([this](const sdbus::ObjectPath& track, std::int64_t to) {
                if (shown.canSeek && track == trackId && to >= 0 && to <= shown.lengthUs)
                    hand([to](MediaControls& c) { c.setPosition(to); });
            });
        o.registerMethod("OpenUri").onInterface(player).withInputParamNames("Uri").implementedAs([this](const std::string& uri) {
            auto path = pathOfFileUri(uri);
            if (! path)
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "Only file URIs can be opened");
            // The player is told either way: a file that is not a song gets its usual alert.
            const bool song = ! opensAsSong || opensAsSong(*path);
            hand([path = *path](MediaControls& c) { c.openFile(path); });
            if (! song)
                throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "Not a song the player can open: " + busText(*path));
        });
        o.registerSignal("Seeked").onInterface(player).withParameters<std::int64_t>("Position");

        o.registerProperty("PlaybackStatus").onInterface(player).withGetter([this] { return std::string(playbackStatusName(shown.status)); });
        o.registerProperty("Metadata").onInterface(player).withGetter([this] { return metadataOf(shown, trackId); });
        o.registerProperty("Volume").onInterface(player)
            .withGetter([this] { return shown.volume; })
            .withSetter([this](const double& volume) {
                // The player answers with the volume it took, and that is what clients are told.
                if (! std::isnan(volume))
                    hand([v = std::clamp(volume, 0.0, 1.0)](MediaControls& c) { c.setVolume(v); });
            });
        // As with the volume, clients are told the modes the player took, not the ones asked for.
        o.registerProperty("Shuffle").onInterface(player)
            .withGetter([this] { return shown.shuffle; })
            .withSetter([this](const bool& on) { hand([on](MediaControls& c) { c.setShuffle(on); }); });
        // A name outside the three is refused: the client learns its write did nothing.
        o.registerProperty("LoopStatus").onInterface(player)
            .withGetter([this] { return std::string(loopStatusName(shown.loopStatus)); })
            .withSetter([this](const std::string& name) {
                const auto status = loopStatusNamed(name);
                if (! status)
                    throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "LoopStatus is None, Track or Playlist, not " + name);
                hand([status = *status](MediaControls& c) { c.setLoopStatus(status); });
            });
        // Clients ask for the position when they need it; it is never sent on its own.
        o.registerProperty("Position").onInterface(player)
            .withGetter([this] { return position ? position() : std::int64_t { 0 }; })
            .withUpdateBehavior(sdbus::Flags::EMITS_NO_SIGNAL);
        // One speed only, yet writable as clients expect: a rate of 0 means Pause, and any
        // other is ignored (the rate stays 1). (sd-bus refuses "constant" on a writable one.)
        o.registerProperty("Rate").onInterface(player)
            .withGetter([] { return 1.0; })
            .withSetter([this](const double& rate) {
                if (rate == 0.0 && shown.canPause)
                    hand([](MediaControls& c) { c.pause(); });
            });
        o.registerProperty("MinimumRate").onInterface(player).withGetter([] { return 1.0; }).withUpdateBehavior(constant);
        o.registerProperty("MaximumRate").onInterface(player).withGetter([] { return 1.0; }).withUpdateBehavior(constant);
        o.registerProperty("CanPlay").onInterface(player).withGetter([this] { return shown.canPlay; });
        o.registerProperty("CanPause").onInterface(player).withGetter([this] { return shown.canPause; });
        o.registerProperty("CanSeek").onInterface(player).withGetter([this] { return shown.canSeek; });
        o.registerProperty("CanGoNext").onInterface(player).withGetter([this] { return shown.canGoNext; });
        o.registerProperty("CanGoPrevious").onInterface(player).withGetter([this] { return shown.canGoPrevious; });
        o.registerProperty("CanControl").onInterface(player).withGetter([] { return true; }).withUpdateBehavior(constant);
    }

    //==== bus thread ============================================================
    void run()
    {
        pthread_setname_np(pthread_self(), threadName);
        try
        {
            for (;;)
            {
                while (connection->processPendingRequest())
                {
                }
                if (! publish())
                    return;
                const auto data = connection->getEventLoopPollData();
                pollfd fds[2] = { { data.fd, data.events, 0 }, { wakeFd, POLLIN, 0 } };
                // Sleeps until a client calls or the player has news: no timer while playing.
                if (::poll(fds, 2, data.getPollTimeout()) < 0 && errno != EINTR)
                    break;
                if ((fds[1].revents & POLLIN) != 0)
                {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
                }
            }
        }
        catch (const std::exception&)
        {
            // The bus went away: the player carries on without it.
        }
        waitForStop();
    }

    void waitForStop()
    {
        for (;;)
        {
            {
                std::lock_guard lock(pendingLock);
                if (stopping)
                    return;
            }
            pollfd fd { wakeFd, POLLIN, 0 };
            ::poll(&fd, 1, -1);
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
        }
    }

    // Takes what the player posted and tells the clients; false once the service is stopping.
    bool publish()
    {
        std::optional<MediaState> state;
        std::vector<std::int64_t> seeks;
        {
            std::lock_guard lock(pendingLock);
            if (stopping)
                return false;
            state.swap(pendingState);
            seeks.swap(pendingSeeks);
        }
        if (state)
        {
            const bool newTrack = state->path != shown.path;
            const auto names = changedProperties(shown, *state, newTrack);
            if (newTrack)
                trackId = state->path.isEmpty() ? noTrack : trackPrefix + std::to_string(++trackCount);
            shown = std::move(*state);
            if (! names.empty())
                object->emitPropertiesChangedSignal(playerInterface, names);
        }
        for (const auto at : seeks)
            object->emitSignal("Seeked").onInterface(playerInterface).withArguments(at);
        return true;
    }

    // The controls while the service lives: read on the message thread only.
    std::shared_ptr<MediaControls*> target;
    const std::function<std::int64_t()> position;
    const std::function<bool(const juce::String&)> opensAsSong;
    const std::vector<std::string> mimeTypes;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    int wakeFd = -1;
    std::thread thread;

    // Handed from the message thread to the bus thread.
    std::mutex pendingLock;
    std::optional<MediaState> pendingState;
    std::vector<std::int64_t> pendingSeeks;
    bool stopping = false;

    // Bus thread only, once it runs: what the clients have been told.
    MediaState shown;
    std::string trackId = noTrack;
    std::uint64_t trackCount = 0;
};

//==============================================================================
MprisService::MprisService(MediaControls& c, std::function<std::int64_t()> positionUs,
                           std::function<bool(const juce::String&)> isSong, std::vector<std::string> types)
    : controls(c), position(std::move(positionUs)), opensAsSong(std::move(isSong)), mimeTypes(std::move(types))
{
}

MprisService::~MprisService() = default;

bool MprisService::start()
{
    if (bus != nullptr)
        return true;
    auto connected = std::make_unique<Bus>(controls, position, opensAsSong, mimeTypes);
    if (! connected->connect())
        return false;
    bus = std::move(connected);
    return true;
}

void MprisService::update(const MediaState& state)
{
    if (bus != nullptr)
        bus->post(state);
}

void MprisService::seeked(std::int64_t positionUs)
{
    if (bus != nullptr)
        bus->postSeeked(positionUs);
}
