/*
 * Exercises the MPRIS service from both sides on a session bus of its own. Commands run as
 * separate programs must turn up in the fake controls, or must not when the pushed state rules
 * them out. States pushed through update are read back with playerctl and a proxy, and a listening
 * proxy records which signals they cause. The fixture's show is the usual step between start and a
 * command, as it waits until a client sees the song. The last group builds its services itself,
 * because it needs a second one that cannot start.
 */
#include "MprisFixture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

// Calls from the desktop, the state it is shown and the signals it is sent; a start without a
// bus. (Shuffle and LoopStatus: MprisPlayModesTest.cpp.)
using namespace mprisfixture;

namespace
{
//==== From the desktop to the player =============================================
struct CommandCase
{
    const char* name;
    std::vector<std::string> command;
    // The one record expected from the fake controls, with its argument in the units the player
    // receives.
    const char* call;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a Test, so the parameter is added through WithParamInterface and not
// TestWithParam.
class MprisCommands : public MprisServiceTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MprisCommands, ReachTheControlsOnTheMessageThread)
{
    const auto& c = GetParam();
    ASSERT_TRUE(service.start());
    // The song allows playing, pausing, seeking and going both ways, so the state rules out none
    // of the commands in the table. Waiting for it also means that playerctl finds a state to work
    // from, such as shuffle being off before a toggle.
    show(playingSong());

    juce::StringArray command;
    for (auto& word : c.command)
        command.add(juce::String::fromUTF8(word.c_str()));
    juce::String out;
    EXPECT_EQ(vmtest::runCommand(command, &out, 20000), 0) << out;
    // The whole record is compared, so a command that arrived twice or brought another call along
    // would fail as well.
    EXPECT_EQ(callsAfter(1), juce::String::fromUTF8(c.call));
}

// Seconds on the command line arrive as microseconds: "1" sets the position to 1000000, while "5+"
// and "2.5-" are relative and arrive as seeks of 5000000 and -2500000. A volume of 1.5 arrives as
// 1. The address to open arrives as a plain path with its escapes decoded, %20 to a blank and
// %C3%A9 to one accented letter.
INSTANTIATE_TEST_SUITE_P(Table, MprisCommands, ::testing::Values(
    CommandCase { "playPause", { "playerctl", "-p", "vellomarch", "play-pause" }, "playPause" },
    CommandCase { "play", { "playerctl", "-p", "vellomarch", "play" }, "play" },
    CommandCase { "pause", { "playerctl", "-p", "vellomarch", "pause" }, "pause" },
    CommandCase { "stop", { "playerctl", "-p", "vellomarch", "stop" }, "stop" },
    CommandCase { "next", { "playerctl", "-p", "vellomarch", "next" }, "next" },
    CommandCase { "previous", { "playerctl", "-p", "vellomarch", "previous" }, "previous" },
    CommandCase { "positionTo", { "playerctl", "-p", "vellomarch", "position", "1" }, "setPosition 1000000" },
    CommandCase { "positionForward", { "playerctl", "-p", "vellomarch", "position", "5+" }, "seekBy 5000000" },
    CommandCase { "positionBack", { "playerctl", "-p", "vellomarch", "position", "2.5-" }, "seekBy -2500000" },
    CommandCase { "volume", { "playerctl", "-p", "vellomarch", "volume", "0.5" }, "setVolume 0.5" },
    CommandCase { "volumeAboveOne", { "playerctl", "-p", "vellomarch", "volume", "1.5" }, "setVolume 1" },
    CommandCase { "shuffleOn", { "playerctl", "-p", "vellomarch", "shuffle", "On" }, "setShuffle on" },
    CommandCase { "shuffleOff", { "playerctl", "-p", "vellomarch", "shuffle", "Off" }, "setShuffle off" },
    CommandCase { "shuffleToggledFromOff", { "playerctl", "-p", "vellomarch", "shuffle", "Toggle" }, "setShuffle on" },
    CommandCase { "loopTrack", { "playerctl", "-p", "vellomarch", "loop", "Track" }, "setLoopStatus track" },
    CommandCase { "loopPlaylist", { "playerctl", "-p", "vellomarch", "loop", "Playlist" }, "setLoopStatus playlist" },
    CommandCase { "loopNone", { "playerctl", "-p", "vellomarch", "loop", "None" }, "setLoopStatus none" },
    CommandCase { "open", { "playerctl", "-p", "vellomarch", "open", "file:///m/a%20b%C3%A9.wav" },
                  "openFile /m/a b\xC3\xA9.wav" },
    CommandCase { "raise", with(dbusSend, { "org.mpris.MediaPlayer2.Raise" }), "raise" },
    CommandCase { "quit", with(dbusSend, { "org.mpris.MediaPlayer2.Quit" }), "quit" }),
    [](const auto& info) { return std::string(info.param.name); });

// What the state rules out does not reach the player: each command is followed by Stop, which
// always does, so once Stop is there the one before it would have been too.
struct RefusedCase
{
    const char* name;
    // Alters a copy of the playing song before it is shown; rows that leave it empty are refused
    // for their arguments alone.
    std::function<void(MediaState&)> change;
    // The method and its arguments, put after the common dbus-send words.
    std::vector<std::string> call;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class MprisRefused : public MprisServiceTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(MprisRefused, CommandsTheStateRulesOutHaveNoEffect)
{
    const auto& c = GetParam();
    ASSERT_TRUE(service.start());
    auto state = playingSong();
    // The change is made before the state is shown, so the restriction is in force when the
    // command is sent.
    c.change(state);
    show(state);

    juce::StringArray command;
    for (auto& word : with(dbusSend, {}))
        command.add(word);
    for (auto& word : c.call)
        command.add(juce::String::fromUTF8(word.c_str()));
    juce::String out;
    // The exit status is not checked, because the case is only about what reaches the controls.
    // The output is kept for the failure message.
    vmtest::runCommand(command, &out);
    EXPECT_EQ(vmtest::runCommand({ "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                   "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Stop" }),
              0);
    // A command that got through would stand before the stop, as in "next | stop", and the
    // comparison would fail.
    EXPECT_EQ(callsAfter(1), "stop") << out;
}

// Method names in the table are this prefix with a name added, so the dot at the end is part of
// it.
const std::string player = "org.mpris.MediaPlayer2.Player.";

// Each position row breaks one condition only. Track 999 is not the song shown, though 1 second
// lies well within its 187.5. Track 1 is the song shown, but its length is cut to 0.5 seconds, so
// 1 second is past the end. The web address fails because the service offers the file scheme
// alone.
INSTANTIATE_TEST_SUITE_P(Table, MprisRefused, ::testing::Values(
    RefusedCase { "nextAtTheEnd", [](MediaState& s) { s.canGoNext = false; }, { player + "Next" } },
    RefusedCase { "previousAtTheStart", [](MediaState& s) { s.canGoPrevious = false; }, { player + "Previous" } },
    RefusedCase { "playWithNothingToPlay", [](MediaState& s) { s.canPlay = false; }, { player + "Play" } },
    RefusedCase { "seekWhereNoSeeking", [](MediaState& s) { s.canSeek = false; }, { player + "Seek", "int64:1000000" } },
    RefusedCase { "positionOfAnotherTrack", [](MediaState&) {},
                  { player + "SetPosition", "objpath:/io/github/vellomarch/track/999", "int64:1000000" } },
    RefusedCase { "positionPastTheEnd", [](MediaState& s) { s.lengthUs = 500'000; },
                  { player + "SetPosition", "objpath:/io/github/vellomarch/track/1", "int64:1000000" } },
    RefusedCase { "openAWebAddress", [](MediaState&) {}, { player + "OpenUri", "string:http://example.org/a.mp3" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Rate is writable: one speed only, so 0 pauses (as Pause would) and any other rate is
// taken without effect; the rate read back stays 1.
struct RateCase
{
    const char* name;
    // Kept as text, since it is appended to "variant:double:" for dbus-send.
    const char* rate;
    const char* calls;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class MprisRate : public MprisServiceTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(MprisRate, IsWritableAndOnlyZeroHasAnEffect)
{
    const auto& c = GetParam();
    ASSERT_TRUE(service.start());
    show(playingSong());

    juce::String out;
    EXPECT_EQ(vmtest::runCommand({ "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                   "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Set",
                                   "string:org.mpris.MediaPlayer2.Player", "string:Rate",
                                   juce::String("variant:double:") + c.rate }, &out, 20000), 0) << out;
    EXPECT_EQ(vmtest::runCommand({ "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                   "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Stop" }), 0);
    // The expected text also tells how many calls to wait for: "pause | stop" means 2, "stop"
    // means 1.
    EXPECT_EQ(callsAfter(juce::StringArray::fromTokens(c.calls, "|", "").size()), c.calls);
    // Holds for the row that writes 0 too: it pauses the player but is not kept as a rate.
    EXPECT_EQ(client->getProperty("Rate").onInterface("org.mpris.MediaPlayer2.Player").get<double>(), 1.0);

    juce::String xml;
    ASSERT_EQ(vmtest::runCommand({ "dbus-send", "--session", "--print-reply=literal", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                   "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Introspectable.Introspect" }, &xml), 0);
    EXPECT_TRUE(xml.contains("<property name=\"Rate\" type=\"d\" access=\"readwrite\"")) << xml;
}

INSTANTIATE_TEST_SUITE_P(Table, MprisRate, ::testing::Values(
    RateCase { "normal", "1.0", "stop" },
    RateCase { "faster", "2.0", "stop" },
    RateCase { "slower", "0.5", "stop" },
    RateCase { "zeroPauses", "0.0", "pause | stop" }),
    [](const auto& info) { return std::string(info.param.name); });

//==== From the player to the desktop =============================================
TEST_F(MprisServiceTest, ClientsSeeTheStateThePlayerPushed)
{
    ASSERT_TRUE(service.start());
    show(playingSong());

    // Several values are converted on the way. The track "1/9" is shown as number 1, paths become
    // file addresses with blanks as %20, and the volume is printed with six decimals. The track id
    // ends in 1 for the first song the service was shown, and playerctl prints it in quotes.
    const std::pair<juce::StringArray, juce::String> cases[] = {
        { { "status" }, "Playing" },
        { { "metadata", "title" }, "First light" },
        { { "metadata", "artist" }, "Some Band" },
        { { "metadata", "album" }, "Dawn" },
        { { "metadata", "mpris:length" }, "187500000" },
        { { "metadata", "xesam:trackNumber" }, "1" },
        { { "metadata", "xesam:url" }, "file:///music/Some%20Band/01%20First%20light.flac" },
        { { "metadata", "mpris:artUrl" }, "file:///music/Some%20Band/cover.jpg" },
        { { "metadata", "mpris:trackid" }, "'/io/github/vellomarch/track/1'" },
        { { "volume" }, "0.800000" },
    };
    for (auto& [arguments, expected] : cases)
        EXPECT_EQ(vmtest::playerctl(arguments), expected) << arguments.joinIntoString(" ");
    // playerctl adds the time since it asked while the song plays.
    EXPECT_NEAR(vmtest::playerctl({ "position" }).getDoubleValue(), 42.0, 0.5);

    // Reads from the root interface, which describes the application; playback lives on the Player
    // interface under the same object path.
    const auto root = [this](const char* name) { return client->getProperty(name).onInterface("org.mpris.MediaPlayer2"); };
    EXPECT_EQ(root("Identity").get<std::string>(), "Vellomarch");
    EXPECT_EQ(root("DesktopEntry").get<std::string>(), "io.github.vellomarch.Vellomarch");
    EXPECT_TRUE(root("CanQuit").get<bool>());
    EXPECT_TRUE(root("CanRaise").get<bool>());
    EXPECT_FALSE(root("HasTrackList").get<bool>());
    EXPECT_EQ(root("SupportedUriSchemes").get<std::vector<std::string>>(), std::vector<std::string> { "file" });
    // The two types the fixture handed to the service's constructor, in the same order.
    EXPECT_EQ(root("SupportedMimeTypes").get<std::vector<std::string>>(),
              (std::vector<std::string> { "audio/x-first", "audio/x-second" }));

    auto paused = playingSong();
    paused.status = PlaybackStatus::paused;
    service.update(paused);
    // The bus is served apart from the call to update, so the new status is polled for and not
    // expected at once.
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Paused"; }, 5000));
    paused.status = PlaybackStatus::stopped;
    // The track number, length and cover stay set in the state. The metadata check below therefore
    // shows that they are not passed on once the song itself is gone.
    paused.path = paused.title = paused.artist = paused.album = {};
    service.update(paused);
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 5000));
    const auto metadata = client->getProperty("Metadata").onInterface("org.mpris.MediaPlayer2.Player")
                              .get<std::map<std::string, sdbus::Variant>>();
    // Stops the test before the lookup below, which would throw if the track id were not there.
    ASSERT_EQ(metadata.size(), 1u) << "no song, nothing but the track id";
    EXPECT_EQ(metadata.at("mpris:trackid").get<sdbus::ObjectPath>(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST_F(MprisServiceTest, TagTextsThatAreNotUtf8ReachTheBusAsTheirCharacters)
{
    ASSERT_TRUE(service.start());
    auto state = playingSong();
    const char* latin1 = "Caf\xE9 \xE0 la cr\xE8me";
    // Built from a pair of raw pointers, so the Latin-1 bytes go into the string without the
    // checks of fromUTF8. The byte E9 has to come out as the UTF-8 pair C3 A9.
    state.title = juce::String(juce::CharPointer_UTF8(latin1), juce::CharPointer_UTF8(latin1 + std::strlen(latin1)));
    state.artist = juce::String(juce::CharPointer_ASCII("Ren\xE9"));
    // 0xFFFF is a code point that stands for no character; the client must see the replacement
    // character, bytes EF BF BD, in its place.
    state.album = juce::String::charToString(0xFFFF) + "Dawn";
    service.update(state);
    // Only the title is polled for. Artist, album and length belong to the same update, so they
    // can be read directly afterwards.
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "metadata", "title" }) == juce::String::fromUTF8("Caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me"); }, 5000));
    EXPECT_EQ(vmtest::playerctl({ "metadata", "artist" }), juce::String::fromUTF8("Ren\xC3\xA9"));
    EXPECT_EQ(vmtest::playerctl({ "metadata", "album" }), juce::String::fromUTF8("\xEF\xBF\xBD" "Dawn"));
    EXPECT_EQ(vmtest::playerctl({ "metadata", "mpris:length" }), "187500000") << "the rest of the song is there too";
}

// PropertiesChanged names exactly what changed, and Seeked comes after a seek: as a client
// that listens sees them.
TEST_F(MprisServiceTest, SignalsNameOnlyWhatChanged)
{
    ASSERT_TRUE(service.start());
    // The handlers run on the thread of the proxy's own connection while the test reads the list,
    // so both sides take this lock.
    std::mutex lock;
    juce::StringArray signals;
    // A separate proxy with its own connection, because handlers have to be registered before
    // finishRegistration. That is also done before the first update, so its signal is not missed.
    auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
    proxy->uponSignal("PropertiesChanged").onInterface("org.freedesktop.DBus.Properties")
        .call([&](const std::string& interface, const std::map<std::string, sdbus::Variant>& changed,
                  const std::vector<std::string>&) {
            juce::StringArray names;
            for (auto& [name, value] : changed)
                names.add(name);
            // A fixed order lets the expected names be written out as one text.
            names.sort(false);
            std::lock_guard l(lock);
            signals.add(juce::String(interface) + ": " + names.joinIntoString(" "));
        });
    proxy->uponSignal("Seeked").onInterface("org.mpris.MediaPlayer2.Player").call([&](std::int64_t at) {
        std::lock_guard l(lock);
        signals.add("Seeked " + juce::String(at));
    });
    proxy->finishRegistration();
    // Waits for the given number of signals, then a little longer for surplus ones, and hands them
    // over while emptying the list, so the next call sees only what came since. The lock is not
    // held while pumping, which leaves the handlers free to add.
    const auto receivedAfter = [&](int count) {
        vmtest::pumpUntil([&] { std::lock_guard l(lock); return signals.size() >= count; }, 5000);
        vmtest::pumpFor(50);
        std::lock_guard l(lock);
        auto got = signals;
        signals.clear();
        return got;
    };

    // Hides the constant of the same name above: here it is the start of a recorded signal, with a
    // colon and a blank, not a method prefix.
    const juce::String player = "org.mpris.MediaPlayer2.Player: ";
    auto state = playingSong();
    service.update(state);
    // Shuffle and LoopStatus are missing from the list because the playing song leaves both at
    // their defaults, so the first update does not change them.
    EXPECT_EQ(receivedAfter(1).joinIntoString(" / "), player + "CanGoNext CanGoPrevious CanPause CanPlay CanSeek Metadata "
                                                               "PlaybackStatus Volume");
    struct Step { const char* what; std::function<void(MediaState&)> change; juce::StringArray expected; };
    // The steps share one state and build on each other, so their order matters. "both back"
    // yields two names only because shuffle and the loop were switched on before it. Path and
    // title together count as one change of Metadata.
    const Step steps[] = {
        { "volume", [](MediaState& s) { s.volume = 0.5; }, { player + "Volume" } },
        { "pause", [](MediaState& s) { s.status = PlaybackStatus::paused; }, { player + "PlaybackStatus" } },
        { "nothing", [](MediaState&) {}, {} },
        { "next song", [](MediaState& s) { s.path = "/m/2.wav"; s.title = "Two"; s.canGoNext = false; },
          { player + "CanGoNext Metadata" } },
        { "cover found", [](MediaState& s) { s.coverFile = "/m/cover.png"; }, { player + "Metadata" } },
        { "shuffle on", [](MediaState& s) { s.shuffle = true; }, { player + "Shuffle" } },
        { "repeat the song", [](MediaState& s) { s.loopStatus = LoopStatus::track; }, { player + "LoopStatus" } },
        { "repeat the list", [](MediaState& s) { s.loopStatus = LoopStatus::playlist; }, { player + "LoopStatus" } },
        { "both back", [](MediaState& s) { s.shuffle = false; s.loopStatus = LoopStatus::none; },
          { player + "LoopStatus Shuffle" } },
        { "same modes again", [](MediaState&) {}, {} },
    };
    for (auto& step : steps)
    {
        step.change(state);
        service.update(state);
        // A step that expects nothing waits for 0 signals, which is met at once; the moment after
        // that is what would reveal an unwanted one.
        EXPECT_EQ(receivedAfter(step.expected.size()).joinIntoString(" / "), step.expected.joinIntoString(" / ")) << step.what;
    }
    // Updates that come faster than the bus thread runs may be told as one; the last one counts.
    state.volume = 0.1;
    service.update(state);
    state.volume = 0.2;
    service.update(state);
    service.seeked(3'000'000);
    // Two is the least that can come: one volume signal for both updates, and the seek. If the
    // updates are told apart, the third signal is picked up in the extra moment.
    auto last = receivedAfter(2);
    EXPECT_EQ(last[last.size() - 1], "Seeked 3000000");
    last.removeString("Seeked 3000000");
    EXPECT_TRUE(last.size() == 1 || last.size() == 2) << last.joinIntoString(" / ");
    // Removes both volume signals if there were two, so anything left over is a signal that should
    // not have come.
    last.removeString(player + "Volume");
    EXPECT_TRUE(last.isEmpty()) << last.joinIntoString(" / ");
    EXPECT_EQ(proxy->getProperty("Volume").onInterface("org.mpris.MediaPlayer2.Player").get<double>(), 0.2);
}

//==== Without the bus ============================================================
struct NoBusCase
{
    const char* name;
    // Runs after the first service has started, so only the second one meets the changed
    // environment.
    std::function<void()> prepare;
};

void PrintTo(const NoBusCase& c, std::ostream* os) { *os << c.name; }

// Does not use the service fixture, whose single service is meant to start; here two services
// compete on one bus.
class MprisWithoutBus : public ::testing::TestWithParam<NoBusCase> {};

// Restores an environment variable as it was.
class SavedVariable
{
public:
    explicit SavedVariable(const char* n) : name(n)
    {
        // The text is copied, since the pointer from getenv may no longer be valid once the
        // variable is set again.
        if (const char* v = std::getenv(n))
            value = v;
    }
    ~SavedVariable()
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the string literals used
    // below do.
    const char* name;
    // Empty when the variable was not set at all, which the destructor restores by unsetting it
    // and not by setting an empty text.
    std::optional<std::string> value;
};

TEST_P(MprisWithoutBus, StartFailsQuietlyAndTheServiceStaysHarmless)
{
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    // Taken once the bus is up and before the test changes anything. Being destroyed in reverse
    // order, they put the variables back after both services are gone and before the bus is.
    SavedVariable address("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
    vmtest::TempDir emptyRuntime; // where sd-bus looks for a user bus when no address is given
    setenv("XDG_RUNTIME_DIR", emptyRuntime.dir().getFullPathName().toRawUTF8(), 1);
    FakeControls first;
    MprisService holder(first, {});
    // Takes the bus name first. The case "nameTaken" relies on this alone, as its prepare does
    // nothing.
    ASSERT_TRUE(holder.start());
    GetParam().prepare();

    FakeControls controls;
    MprisService service(controls, {});
    // Starts as true, so the check below passes only if start was run and returned false.
    bool started = true;
    EXPECT_EQ(vmtest::captureStderr([&] { started = service.start(); }), "");
    EXPECT_FALSE(started);
    EXPECT_FALSE(service.isRunning());
    // A caller need not know that the start failed: pushing a state or a seek afterwards must do
    // no harm.
    service.update(playingSong());
    service.seeked(0);

    // The player that holds the name is not disturbed.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // playerctl is a program of its own and inherits the environment, so the address was set again
    // just above; three of the cases had removed or spoiled it.
    holder.update(playingSong());
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Playing"; }, 5000));
}

// The first case reaches the bus and is refused the name. The others do not get that far: without
// an address, with one where nothing listens, and with text that cannot be parsed as one.
INSTANTIATE_TEST_SUITE_P(Table, MprisWithoutBus, ::testing::Values(
    NoBusCase { "nameTaken", [] {} },
    NoBusCase { "noAddress", [] { unsetenv("DBUS_SESSION_BUS_ADDRESS"); } },
    NoBusCase { "deadAddress", [] { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); } },
    NoBusCase { "garbledAddress", [] { setenv("DBUS_SESSION_BUS_ADDRESS", "this is no address", 1); } }),
    [](const auto& info) { return std::string(info.param.name); });
}
