#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/PlayerOnBus.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "audio/SongKind.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <cmath>

// The real binary used from the keyboard alone, and its window's size and place, as a user
// meets them: keys pressed and released with xdotool, the window looked at in screenshots,
// the state read from the desktop's controls (playerctl), the window title and the settings file.
namespace
{
const juce::Colour ring { 0xFF1F6FD0 };

// A point on the edge of each control's ring in an 800 x 600 window.
struct RingEdge { const char* control; int x, y; };
const RingEdge ringEdges[] = {
    { "play", 65, 33 },  { "stop", 70, 33 },     { "position", 246, 44 },
    { "volume", 632, 44 }, { "sources", 159, 300 }, { "loudness", 159, 581 }, { "filter", 300, 70 },
    { "shuffle", 608, 84 }, { "repeat", 690, 84 }, { "songs", 166, 300 },
};

juce::String ringedControls(const juce::Image& shot)
{
    juce::StringArray ringed;
    if (shot.isValid())
        for (auto& edge : ringEdges)
            if (shot.getPixelAt(edge.x, edge.y) == ring)
                ringed.add(edge.control);
    return ringed.joinIntoString(" ");
}

double number(const juce::String& text) { return text.trim().getDoubleValue(); }

juce::String titleFor(int n) { return "Artist " + juce::String(n) + ": Song " + juce::String(n) + " - Vellomarch"; }

class AppEndToEndKeys : public vmtest::PlayerOnBus
{
protected:
    bool waitForTitle(const juce::String& window, const juce::String& title)
    {
        return vmtest::pumpUntil([&] { return app.windowTitle(window) == title; }, 20000);
    }

    bool waitForRing(const juce::String& window, const juce::String& control)
    {
        return vmtest::pumpUntil([&] { return ringedControls(app.windowShot(window)) == control; }, 10000);
    }
};

// With no mouse at all: the song table has the focus as soon as the window has it, Return
// plays a row, Tab and Shift+Tab reach every control with the ring around it, Return presses
// the focused button, Up and Down move the focused volume, and Space still plays and pauses.
TEST_F(AppEndToEndKeys, EveryControlIsReachedAndUsedFromTheKeyboard)
{
    juce::StringArray songs;
    for (int n = 1; n <= 3; ++n)
    {
        const auto song = temp.file("0" + juce::String(n) + "-song.wav");
        ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, 44100 * 30, n - 1));
        ASSERT_TRUE(vmtest::addTagLibId3(song, { { "TIT2", "Song " + std::to_string(n) },
                                                 { "TPE1", "Artist " + std::to_string(n) } }, {}));
        songs.add(song.getFullPathName());
    }
    const auto window = startPlayer(songs);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000));

    ASSERT_TRUE(app.pressKey(window, "Down"));  // the first row
    EXPECT_TRUE(waitForRing(window, "songs")) << ringedControls(app.windowShot(window));
    ASSERT_TRUE(app.pressKey(window, "Return"));
    EXPECT_TRUE(waitForTitle(window, titleFor(1))) << app.windowTitle(window);
    ASSERT_TRUE(app.pressKey(window, "Down"));
    ASSERT_TRUE(app.pressKey(window, "Return"));
    EXPECT_TRUE(waitForTitle(window, titleFor(2))) << app.windowTitle(window);

    ASSERT_TRUE(app.pressKey(window, "Tab"));
    EXPECT_TRUE(waitForRing(window, "play"));
    ASSERT_TRUE(app.pressKey(window, "Return"));
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Paused"; }, 10000));
    ASSERT_TRUE(app.pressKey(window, "Tab"));
    EXPECT_TRUE(waitForRing(window, "stop"));
    ASSERT_TRUE(app.pressKey(window, "Return"));
    EXPECT_TRUE(waitForTitle(window, "Vellomarch"));

    ASSERT_TRUE(app.pressKey(window, "Tab"));
    EXPECT_TRUE(waitForRing(window, "position"));
    ASSERT_TRUE(app.pressKey(window, "Tab"));
    EXPECT_TRUE(waitForRing(window, "volume"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(app.pressKey(window, "Down"));
    EXPECT_TRUE(vmtest::pumpUntil([] { return std::abs(number(vmtest::playerctl({ "volume" })) - 0.95) < 1e-6; }, 10000))
        << vmtest::playerctl({ "volume" });

    const struct { const char* key; const char* control; } round[] = {
        { "Tab", "sources" }, { "Tab", "loudness" }, { "Tab", "filter" }, { "Tab", "shuffle" }, { "Tab", "repeat" },
        { "Tab", "songs" }, { "Tab", "play" }, { "shift+Tab", "songs" }, { "shift+Tab", "repeat" },
        { "shift+Tab", "shuffle" }, { "shift+Tab", "filter" }, { "shift+Tab", "loudness" }, { "shift+Tab", "sources" },
        { "shift+Tab", "volume" },
    };
    for (auto& step : round)
    {
        ASSERT_TRUE(app.pressKey(window, step.key));
        EXPECT_TRUE(waitForRing(window, step.control)) << step.key << " did not reach " << step.control << ": "
                                                       << ringedControls(app.windowShot(window));
    }

    // The player's own keys, with the volume focused: Space plays the chosen row.
    ASSERT_TRUE(app.pressKey(window, "space"));
    EXPECT_TRUE(waitForTitle(window, titleFor(2))) << app.windowTitle(window);

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);
    const auto stored = parseSettings(MainWindow::getSettingsFile().loadFileAsString());
    EXPECT_NEAR(stored.volume, 0.95, 1e-6);
}

// A song without tags: the window's title is its name alone, and the desktop is told of no
// artist (an empty table says what to do until the song is there).
TEST_F(AppEndToEndKeys, AnUntaggedSongShowsItsNameAloneAndNoArtist)
{
    const auto song = temp.file("Plain.wav");
    ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, 44100 * 30, 0));
    const auto window = startPlayer({ song.getFullPathName() });
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000));
    vmtest::playerctl({ "play" });
    EXPECT_TRUE(waitForTitle(window, "Plain - Vellomarch")) << app.windowTitle(window);
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "metadata", "title" }) == "Plain"; }, 10000));
    const auto metadata = vmtest::playerctl({ "metadata" });
    EXPECT_TRUE(metadata.contains("xesam:title")) << metadata;
    EXPECT_FALSE(metadata.contains("xesam:artist")) << metadata;
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    EXPECT_TRUE(app.waitForExit(30000, exitCode));
}

// A desktop asking the running player what it opens hears the types of its menu entry: the
// format table's.
TEST_F(AppEndToEndKeys, TheDesktopHearsTheTypesOfEverySongTheMenuEntryOffers)
{
    const auto window = startPlayer();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    juce::String reply;
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        reply.clear();
        vmtest::runCommand({ "dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vellomarch",
                             "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                             "string:org.mpris.MediaPlayer2", "string:SupportedMimeTypes" }, &reply, 5000);
        return reply.contains("string \"");
    }, 20000)) << reply;
    juce::StringArray heard;
    for (const auto& line : juce::StringArray::fromLines(reply))
        if (line.trim().startsWith("string \""))
            heard.add(line.fromFirstOccurrenceOf("\"", false, false).upToLastOccurrenceOf("\"", false, false));
    EXPECT_EQ(heard.joinIntoString(";"), songMimeTypes().joinIntoString(";"));
    EXPECT_TRUE(heard.contains("audio/x-opus+ogg") && heard.contains("audio/mp4")) << heard.joinIntoString(";");
    close(window);
}

//==== The window's size and place ================================================
class AppEndToEndWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow::getSettingsFile().deleteFile();
        vmtest::writeAsoundrcNull();
    }

    // The tests after these find the window at its first size and place.
    void TearDown() override { MainWindow::getSettingsFile().deleteFile(); }

    // Starts the player, waits for its window, and gives the window's id.
    juce::String start(vmtest::AppProcess& app)
    {
        EXPECT_TRUE(app.start());
        const auto window = app.waitForWindow("^Vellomarch$", 120000);
        EXPECT_TRUE(window.isNotEmpty()) << app.readOutput();
        EXPECT_TRUE(app.waitUntilDrawn(window));
        return window;
    }

    static void close(vmtest::AppProcess& app, const juce::String& window)
    {
        ASSERT_TRUE(app.requestClose(window));
        int exitCode = -1;
        ASSERT_TRUE(app.waitForExit(30000, exitCode));
        EXPECT_EQ(exitCode, 0);
    }

    static bool waitForGeometry(vmtest::AppProcess& app, const juce::String& window, juce::Rectangle<int> wanted)
    {
        return vmtest::pumpUntil([&] {
            vmtest::AppProcess::Geometry g;
            return app.geometry(window, g) && juce::Rectangle<int>(g.x, g.y, g.width, g.height) == wanted;
        }, 20000);
    }

    static juce::Rectangle<int> geometryOf(vmtest::AppProcess& app, const juce::String& window)
    {
        vmtest::AppProcess::Geometry g;
        app.geometry(window, g);
        return { g.x, g.y, g.width, g.height };
    }
};

// Moved and resized, closed, started again: the window comes back where it was, as large.
TEST_F(AppEndToEndWindow, SizeAndPlaceAreKeptFromOneRunToTheNext)
{
    {
        vmtest::AppProcess app;
        const auto window = start(app);
        ASSERT_TRUE(window.isNotEmpty());
        EXPECT_EQ(geometryOf(app, window).getWidth(), 800);
        ASSERT_EQ(vmtest::runCommand({ "xdotool", "windowmove", window, "140", "90" }, nullptr, 5000), 0);
        ASSERT_TRUE(app.resize(window, 900, 700));
        EXPECT_TRUE(waitForGeometry(app, window, { 140, 90, 900, 700 })) << geometryOf(app, window).toString();
        close(app, window);
    }
    const auto stored = parseSettings(MainWindow::getSettingsFile().loadFileAsString());
    ASSERT_TRUE(stored.window.has_value()) << MainWindow::getSettingsFile().loadFileAsString();
    EXPECT_EQ(*stored.window, juce::Rectangle<int>(140, 90, 900, 700));

    vmtest::AppProcess again;
    const auto window = start(again);
    ASSERT_TRUE(window.isNotEmpty());
    EXPECT_TRUE(waitForGeometry(again, window, { 140, 90, 900, 700 })) << geometryOf(again, window).toString();
    close(again, window);
}

// Shrunk far below its minimum (there is no window manager on the test display to refuse it),
// the window comes back to the minimum, with the position slider and the volume still there;
// the minimum is also told to window managers.
TEST_F(AppEndToEndWindow, CannotBeShrunkUntilTheSliderAndVolumeDisappear)
{
    vmtest::AppProcess app;
    const auto window = start(app);
    ASSERT_TRUE(window.isNotEmpty());
    // The hints are set just after the window is mapped.
    juce::String hints;
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        hints.clear();
        vmtest::runCommand({ "xprop", "-id", window, "WM_NORMAL_HINTS" }, &hints, 5000);
        return hints.contains("program specified minimum size: 600 by 320");
    }, 20000)) << hints;

    ASSERT_TRUE(app.resize(window, 300, 200));
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        const auto g = geometryOf(app, window);
        return g.getWidth() == 600 && g.getHeight() == 320;
    }, 20000)) << geometryOf(app, window).toString();

    // At 600 px the slider runs from x 248 to 428 and the volume's bar from 434 to 528.
    juce::Image shot;
    vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && shot.getWidth() == 600 && shot.getPixelAt(481, 44).getARGB() == 0xFF008000u;
    }, 20000);
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getPixelAt(481, 44).getARGB(), 0xFF008000u) << "the volume's bar is not drawn";
    int sliderPixels = 0;  // the slider's track and thumb, anything not the window's background
    for (int x = 250; x < 426; ++x)
        sliderPixels += shot.getPixelAt(x, 44).getARGB() != 0xFFEAE2D4u ? 1 : 0;
    EXPECT_GT(sliderPixels, 120) << "the position slider is not drawn";
    close(app, window);
}

// A window stored where no screen is (a monitor since unplugged) comes back onto the screen,
// as large as it was.
TEST_F(AppEndToEndWindow, AWindowStoredOffEveryScreenComesBackOnIt)
{
    ASSERT_TRUE(MainWindow::getSettingsFile().replaceWithText(
        "<Vellomarch><Window x=\"3000\" y=\"2500\" width=\"700\" height=\"500\"/></Vellomarch>"));
    vmtest::AppProcess app;
    const auto window = start(app);
    ASSERT_TRUE(window.isNotEmpty());
    // The test display is 1280 x 1024: moved the least to lie wholly on it.
    EXPECT_TRUE(waitForGeometry(app, window, { 580, 524, 700, 500 })) << geometryOf(app, window).toString();
    close(app, window);
}

// The first start: an empty table says what to do, in its middle, in grey.
TEST_F(AppEndToEndWindow, AnEmptyTableSaysWhatToDo)
{
    vmtest::AppProcess app;
    const auto window = start(app);
    ASSERT_TRUE(window.isNotEmpty());
    // Ink within the table's rows around its middle (the table spans x 168-792, its rows y
    // 130-593), none of it darker than the hint's grey.
    struct Ink { int pixels = 0, darkest = 255; };
    const auto inkOf = [](const juce::Image& shot) {
        Ink ink;
        for (int y = 300; y < 390; ++y)
            for (int x = 200; x < 760; ++x)
                if (const auto c = shot.getPixelAt(x, y); c.getARGB() != 0xFFFFFFFFu)
                {
                    ++ink.pixels;
                    ink.darkest = juce::jmin(ink.darkest, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
                }
        return ink;
    };
    juce::Image shot;
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && inkOf(shot).pixels > 200;
    }, 20000));
    EXPECT_EQ(inkOf(shot).darkest, 0x76) << "the hint is grey";
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && shot.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile("empty-table.png"), shot);
    close(app, window);
}
}
