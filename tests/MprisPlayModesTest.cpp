/*
 * Checks both modes in both directions over a private session bus. Writes made by clients must
 * arrive at the fake controls as recorded text, and states given to the service must come back to
 * clients as property values. The service has to be started before show is called, and show also
 * creates the client proxy that the later reads go through. Since the fake controls only record, a
 * written mode does not change what clients read until the test pushes a new state itself.
 */
#include "MprisFixture.h"

// Shuffle and LoopStatus, as the desktop reads and writes them.
using namespace mprisfixture;

namespace
{
// LoopStatus takes the three names MPRIS gives it, exactly; any other is refused with an
// error and reaches no one. Each write is followed by Stop, which always comes through.
struct LoopWriteCase
{
    const char* name;
    const char* written;
    // The expected record in the form callsAfter joins it, with " | " between calls. A lone "stop"
    // marks a row whose write must be refused.
    const char* calls;
};

void PrintTo(const LoopWriteCase& c, std::ostream* os) { *os << c.name; }

class MprisLoopStatusWrite : public MprisServiceTest, public ::testing::WithParamInterface<LoopWriteCase> {};

TEST_P(MprisLoopStatusWrite, TakesOnlyTheThreeNames)
{
    const auto& c = GetParam();
    ASSERT_TRUE(service.start());
    show(playingSong());

    juce::String out;
    const int status = vmtest::runCommand({ "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                            "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Set",
                                            "string:org.mpris.MediaPlayer2.Player", "string:LoopStatus",
                                            juce::String("variant:string:") + c.written }, &out, 20000);
    const bool taken = juce::String(c.calls) != "stop";
    // With --print-reply, dbus-send waits for the answer and exits with a status other than 0 when
    // that answer is an error.
    EXPECT_EQ(status == 0, taken) << out;
    if (! taken)
        EXPECT_TRUE(out.contains("org.freedesktop.DBus.Error.InvalidArgs")) << out;
    EXPECT_EQ(vmtest::runCommand({ "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                   "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Stop" }), 0);
    // The number of calls to wait for is read from the expected text: "setLoopStatus none | stop"
    // splits into 2 parts, "stop" into 1. The comparison itself uses the whole text, so order
    // matters too.
    EXPECT_EQ(callsAfter(juce::StringArray::fromTokens(c.calls, "|", "").size()), c.calls);
}

// The match is by exact spelling: "track" in lower case and "Playlist " with a blank after it are
// refused, not corrected.
INSTANTIATE_TEST_SUITE_P(Table, MprisLoopStatusWrite, ::testing::Values(
    LoopWriteCase { "none", "None", "setLoopStatus none | stop" },
    LoopWriteCase { "track", "Track", "setLoopStatus track | stop" },
    LoopWriteCase { "playlist", "Playlist", "setLoopStatus playlist | stop" },
    LoopWriteCase { "otherCase", "track", "stop" },
    LoopWriteCase { "blankAfter", "Playlist ", "stop" },
    LoopWriteCase { "empty", "", "stop" },
    LoopWriteCase { "unknown", "Shuffle", "stop" }),
    [](const auto& info) { return std::string(info.param.name); });

//==== From the player to the desktop =============================================
// Both are read as the player last pushed them, and both are writable.
TEST_F(MprisServiceTest, ShuffleAndLoopStatusReadAsThePlayerPushedThem)
{
    ASSERT_TRUE(service.start());
    auto state = playingSong();
    show(state);
    EXPECT_EQ(vmtest::playerctl({ "shuffle" }), "Off");
    EXPECT_EQ(vmtest::playerctl({ "loop" }), "None");

    // The rows build on one another, starting from shuffle off and loop none. The first changes
    // shuffle alone, the second the loop alone, the third both, and the last the loop alone, back
    // to the start.
    const struct
    {
        bool shuffle;
        LoopStatus loop;
        const char* shuffleText;
        const char* loopName;
    } cases[] = {
        { true, LoopStatus::none, "On", "None" },
        { true, LoopStatus::track, "On", "Track" },
        { false, LoopStatus::playlist, "Off", "Playlist" },
        { false, LoopStatus::none, "Off", "None" },
    };
    // Reads through the client that show created, so show has to come before its first use.
    const auto player = [this](const char* name) { return client->getProperty(name).onInterface("org.mpris.MediaPlayer2.Player"); };
    for (auto& c : cases)
    {
        state.shuffle = c.shuffle;
        state.loopStatus = c.loop;
        service.update(state);
        // Calling show again would not do: it waits for the song's address, which stays the same
        // here. The two modes are polled until both match, and only then is playerctl asked.
        EXPECT_TRUE(vmtest::pumpUntil([&] {
            return player("Shuffle").get<bool>() == c.shuffle && player("LoopStatus").get<std::string>() == c.loopName;
        }, 5000)) << c.loopName;
        EXPECT_EQ(vmtest::playerctl({ "shuffle" }), c.shuffleText);
        EXPECT_EQ(vmtest::playerctl({ "loop" }), c.loopName);
    }

    juce::String xml;
    ASSERT_EQ(vmtest::runCommand({ "dbus-send", "--session", "--print-reply=literal", "--dest=org.mpris.MediaPlayer2.vellomarch",
                                   "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Introspectable.Introspect" }, &xml), 0);
    // The tag is left open at the end, so the check does not depend on what follows the access
    // attribute.
    EXPECT_TRUE(xml.contains("<property name=\"Shuffle\" type=\"b\" access=\"readwrite\"")) << xml;
    EXPECT_TRUE(xml.contains("<property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"")) << xml;
}

// A write is only handed on: what clients read is what the player then pushes.
TEST_F(MprisServiceTest, AWrittenModeIsReadOnlyOnceThePlayerTookIt)
{
    ASSERT_TRUE(service.start());
    show(playingSong());
    client->setProperty("Shuffle").onInterface("org.mpris.MediaPlayer2.Player").toValue(true);
    EXPECT_EQ(callsAfter(1), "setShuffle on");
    // The write has reached the controls by now, but no new state was pushed, so clients still
    // read the old value.
    EXPECT_FALSE(client->getProperty("Shuffle").onInterface("org.mpris.MediaPlayer2.Player").get<bool>());
    auto took = playingSong();
    took.shuffle = true;
    service.update(took);
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        return client->getProperty("Shuffle").onInterface("org.mpris.MediaPlayer2.Player").get<bool>();
    }, 5000));
}
}
