#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/PulseSink.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <cmath>

// Songs with loudness tags, played by the real binary through PulseAudio at the pace of real
// time in the default (automatic) mode: each is heard at its gain, a gain that would clip is
// held at full scale, and an album played in order keeps one gain across its join. A click on
// the loudness button changes the mode the settings file keeps.
namespace
{
constexpr int rate = 44100;
constexpr int songFrames = rate;

std::vector<float> tone(juce::int64 from, int frames, float amplitude)
{
    std::vector<float> samples((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        const auto value = (float) (amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0
                                                          * (double) (from + i) / rate));
        samples[(size_t) (2 * i)] = samples[(size_t) (2 * i + 1)] = value;
    }
    return samples;
}

float peakOf(const std::vector<float>& interleaved, juce::int64 from, juce::int64 to)
{
    float peak = 0.0f;
    for (auto i = 2 * juce::jmax<juce::int64>(0, from); i < juce::jmin<juce::int64>(2 * to, (juce::int64) interleaved.size()); ++i)
        peak = std::max(peak, std::abs(interleaved[(size_t) i]));
    return peak;
}

float decibels(float ratio) { return 20.0f * std::log10(ratio); }

TEST(LoudnessEndToEnd, SongsAreHeardAtTheirGainsThroughPulseAudio)
{
    struct Song
    {
        const char* album;
        float amplitude, trackDb, albumDb, trackPeak;
        float heardDb;  // against an amplitude of 0.25
    };
    constexpr float none = NAN;
    const Song songs[] = {
        { "One", 0.25f, none, none, none, 0.0f },
        { "Two", 0.25f, -6.0f, none, none, -6.0f },
        { "Three", 0.25f, 3.0f, none, none, 3.0f },
        // +12 dB on a peak of 0.5 would pass full scale: held at it.
        { "Four", 0.5f, 12.0f, none, 0.5f, decibels(1.0f / 0.25f) },
        // One tone across two tracks of an album, played in order: the album's gain for both.
        { "Five", 0.25f, -2.0f, -6.0f, none, -6.0f },
        { "Five", 0.25f, -10.0f, -6.0f, none, -6.0f },
    };

    MainWindow::getSettingsFile().deleteFile();
    vmtest::TempDir temp;
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    vmtest::PulseSink sink;
    ASSERT_TRUE(sink.ready);
    vmtest::PulseSink::writeAsoundrc();

    juce::StringArray paths;
    for (size_t k = 0; k < std::size(songs); ++k)
    {
        const auto file = temp.file(juce::String((int) k + 1) + " - song.flac");
        // The album's two tracks continue one tone; the others start theirs afresh.
        const juce::int64 from = k == 5 ? songFrames : 0;
        ASSERT_TRUE(vmtest::writeGainTaggedFlac(file, tone(from, songFrames, songs[k].amplitude), rate, songs[k].album,
                                                songs[k].trackDb, songs[k].albumDb, songs[k].trackPeak));
        paths.add(file.getFullPathName());
    }

    ASSERT_TRUE(sink.startRecording(temp.file("monitor.raw")));
    vmtest::AppProcess app;
    ASSERT_TRUE(app.start(paths));
    const auto window = app.waitForWindow("^Vellomarch$", 120000);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    ASSERT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000));
    ASSERT_TRUE(app.click(window, 33, 33));  // Play
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Playing"; }, 20000));
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 60000));
    vmtest::pumpFor(500);  // the last samples reach the monitor

    // The loudness button, under the source list of the 800 by 600 window: Automatic to Track.
    ASSERT_TRUE(app.click(window, 83, 600 - 19));
    vmtest::pumpFor(300);
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0) << app.readOutput();
    const auto recorded = sink.stopRecording();
    EXPECT_EQ(readSettings(MainWindow::getSettingsFile()).loudness, LoudnessMode::track)
        << MainWindow::getSettingsFile().loadFileAsString();

    // Each song measured over the middle of its second, which a starved block or two cannot
    // move it out of.
    juce::int64 start = 0;
    while (2 * start < (juce::int64) recorded.size() && std::abs(recorded[(size_t) (2 * start)]) < 1.0e-3f)
        ++start;
    ASSERT_LT(2 * (start + (juce::int64) std::size(songs) * songFrames), (juce::int64) recorded.size() + 2 * rate)
        << "not all was heard";
    for (size_t k = 0; k < std::size(songs); ++k)
    {
        const auto from = start + (juce::int64) k * songFrames;
        const float peak = peakOf(recorded, from + songFrames / 4, from + 3 * songFrames / 4);
        EXPECT_NEAR(decibels(peak / 0.25f), songs[k].heardDb, 0.3f) << "song " << k + 1 << " at peak " << peak;
    }
    EXPECT_LE(peakOf(recorded, 0, (juce::int64) recorded.size() / 2), 1.0f) << "nothing passes full scale";

    // Across the album's join: the same level on both sides, and no silence.
    const auto join = start + 5 * songFrames;
    const float before = peakOf(recorded, join - rate / 5, join - rate / 50);
    const float after = peakOf(recorded, join + rate / 50, join + rate / 5);
    EXPECT_NEAR(decibels(after / before), 0.0f, 0.1f);
    int quietRun = 0, longestQuiet = 0;
    for (auto i = join - rate / 20; i < join + rate / 20; ++i)
    {
        quietRun = std::abs(recorded[(size_t) (2 * i)]) < 1.0e-3f ? quietRun + 1 : 0;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    EXPECT_LE(longestQuiet, 8) << "a gap at the album's join";
}
}
