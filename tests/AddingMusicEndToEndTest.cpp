#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Music added as people add it, to the real binary: files dragged from a file manager (a small
// X client speaks XDND as one does), the desktop's "Open with" (one argument per file, spaces
// and all), and a second launch while the player runs.
namespace
{
using vmtest::AudioKind;

juce::File settingsFile()
{
    return vmtest::testHome().getChildFile(".Vellomarch");
}

juce::StringArray stored(const char* tag)
{
    juce::StringArray paths;
    if (auto root = juce::parseXML(settingsFile()))
        for (auto* child : root->getChildIterator())
            if (child->getTagName() == tag)
                paths.add(child->getStringAttribute("path"));
    return paths;
}

juce::String uriOf(const juce::String& path)
{
    return "file://" + juce::URL::addEscapeChars(path, false);
}

juce::String pathOfUrl(const juce::String& url)
{
    return juce::URL::removeEscapeChars(url.fromFirstOccurrenceOf("file://", false, false));
}

// Drags the files from "the file manager" onto the window at (x, y) and drops them; what the
// X client printed.
juce::String drop(const juce::String& window, int x, int y, const juce::StringArray& paths, int holdMs = 0)
{
    juce::StringArray command { VM_XTOOL_PATH, "drop", window, juce::String(x), juce::String(y), juce::String(holdMs) };
    for (auto& path : paths)
        command.add(uriOf(path));
    juce::String out;
    vmtest::runCommand(command, &out, 30000);
    return out;
}

juce::String song(const vmtest::TempDir& temp, const juce::String& relativePath, double seconds = 30.0)
{
    const auto file = temp.file(relativePath);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(vmtest::writeAudioFile(file, AudioKind::wav, 8000.0, 1, (juce::int64) (seconds * 8000.0)));
    return file.getFullPathName();
}

::testing::AssertionResult closeAndWait(vmtest::AppProcess& app, const juce::String& window)
{
    int exitCode = -1;
    if (app.requestClose(window) && app.waitForExit(30000, exitCode) && exitCode == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit code " << exitCode << ", the player said:\n" << app.readOutput();
}

// Where the lists are, in the window's coordinates.
constexpr int tableX = 450, tableY = 300, sourcesX = 80, sourcesY = 300;

struct AddingMusicEndToEnd : public ::testing::Test
{
    void SetUp() override
    {
        vmtest::writeAsoundrcNull();
        settingsFile().deleteFile();
    }
    vmtest::TempDir temp;
};

TEST_F(AddingMusicEndToEnd, SongsDroppedOnTheTableAndAFolderOnTheListAreShownKeptAndPlay)
{
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    // Long: the test's ALSA device takes the sound as fast as it comes.
    const auto first = song(temp, "My Music/Two words.wav", 1200.0);
    const auto second = song(temp, juce::String::fromUTF8("My Music/Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.wav"));
    song(temp, "Some Album/01 one.wav");
    const auto album = temp.file("Some Album").getFullPathName();

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow();
    ASSERT_TRUE(window.isNotEmpty());
    ASSERT_TRUE(app.waitUntilDrawn(window));

    EXPECT_EQ(drop(window, tableX, tableY, { first, second }), "status 1\nfinished 1\n");
    EXPECT_EQ(drop(window, sourcesX, sourcesY, { album }), "status 1\nfinished 1\n");

    // Shown: the desktop's Play (taken once there are rows) plays the first one.
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        vmtest::playerctl({ "play" });
        return vmtest::playerctl({ "status" }) == "Playing";
    }, 20000));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return pathOfUrl(vmtest::playerctl({ "metadata", "xesam:url" })) == first; }, 10000))
        << vmtest::playerctl({ "metadata" });
    EXPECT_TRUE(app.waitForWindow("^Song Error$", 500).isEmpty());

    // A file that is not a song gets the usual alert.
    const auto notes = temp.file("notes.txt");
    notes.replaceWithText("not a song");
    drop(window, tableX, tableY, { notes.getFullPathName() });
    const auto alert = app.waitForWindow("^Song Error$", 20000);
    ASSERT_TRUE(alert.isNotEmpty());
    ASSERT_TRUE(app.dismiss(alert));

    ASSERT_TRUE(closeAndWait(app, window));
    EXPECT_EQ(stored("Sandbox"), juce::StringArray(first, second));
    EXPECT_EQ(stored("Folder"), juce::StringArray(album));
}

// The drag says where it will land before the drop: a frame around the list that takes it,
// none where it would not be taken (folders over the song table).
TEST_F(AddingMusicEndToEnd, ADragShowsWhereItWillBeTakenOnScreen)
{
    const auto one = song(temp, "one.wav");
    const auto folder = temp.file("Folder").getFullPathName();
    temp.file("Folder").createDirectory();

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow();
    ASSERT_TRUE(app.waitUntilDrawn(window));

    // The table's left edge and the list's, halfway down.
    const auto edges = [&] {
        const auto shot = app.windowShot(window);
        return std::make_pair(shot.getPixelAt(169, tableY), shot.getPixelAt(9, sourcesY));
    };
    const auto idle = edges();

    // While a drag is held over a spot, the window is looked at.
    const auto whileHeld = [&](int x, int y, const juce::String& path) {
        juce::ChildProcess dragger;
        dragger.start(juce::StringArray { VM_XTOOL_PATH, "drop", window, juce::String(x), juce::String(y), "3000",
                                          uriOf(path) });
        vmtest::pumpFor(1500);
        const auto seen = edges();
        dragger.waitForProcessToFinish(20000);
        return seen;
    };

    const auto songOverTable = whileHeld(tableX, tableY, one);
    EXPECT_LT(songOverTable.first.getBrightness(), idle.first.getBrightness() - 0.1f) << "the table is framed";

    const auto folderOverTable = whileHeld(tableX, tableY, folder);
    EXPECT_EQ(folderOverTable.first, idle.first) << "a folder is not taken by the table";

    const auto folderOverList = whileHeld(sourcesX, sourcesY, folder);
    EXPECT_LT(folderOverList.second.getBrightness(), idle.second.getBrightness() - 0.1f) << "the list is framed";

    // After the drops, the frames are gone.
    const auto after = edges();
    EXPECT_EQ(after.first, idle.first);
    EXPECT_EQ(after.second, idle.second);
    ASSERT_TRUE(closeAndWait(app, window));
}

// The desktop entry's %F: each file one argument, spaces and all.
TEST_F(AddingMusicEndToEnd, AFileUnderAFolderWithSpacesOpensFromTheCommandLine)
{
    const auto path = song(temp, "My Music/Two words here.wav");
    vmtest::AppProcess app;
    ASSERT_TRUE(app.start({ path }));
    const auto window = app.waitForWindow();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    EXPECT_TRUE(app.waitForWindow("^Song Error$", 2000).isEmpty());
    ASSERT_TRUE(closeAndWait(app, window));
    EXPECT_EQ(stored("Sandbox"), juce::StringArray(path));
}

TEST_F(AddingMusicEndToEnd, ASecondLaunchHandsItsFilesToTheRunningPlayerAndLeaves)
{
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    const auto kept = song(temp, "kept.wav");
    // Long: the test's ALSA device takes the sound as fast as it comes.
    const auto opened = song(temp, "Open With/opened song.wav", 1200.0);

    vmtest::AppProcess first;
    ASSERT_TRUE(first.start({ kept }));
    const auto window = first.waitForWindow();
    ASSERT_TRUE(first.waitUntilDrawn(window));
    ASSERT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000));
    {
        vmtest::AppProcess second;
        ASSERT_TRUE(second.start({ opened }));
        int exitCode = -1;
        ASSERT_TRUE(second.waitForExit(30000, exitCode));
        EXPECT_EQ(exitCode, 0);
    }

    // The first player has it, and plays it, being stopped.
    ASSERT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Playing"; }, 20000));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return pathOfUrl(vmtest::playerctl({ "metadata", "xesam:url" })) == opened; }, 10000))
        << vmtest::playerctl({ "metadata" });
    ASSERT_TRUE(closeAndWait(first, window));
    EXPECT_EQ(stored("Sandbox"), juce::StringArray(kept, opened));
}

// Without a session bus the second player cannot hand over: it runs, but leaves the settings
// file to the first, which would otherwise lose what the second wrote, or the other way round.
TEST_F(AddingMusicEndToEnd, WithoutABusASecondPlayerDoesNotWriteOverTheFirstOnesLists)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", {});
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const auto a = song(temp, "a.wav"), b = song(temp, "b.wav");

    vmtest::AppProcess first;
    ASSERT_TRUE(first.start({ a }));
    const auto firstWindow = first.waitForWindow();
    ASSERT_TRUE(first.waitUntilDrawn(firstWindow));
    {
        vmtest::AppProcess second;
        ASSERT_TRUE(second.start({ b }));
        const auto secondWindow = second.waitForWindow();
        ASSERT_TRUE(second.waitUntilDrawn(secondWindow));
        ASSERT_TRUE(closeAndWait(second, secondWindow));
        EXPECT_TRUE(second.readOutput().contains("another player is using"));
    }
    EXPECT_FALSE(stored("Sandbox").contains(b));
    ASSERT_TRUE(closeAndWait(first, firstWindow));
    EXPECT_EQ(stored("Sandbox"), juce::StringArray(a));
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.toRawUTF8(), 1);
}
}
