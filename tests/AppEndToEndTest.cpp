#include "support/AppProcess.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// The real binary under the test display: it opens its window, and closes from the
// close protocol with exit code 0.
TEST(AppEndToEnd, OpensTheWindowAndClosesCleanly)
{
    vmtest::writeAsoundrcNull();
    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    vmtest::AppProcess::Geometry g;
    ASSERT_TRUE(app.geometry(window, g));
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 600);
    EXPECT_EQ(app.windowTitle(window), "Vellomarch");

    // The player's background shows below the song table's header, left of the table.
    juce::Image shot;
    vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && shot.getPixelAt(163, 300).getARGB() == 0xFFEAE2D4u;
    }, 60000);
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getWidth(), 800);
    EXPECT_EQ(shot.getPixelAt(163, 300).getARGB(), 0xFFEAE2D4u);
    EXPECT_EQ(shot.getPixelAt(400, 68).getARGB(), 0xFFEAE2D4u);

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);
}

// Each thread of the process: its name and its context switches so far (voluntary and not: a
// wake-up each, as a sleeping thread is switched to).
std::map<juce::String, long> switchesByThread(const juce::String& pid)
{
    std::map<juce::String, long> result;
    for (const auto& task : juce::File("/proc/" + pid + "/task").findChildFiles(juce::File::findDirectories, false))
    {
        long switches = 0;
        for (const auto& line : juce::StringArray::fromLines(task.getChildFile("status").loadFileAsString()))
            if (line.contains("ctxt_switches:"))
                switches += line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
        result[task.getChildFile("comm").loadFileAsString().trim() + " " + task.getFileName()] = switches;
    }
    return result;
}

// Shown and stopped, the player sleeps: no timer, poll, blinking caret or repaint wakes it
// while there is nothing to do, or a laptop left with it open drains its battery.
TEST(AppEndToEnd, SleepsWhileShownAndStopped)
{
    vmtest::writeAsoundrcNull();
    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    juce::String pid;
    ASSERT_EQ(vmtest::runCommand({ "xdotool", "getwindowpid", window }, &pid, 5000), 0);
    pid = pid.trim();
    ASSERT_TRUE(pid.containsOnly("0123456789") && pid.isNotEmpty()) << pid;

    // What the start leaves to do (the output opening, the last looks after the first paint)
    // is over in well under this.
    juce::Thread::sleep(2000);
    const auto before = switchesByThread(pid);
    constexpr int seconds = 4;
    juce::Thread::sleep(seconds * 1000);
    const auto after = switchesByThread(pid);

    long total = 0;
    juce::String perThread;
    for (const auto& [thread, switches] : after)
    {
        const auto it = before.find(thread);
        const long woken = switches - (it != before.end() ? it->second : 0);
        total += woken;
        if (woken > 0)
            perThread << thread << ": " << woken << "\n";
    }
    // At most five a second.
    EXPECT_LE(total, 5 * seconds) << perThread;

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
}

// A close sent the moment the window first shows must end the player like any other:
// a person may click the close button as soon as it appears.
TEST(AppEndToEnd, HonoursACloseSentAsTheWindowAppears)
{
    vmtest::writeAsoundrcNull();
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        vmtest::AppProcess app;
        ASSERT_TRUE(app.start());
        juce::String first;
        ASSERT_TRUE(vmtest::pumpUntil([&] {
            juce::String out;
            vmtest::runCommand({ "xdotool", "search", "--onlyvisible", "--name", "^Vellomarch$" }, &out, 5000);
            first = juce::StringArray::fromLines(out)[0].trim();
            return first.containsOnly("0123456789") && first.isNotEmpty();
        }, 60000)) << app.readOutput();
        ASSERT_TRUE(app.requestClose(first));
        int exitCode = -1;
        ASSERT_TRUE(app.waitForExit(30000, exitCode)) << "attempt " << attempt;
        EXPECT_EQ(exitCode, 0);
    }
}

// Started where no X display can be had, the player says so in one line and ends with 1
// instead of crashing, and writes no settings.
TEST(AppEndToEnd, WithoutADisplayItSaysSoAndEndsWithOne)
{
    // A display number nobody serves.
    int unserved = 90;
    while (juce::File("/tmp/.X11-unix/X" + juce::String(unserved)).exists())
        ++unserved;
    const juce::String settingsPath = vmtest::testHome().getChildFile(".Vellomarch").getFullPathName();
    const juce::StringArray environments[] = {
        { "-u", "DISPLAY" },
        { "DISPLAY=" },
        { "DISPLAY=:" + juce::String(unserved) },
    };
    vmtest::TempDir temp;
    for (auto& environment : environments)
    {
        juce::File(settingsPath).deleteFile();
        const auto errFile = temp.file("stderr");
        juce::StringArray command { "env" };
        command.addArray(environment);
        command.addArray({ "/bin/sh", "-c", "exec \"$1\" 2>\"$0\"", errFile.getFullPathName(), VM_BINARY_PATH });
        juce::String out;
        EXPECT_EQ(vmtest::runCommand(command, &out, 60000), 1) << environment.joinIntoString(" ");
        EXPECT_EQ(out, "");
        EXPECT_EQ(errFile.loadFileAsString(), "vellomarch: cannot open display\n") << environment.joinIntoString(" ");
        EXPECT_FALSE(juce::File(settingsPath).exists());
    }
}

// The picture the AppStream metadata shows (data/screenshot.png) is taken here, from the real
// window with a few songs in the Sandbox: it is refreshed whenever the window looks otherwise.
TEST(AppEndToEnd, TheMetadataScreenshotIsTheRealWindow)
{
    vmtest::writeAsoundrcNull();
    const auto settings = vmtest::testHome().getChildFile(".Vellomarch");
    settings.deleteFile();
    vmtest::TempDir temp;
    struct Song { const char* file; const char* title; const char* artist; const char* album; int track; int seconds; };
    const Song songs[] = {
        { "01.ogg", "Harbour Lights", "The Lantern Keepers", "Low Tide", 1, 221 },
        { "02.ogg", "Salt on the Window", "The Lantern Keepers", "Low Tide", 2, 187 },
        { "03.ogg", "Northbound", "Mira Castell", "Long Roads", 5, 254 },
        { "04.ogg", "Paper Boats", "Mira Castell", "Long Roads", 6, 199 },
        { "05.ogg", "Evening Bells", "Oskar Lind Quartet", "Blue Hours", 3, 312 },
    };
    juce::StringArray args;
    for (auto& song : songs)
    {
        const auto file = temp.file(song.file);
        // A second of sound whose last page claims the song's whole length: the length shown.
        ASSERT_TRUE(vmtest::writeOggVorbis(file, { std::string("TITLE=") + song.title, std::string("ARTIST=") + song.artist,
                                                   std::string("ALBUM=") + song.album,
                                                   "TRACKNUMBER=" + std::to_string(song.track) },
                                           44100, 2, 44100, 44100LL * song.seconds));
        args.add(file.getFullPathName());
    }

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start(args));
    const auto window = app.waitForWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    // Taken once the table shows every song and nothing changes any more.
    juce::Image shot, previous;
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        previous = shot;
        shot = app.windowShot(window);
        return vmtest::rowsWithText(shot) == (int) std::size(songs) && vmtest::samePixels(shot, previous);
    }, 60000)) << vmtest::rowsWithText(shot);
    EXPECT_EQ(shot.getWidth(), 800);
    EXPECT_EQ(shot.getHeight(), 600);

    const auto picture = juce::File(VM_SOURCE_DIR).getChildFile("data/screenshot.png");
    if (! vmtest::samePixels(juce::ImageFileFormat::loadFrom(picture), shot))
        ASSERT_TRUE(vmtest::writeImage(picture, shot));
    EXPECT_TRUE(vmtest::samePixels(juce::ImageFileFormat::loadFrom(picture), shot));

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);
    settings.deleteFile();
}
}
