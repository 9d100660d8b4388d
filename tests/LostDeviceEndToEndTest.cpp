#include "support/AppProcess.h"
#include "support/PlaybackTestSupport.h"
#include "support/PulseSink.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

// The real binary loses its sound device while it plays: the PulseAudio server it plays
// through dies and comes back, as it does when a desktop's sound server restarts.
namespace
{
const juce::Point<int> playButton { 33, 33 };
const juce::Point<int> stopButton { 96, 33 };

// One alert says so; the window shows playback stopped and Stop does nothing more; once the
// server is back, Play plays the song again from its start, without a restart.
TEST(LostDeviceEndToEnd, OneAlertThenStopAndPlayWorkThroughPulseAudio)
{
    MainWindow::getSettingsFile().deleteFile();
    vmtest::TempDir temp;
    vmtest::PulseSink sink;
    ASSERT_TRUE(sink.ready);
    vmtest::PulseSink::writeAsoundrc();
    const auto song = temp.file("01-long.wav");
    ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, 44100 * 30, 0));
    const auto expected = vmtest::decodeWithOtherProgram(song);

    vmtest::AppProcess app;
    const auto leakOptions = juce::SystemStats::getEnvironmentVariable("LSAN_OPTIONS", {});
    setenv("LSAN_OPTIONS", (leakOptions + ":print_suppressions=0").toRawUTF8(), 1);
    ASSERT_TRUE(app.start({ song.getFullPathName() }));
    const auto window = app.waitForWindow("^Vellomarch$", 120000);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    auto waitForTitle = [&](bool playing) {
        return vmtest::pumpUntil([&] {
            juce::Thread::sleep(50);
            return (app.windowTitle(window) != "Vellomarch") == playing;
        }, 30000);
    };

    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    ASSERT_TRUE(waitForTitle(true));
    juce::Thread::sleep(1000);

    sink.killServer();
    const auto alert = app.waitForWindow("^Audio Error$", 30000);
    ASSERT_TRUE(alert.isNotEmpty()) << "no alert for the lost device";
    EXPECT_TRUE(waitForTitle(false)) << "still showing a song: " << app.windowTitle(window);
    // Its OK button sits centred a fifth of the box above its foot; a click before the box
    // takes input is lost, so it is clicked until the box has gone.
    vmtest::AppProcess::Geometry box;
    ASSERT_TRUE(app.geometry(alert, box));
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        app.click(alert, box.width / 2, box.height * 4 / 5);
        vmtest::AppProcess::Geometry now;
        return vmtest::pumpUntil([&] { return ! app.geometry(alert, now); }, 5000);
    }, 60000));
    EXPECT_TRUE(app.waitForWindow("^Audio Error$", 3000).isEmpty()) << "a second alert";

    ASSERT_TRUE(app.click(window, stopButton.x, stopButton.y));
    EXPECT_TRUE(app.waitForWindow("^Audio Error$", 2000).isEmpty()) << "Stop raised an alert";
    EXPECT_EQ(app.windowTitle(window), "Vellomarch");

    ASSERT_TRUE(sink.startServer());
    ASSERT_TRUE(sink.startRecording(temp.file("monitor.raw")));
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    EXPECT_TRUE(waitForTitle(true)) << "Play did not start again";
    EXPECT_TRUE(app.waitForWindow("^Audio Error$", 2000).isEmpty()) << "Play raised an alert";
    juce::Thread::sleep(1500);
    ASSERT_TRUE(app.click(window, stopButton.x, stopButton.y));
    EXPECT_TRUE(waitForTitle(false));
    vmtest::pumpFor(300);  // the last samples reach the monitor
    const auto recorded = sink.stopRecording();

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0) << app.readOutput();

    // The song again from its first frame, through the server that came back.
    const auto runs = vmtest::nonSilentRuns(recorded);
    ASSERT_FALSE(runs.empty()) << "nothing reached the new server";
    ASSERT_GT(runs[0].length(), 22050);
    float worst = 0.0f;
    for (juce::int64 i = 0; i < 2 * 22050; ++i)
        worst = juce::jmax(worst, std::abs(recorded[(size_t) (2 * runs[0].begin + i)] - expected[(size_t) i]));
    EXPECT_LE(worst, 1.0f / 32768.0f);
}
}
