/*
 * Starts a player process on a private X server and drives it by running command-line tools
 * against that display. The DISPLAY variable ties the parts together: the display sets it before
 * the player starts, and the player and each tool inherit it. Window ids found by a title search
 * are then passed to the input, geometry and screenshot calls. Waiting is polling: a check is
 * repeated through pumpUntil() until it holds or the limit passes.
 */
#include "AppProcess.h"
#include "TestSupport.h"

#include <cstdlib>
#include <unistd.h>

namespace vmtest
{
PrivateDisplay::PrivateDisplay()
{
    previous = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    // The search starts at a random number from 150 to 349 and climbs to 999 at most, so tests
    // started together seldom try the same one first.
    for (int n = 150 + juce::Random::getSystemRandom().nextInt(200); n < 1000 && ! started; ++n)
    {
        if (juce::File("/tmp/.X" + juce::String(n) + "-lock").exists())
            continue;
        const auto display = ":" + juce::String(n);
        if (! server.start({ "Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                             "+extension", "GLX" }, 0))
            return;
        // Set before the probe below, since xdpyinfo is given no display and finds the server
        // through this variable.
        setenv("DISPLAY", display.toRawUTF8(), 1);
        number = n;
        // Up when it answers; gone when another test took the number first.
        started = pumpUntil([this] {
            return ! server.isRunning() || runCommand({ "xdpyinfo" }, nullptr, 5000) == 0;
        }, 10000) && server.isRunning();
    }
    // Windows register their close protocol only when the window manager's atoms exist.
    if (started)
        runCommand({ VM_XTOOL_PATH, "atoms" }, nullptr, 5000);
}

PrivateDisplay::~PrivateDisplay()
{
    // Only a server still running is known to own the lock and socket of this number. One that
    // lost the number to another test has exited, and the files are then that test's.
    if (server.isRunning())
    {
        server.kill();
        server.waitForProcessToFinish(5000);
        // Killed outright, the server leaves its lock and socket behind.
        // (unlink, not File::deleteFile, which takes a socket for a folder.)
        ::unlink(("/tmp/.X" + juce::String(number) + "-lock").toRawUTF8());
        ::unlink(("/tmp/.X11-unix/X" + juce::String(number)).toRawUTF8());
    }
    setenv("DISPLAY", previous.toRawUTF8(), 1);
}

// The player is ended here, before the members are destroyed, so it does not lose its X server
// while running.
AppProcess::~AppProcess()
{
    if (started && process.isRunning())
    {
        process.kill();
        process.waitForProcessToFinish(5000);
    }
}

bool AppProcess::start(const juce::StringArray& args, const juce::String& binary)
{
    // Made at the first start and kept, so a later start on the same object uses the same display.
    if (display == nullptr)
        display = std::make_unique<PrivateDisplay>();
    if (! display->ok())
        return false;
    juce::StringArray command { binary };
    command.addArray(args);
    started = process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    return started;
}

juce::String AppProcess::waitForFirstWindow(int limitMs)
{
    juce::String window;
    pumpUntil([&] {
        Geometry g;
        // Searched anew in each round, because a replacement window has another id and the old one
        // would never reach the expected size.
        window = waitForWindow("^Vellomarch$", 2000);
        return window.isNotEmpty() && geometry(window, g) && g.width == 800 && g.height == 600;
    }, limitMs);
    return window;
}

juce::String AppProcess::waitForWindow(const juce::String& titleRegex, int limitMs)
{
    juce::String found;
    pumpUntil([&] {
        juce::String out;
        runCommand({ "xdotool", "search", "--onlyvisible", "--name", titleRegex }, &out, 5000);
        // Output mixes window ids with X errors about windows that vanished mid-search, and
        // JUCE briefly shows small helper windows: take the largest visible match.
        int largest = 0;
        for (auto& line : juce::StringArray::fromLines(out))
        {
            // Only a line made of digits alone is taken as an id. Of two matches of 800x600 and
            // 300x200, the areas 480000 and 60000 decide for the first; a window exactly 128 wide
            // or high is passed over.
            const auto id = line.trim();
            Geometry g;
            // Skip JUCE's small helper windows.
            if (id.isNotEmpty() && id.containsOnly("0123456789") && geometry(id, g) && g.width > 128
                && g.height > 128 && g.width * g.height > largest)
            {
                largest = g.width * g.height;
                found = id;
            }
        }
        // A short pause keeps the loop from starting one search process straight after another.
        if (found.isEmpty())
            juce::Thread::sleep(50);
        return found.isNotEmpty();
    }, limitMs);
    return found;
}

juce::String AppProcess::windowTitle(const juce::String& windowId)
{
    juce::String out;
    runCommand({ "xdotool", "getwindowname", windowId }, &out, 5000);
    return out.trimEnd();
}

bool AppProcess::geometry(const juce::String& windowId, Geometry& result)
{
    juce::String out;
    // On failure the caller's Geometry is left as it was.
    if (runCommand({ "xdotool", "getwindowgeometry", "--shell", windowId }, &out, 5000) != 0)
        return false;
    for (auto& line : juce::StringArray::fromLines(out))
    {
        const auto key = line.upToFirstOccurrenceOf("=", false, false);
        const int value = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
        if (key == "X") result.x = value;
        else if (key == "Y") result.y = value;
        else if (key == "WIDTH") result.width = value;
        else if (key == "HEIGHT") result.height = value;
    }
    // With a fresh Geometry the width is still 0 if no WIDTH line came, so such output counts as a
    // failure.
    return result.width > 0;
}

bool AppProcess::click(const juce::String& windowId, int x, int y, int button)
{
    return runCommand({ "xdotool", "mousemove", "--window", windowId, juce::String(x), juce::String(y),
                        "click", juce::String(button) }, nullptr, 5000) == 0;
}

bool AppProcess::doubleClick(const juce::String& windowId, int x, int y)
{
    return runCommand({ "xdotool", "mousemove", "--window", windowId, juce::String(x), juce::String(y),
                        "click", "--repeat", "2", "--delay", "80", "1" }, nullptr, 5000) == 0;
}

bool AppProcess::pressKey(const juce::String& windowId, const juce::String& key)
{
    // Each key goes down and up again, and every modifier is let go after it: a key left
    // down would repeat into whatever comes next.
    const bool sent = runCommand({ "xdotool", "windowfocus", windowId }, nullptr, 5000) == 0
                      && runCommand({ "xdotool", "key", "--delay", "40", key }, nullptr, 5000) == 0;
    // Sent even when the key press failed, and its own outcome does not change the result.
    runCommand({ "xdotool", "keyup", "ctrl", "shift", "alt" }, nullptr, 5000);
    return sent;
}

bool AppProcess::typeText(const juce::String& windowId, const juce::String& text)
{
    const bool sent = runCommand({ "xdotool", "windowfocus", windowId }, nullptr, 5000) == 0
                      && runCommand({ "xdotool", "type", "--delay", "40", text }, nullptr, 10000) == 0;
    runCommand({ "xdotool", "keyup", "ctrl", "shift", "alt" }, nullptr, 5000);
    return sent;
}

bool AppProcess::resize(const juce::String& windowId, int width, int height)
{
    return runCommand({ "xdotool", "windowsize", windowId, juce::String(width), juce::String(height) }, nullptr,
                      5000) == 0;
}

juce::Image AppProcess::screenshot()
{
    TempDir temp;
    const auto file = temp.file("shot.png");
    if (runCommand({ "import", "-window", "root", file.getFullPathName() }, nullptr, 30000) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom(file);
}

juce::Image AppProcess::windowShot(const juce::String& windowId)
{
    Geometry g;
    auto shot = screenshot();
    if (! shot.isValid() || ! geometry(windowId, g))
        return {};
    // The screenshot starts at the root window's origin, so the window's screen position serves
    // directly as the clip. The copy holds just these pixels; the clipped image alone would be a
    // view that keeps the whole screenshot in memory.
    return shot.getClippedImage({ g.x, g.y, g.width, g.height }).createCopy();
}

bool AppProcess::waitUntilDrawn(const juce::String& windowId, int limitMs)
{
    return pumpUntil([&] {
        const auto shot = windowShot(windowId);
        // One pixel is compared exactly, alpha included. Its x of 163 lies left of 172, where
        // rowsWithText() begins to look for text.
        return shot.isValid() && shot.getPixelAt(163, 300).getARGB() == 0xFFEAE2D4u;
    }, limitMs);
}

bool AppProcess::requestClose(const juce::String& windowId)
{
    return runCommand({ VM_XTOOL_PATH, "close", windowId }, nullptr, 5000) == 0;
}

bool AppProcess::dismiss(const juce::String& alertId, int limitMs)
{
    Geometry g;
    // The alert counts as gone once geometry() fails for its id.
    return requestClose(alertId) && pumpUntil([&] { return ! geometry(alertId, g); }, limitMs);
}

bool AppProcess::waitForExit(int limitMs, int& exitCode)
{
    // On a timeout exitCode is not touched.
    if (! process.waitForProcessToFinish(limitMs))
        return false;
    exitCode = (int) process.getExitCode();
    return true;
}

bool AppProcess::isRunning() { return process.isRunning(); }

// Blocks until the player has ended, so call it after the exit and not to peek at a running one.
juce::String AppProcess::readOutput() { return process.readAllProcessOutput(); }

// Counts the changes from a line without dark pixels to one with them, going down the table. Dark
// lines at y 140 to 150 and 160 to 170 give 2, however many pixels each holds.
int rowsWithText(const juce::Image& shot)
{
    int rows = 0;
    bool inRow = false;
    for (int y = 132; y < 590; ++y)
    {
        bool dark = false;
        for (int x = 172; x < 790 && ! dark; ++x)
        {
            const auto c = shot.getPixelAt(x, y);
            // Dark and nearly grey: (40, 40, 40) passes, while (20, 20, 90) fails because red and
            // blue are 70 apart.
            dark = c.getRed() < 110 && c.getGreen() < 110 && c.getBlue() < 110 && std::abs(c.getRed() - c.getBlue()) < 30;
        }
        if (dark && ! inRow)
            ++rows;
        inRow = dark;
    }
    return rows;
}
}
