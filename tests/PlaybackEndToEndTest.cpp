#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/PulseSink.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "player/MainWindow.h"
#include "player/SongHeading.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

// The real binary, as a user plays songs with it: started under the test display with songs
// on its command line, Play and Stop clicked where the buttons are, the window title
// watched, and what reached the sound device captured and compared with the songs as other
// programs decode them (so a fault in the player's readers cannot cancel out).
namespace
{
const juce::Point<int> playButton { 33, 33 };
const juce::Point<int> stopButton { 96, 33 };

// Mean and root mean square of channel c over length frames from `from`.
struct Level { double mean, rms; };
Level levelOf(const std::vector<float>& interleaved, juce::int64 from, juce::int64 length, int c)
{
    double sum = 0.0, squares = 0.0;
    for (juce::int64 i = from; i < from + length; ++i)
    {
        const double x = interleaved[(size_t) (2 * i + c)];
        sum += x;
        squares += x * x;
    }
    return { sum / (double) length, std::sqrt(squares / (double) length) };
}

juce::String titleFor(const juce::File& song)
{
    const Tag tag = readTagForFile(song.getFullPathName());
    return songHeading(tagTextToDisplay(tag.getArtist()), tagTextToDisplay(tag.getTitle())) + " - Vellomarch";
}

juce::int64 frames(const std::vector<float>& interleaved) { return (juce::int64) interleaved.size() / 2; }

class PlaybackEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindow::getSettingsFile().deleteFile();
    }

    // Starts the player on the songs and waits for its window.
    juce::String startPlayer(const std::vector<juce::File>& songs)
    {
        juce::StringArray args;
        for (auto& song : songs)
            args.add(song.getFullPathName());
        // LeakSanitizer's table of used suppressions is not the player's output.
        const auto leakOptions = juce::SystemStats::getEnvironmentVariable("LSAN_OPTIONS", {});
        setenv("LSAN_OPTIONS", (leakOptions + ":print_suppressions=0").toRawUTF8(), 1);
        EXPECT_TRUE(app.start(args));
        // Under the sanitizers PortAudio's format probe on ALSA's file and null devices takes
        // seconds: they offer gigabyte buffers, and the probe takes the largest.
        const auto window = app.waitForWindow("^Vellomarch$", 120000);
        // Clicks count once the player has painted itself.
        EXPECT_TRUE(vmtest::pumpUntil([&] {
            const auto shot = app.windowShot(window);
            return shot.isValid() && shot.getPixelAt(400, 68).getARGB() == 0xFFEAE2D4u;
        }, 30000));
        return window;
    }

    // Frames from `from` on are silence up to the first frame of the song, which must
    // follow exactly; returns where the song starts.
    static juce::int64 expectSongAt(const std::vector<float>& output, juce::int64 from, const std::vector<float>& song,
                                    const char* what)
    {
        const auto runs = vmtest::nonSilentRuns(output, from);
        if (runs.empty())
        {
            ADD_FAILURE() << what << " is missing";
            return from;
        }
        EXPECT_TRUE(vmtest::framesEqual(output, runs[0].begin, song, 0, frames(song))) << what;
        return runs[0].begin;
    }

    // Closes the window; the player quits cleanly and has printed nothing but the
    // framework's banner of a debug build (ALSA and JACK included).
    void closePlayer(const juce::String& window)
    {
        ASSERT_TRUE(app.requestClose(window));
        int exitCode = -1;
        ASSERT_TRUE(app.waitForExit(30000, exitCode));
        const auto output = app.readOutput();
        EXPECT_EQ(exitCode, 0) << output;
        juce::StringArray lines = juce::StringArray::fromLines(output.trim());
        lines.removeEmptyStrings();
        lines.removeString(juce::SystemStats::getJUCEVersion());
        EXPECT_TRUE(lines.isEmpty()) << lines.joinIntoString("\n");
    }

    // Songs of the test signal, `seconds` long, tagged as "Song N" by "Artist N" on "Album",
    // N from first + 1 on.
    std::vector<juce::File> taggedSongs(int count, int seconds, int first = 0)
    {
        std::vector<juce::File> songs;
        for (int i = first; i < first + count; ++i)
        {
            const auto n = std::to_string(i + 1);
            songs.push_back(temp.file("0" + juce::String(n) + "-song.wav"));
            EXPECT_TRUE(vmtest::writeSong(songs.back(), vmtest::AudioKind::wav, 44100.0, 44100 * seconds, i));
            EXPECT_TRUE(vmtest::addTagLibId3(songs.back(), { { "TIT2", "Song " + n }, { "TPE1", "Artist " + n },
                                                             { "TALB", "Album" }, { "TRCK", n } }, {}));
        }
        return songs;
    }

    bool waitForTitle(const juce::String& window, const juce::String& title)
    {
        return vmtest::pumpUntil([&] { return app.windowTitle(window) == title; }, 20000);
    }

    vmtest::TempDir temp;
    vmtest::AppProcess app;
};

// The volume control's bar: green up to the volume, from x 634 to 728 in an 800-wide window.
bool volumeBarGreenAt(const juce::Image& shot, double fraction)
{
    return shot.isValid() && shot.getPixelAt(634 + (int) (fraction * 94.0), 44).getARGB() == 0xFF008000u;
}

double number(const juce::String& text) { return text.trim().getDoubleValue(); }

// The middle of a song row in the table (below its header), in window coordinates.
int songRowY(int row) { return 102 + 28 + 22 * row + 11; }

// Three songs on a device paced at a few times real time (a free-running one would outrun
// any read-ahead): the two at 44100 Hz arrive sample for sample, the 48000 Hz one resampled
// to the right length, each once, in order.
TEST_F(PlaybackEndToEnd, ThreeSongsReachTheDeviceInOrder)
{
    const auto fifo = temp.file("device.fifo");
    vmtest::PacedCapture capture(fifo, 4.0);
    vmtest::writeAsoundrcFile(fifo);
    const std::vector<juce::File> songs { temp.file("01-first.wav"), temp.file("02-second.flac"),
                                          temp.file("03-third.ogg") };
    ASSERT_TRUE(vmtest::writeSong(songs[0], vmtest::AudioKind::wav, 44100.0, 44100 * 2, 0));
    ASSERT_TRUE(vmtest::writeSong(songs[1], vmtest::AudioKind::flac, 44100.0, 44100 * 3 / 2, 1));
    ASSERT_TRUE(vmtest::writeSong(songs[2], vmtest::AudioKind::ogg, 48000.0, 48000 * 2, 2));
    const auto wav = vmtest::decodeWithOtherProgram(songs[0]);
    const auto flac = vmtest::decodeWithOtherProgram(songs[1]);
    const juce::int64 resampledLength = 44100 * 2;

    const auto window = startPlayer(songs);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));

    // Played through when the title is back to the bare name and the device has taken at
    // least all three songs.
    const auto needed = frames(wav) + frames(flac) + resampledLength;
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        juce::Thread::sleep(100);
        return capture.framesSoFar() >= needed && app.windowTitle(window) == "Vellomarch";
    }, 60000)) << "captured " << capture.framesSoFar() << " of " << needed << " frames, title " << app.windowTitle(window);
    closePlayer(window);

    const auto output = capture.finish();
    ASSERT_GE(frames(output), needed);
    // Before the first song only the silence PortAudio primes the device with.
    const auto first = expectSongAt(output, 0, wav, "the WAV song");
    const auto second = expectSongAt(output, first + frames(wav), flac, "the FLAC song");

    // The resampled song: one stretch of the right length within one block, its tones where
    // they belong, at their level (the same gain and offset as the signal the file was made
    // from), and nothing after it.
    const auto rest = vmtest::nonSilentRuns(output, second + frames(flac));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_NEAR((double) rest[0].length(), (double) resampledLength, 1024.0);
    std::vector<float> ideal((size_t) resampledLength * 2);
    for (juce::int64 i = 0; i < resampledLength; ++i)
        for (int c = 0; c < 2; ++c)
            ideal[(size_t) (2 * i + c)] = vmtest::songSignal(2, c, i, 44100.0);
    const juce::int64 compared = juce::jmin(rest[0].length(), resampledLength) - 64;
    for (int c = 0; c < 2; ++c)
    {
        double best = -1.0;
        int bestLag = 0;
        for (int lag = 0; lag < 64; ++lag)
        {
            const double r = vmtest::correlation(output, rest[0].begin + lag, ideal, 0, compared, c);
            if (r > best)
                std::tie(best, bestLag) = std::make_tuple(r, lag);
        }
        EXPECT_GT(best, 0.98) << "channel " << c;
        const auto played = levelOf(output, rest[0].begin + bestLag, compared, c);
        const auto wanted = levelOf(ideal, 0, compared, c);
        EXPECT_NEAR(20.0 * std::log10(played.rms / wanted.rms), 0.0, 0.5) << "channel " << c << " level in dB";
        EXPECT_NEAR(played.mean, wanted.mean, 0.01) << "channel " << c << " offset";
    }
}

// Play, Pause for a while, Resume, Stop, on a device paced at a few times real time: the
// song continues after the pause exactly where it stopped.
TEST_F(PlaybackEndToEnd, PauseAndResumeLoseAndRepeatNothing)
{
    const auto fifo = temp.file("device.fifo");
    vmtest::PacedCapture capture(fifo, 4.0);
    vmtest::writeAsoundrcFile(fifo);
    const auto song = temp.file("01-long.wav");
    ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, 44100 * 30, 0));
    const auto expected = vmtest::decodeWithOtherProgram(song);

    const auto window = startPlayer({ song });
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    auto waitForFrames = [&](juce::int64 more) {
        const auto target = capture.framesSoFar() + more;
        return vmtest::pumpUntil([&] { return capture.framesSoFar() >= target; }, 30000);
    };

    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    ASSERT_TRUE(waitForFrames(44100 * 3));
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));  // Pause
    ASSERT_TRUE(waitForFrames(44100 * 2));
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));  // Resume
    ASSERT_TRUE(waitForFrames(44100 * 3));
    ASSERT_TRUE(app.click(window, stopButton.x, stopButton.y));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return app.windowTitle(window) == "Vellomarch"; }, 10000));
    closePlayer(window);

    const auto output = capture.finish();
    const auto runs = vmtest::nonSilentRuns(output);
    ASSERT_EQ(runs.size(), 2u) << "one stretch before the pause, one after: " << ::testing::PrintToString(runs);
    EXPECT_GT(runs[1].begin - runs[0].end, 44100) << "the pause lasted";
    EXPECT_TRUE(vmtest::framesEqual(output, runs[0].begin, expected, 0, runs[0].length()));
    EXPECT_TRUE(vmtest::framesEqual(output, runs[1].begin, expected, runs[0].length(), runs[1].length()));
    EXPECT_LT(runs[0].length() + runs[1].length(), frames(expected)) << "stopped before the end";
}

//==== Through ALSA's PulseAudio plugin, as on a desktop ==============================

// A song of a few seconds through PulseAudio: heard whole, without a gap, at the pace of
// real time, while the window title names it.
TEST_F(PlaybackEndToEnd, PlaysInRealTimeThroughPulseAudio)
{
    vmtest::PulseSink sink;
    ASSERT_TRUE(sink.ready);
    vmtest::PulseSink::writeAsoundrc();
    const auto song = temp.file("07-tide.wav");
    const double seconds = 4.0;
    ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, (juce::int64) (44100 * seconds), 0));
    const auto expected = vmtest::decodeWithOtherProgram(song);
    ASSERT_TRUE(sink.startRecording(temp.file("monitor.raw")));

    const auto window = startPlayer({ song });
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));

    const auto songTitle = titleFor(song);
    double startedAt = 0.0, endedAt = 0.0;
    juce::StringArray titles;
    vmtest::pumpUntil([&] {
        const auto title = app.windowTitle(window);
        const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        titles.addIfNotAlreadyThere(title);
        if (title == songTitle && startedAt == 0.0)
            startedAt = now;
        if (title == "Vellomarch" && startedAt > 0.0)
            endedAt = now;
        juce::Thread::sleep(20);
        return endedAt > 0.0;
    }, 30000);
    ASSERT_GT(startedAt, 0.0) << titles.joinIntoString(" | ");
    ASSERT_GT(endedAt, 0.0) << titles.joinIntoString(" | ");
    EXPECT_GT(endedAt - startedAt, seconds - 0.3);
    EXPECT_LT(endedAt - startedAt, seconds + 1.0);

    vmtest::pumpFor(500);  // the last samples reach the monitor
    closePlayer(window);
    const auto recorded = sink.stopRecording();

    const auto runs = vmtest::nonSilentRuns(recorded);
    ASSERT_EQ(runs.size(), 1u) << "a gap inside the song";
    EXPECT_EQ(runs[0].length(), frames(expected));
    float worst = 0.0f;
    for (juce::int64 i = 0; i < juce::jmin(runs[0].length(), frames(expected)) * 2; ++i)
        worst = juce::jmax(worst, std::abs(recorded[(size_t) (2 * runs[0].begin + i)] - expected[(size_t) i]));
    EXPECT_LE(worst, 1.0f / 32768.0f);
}
}

namespace
{
// An album cut from one signal into a WAV, a FLAC and an MP3 with an encoder header, all at
// 44100 Hz, then a song at 48000 Hz: through PulseAudio at the pace of real time, the first
// three arrive back to back, each sample for sample as decoded, and the fourth follows
// without a gap or a click.
TEST_F(PlaybackEndToEnd, JoinsSongsWithoutAGapThroughPulseAudio)
{
    vmtest::PulseSink sink;
    ASSERT_TRUE(sink.ready);
    vmtest::PulseSink::writeAsoundrc();

    const juce::int64 lengths[] = { 44100 * 3 / 2, 44100 * 6 / 5, 44100 * 13 / 10 };
    const std::vector<juce::File> songs { temp.file("1-a.wav"), temp.file("2-b.flac"), temp.file("3-c.mp3"),
                                          temp.file("4-d.wav") };
    ASSERT_TRUE(vmtest::writeSong(songs[0], vmtest::AudioKind::wav, 44100.0, lengths[0], 0));
    ASSERT_TRUE(vmtest::writeSong(songs[1], vmtest::AudioKind::flac, 44100.0, lengths[1], 0, lengths[0]));
    const auto mp3Source = temp.file("3-c-source.wav");
    ASSERT_TRUE(vmtest::writeSong(mp3Source, vmtest::AudioKind::wav, 44100.0, lengths[2], 0, lengths[0] + lengths[1]));
    ASSERT_EQ(vmtest::runCommand({ "lame", "--quiet", "-b", "192", mp3Source.getFullPathName(),
                                   songs[2].getFullPathName() }), 0);
    const auto albumEnd = lengths[0] + lengths[1] + lengths[2];
    ASSERT_TRUE(vmtest::writeSong(songs[3], vmtest::AudioKind::wav, 48000.0, 48000, 0,
                                  (juce::int64) std::llround((double) albumEnd * 48000.0 / 44100.0)));

    std::vector<float> album;
    for (int i = 0; i < 3; ++i)
    {
        const auto decoded = vmtest::decodeFile(songs[(size_t) i]);
        ASSERT_FALSE(decoded.empty()) << songs[(size_t) i].getFileName();
        album.insert(album.end(), decoded.begin(), decoded.end());
    }
    // The MP3's encoder delay and padding are trimmed: it holds just the frames it was made of.
    ASSERT_EQ(frames(album), albumEnd);
    ASSERT_TRUE(sink.startRecording(temp.file("monitor.raw")));

    const auto window = startPlayer(songs);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    // Played through when the title is back to the bare name.
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        juce::Thread::sleep(50);
        return app.windowTitle(window) != "Vellomarch";
    }, 30000));
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        juce::Thread::sleep(50);
        return app.windowTitle(window) == "Vellomarch";
    }, 60000));
    vmtest::pumpFor(500);  // the last samples reach the monitor
    closePlayer(window);
    const auto recorded = sink.stopRecording();

    const auto runs = vmtest::nonSilentRuns(recorded);
    ASSERT_FALSE(runs.empty());
    const auto start = runs[0].begin;
    ASSERT_GE(frames(recorded), start + frames(album) + 44100);
    float worst = 0.0f;
    for (juce::int64 i = 0; i < frames(album) * 2; ++i)
        worst = juce::jmax(worst, std::abs(recorded[(size_t) (2 * start + i)] - album[(size_t) i]));
    EXPECT_LE(worst, 1.0f / 32768.0f) << "the album is not the songs back to back";

    // The fourth song: no silence over a millisecond, no step larger than its own.
    const auto join = start + frames(album);
    EXPECT_LE(vmtest::longestSilence(recorded, join - 16, join + 44000), 44) << "a gap before the 48000 Hz song";
    // A click is a step beyond the songs' own: the signal's largest step, plus the step the
    // MP3's coding leaves between its last frame and the next song's first.
    const auto fourth = vmtest::decodeFile(songs[3]);
    ASSERT_FALSE(fourth.empty());
    float between = 0.0f;
    for (int c = 0; c < 2; ++c)
        between = juce::jmax(between, std::abs(fourth[(size_t) c] - album[album.size() - 2 + (size_t) c]));
    const auto ownStep = vmtest::largestStep(recorded, join + 256, join + 44000);
    // From the step into the fourth song's first frame on (the MP3's own last frames step
    // as its coding made them, and are checked above).
    EXPECT_LE(vmtest::largestStep(recorded, join, join + 256), between + 1.5f * ownStep) << "a click at the rate change";
}

// A Sandbox of 20,000 songs, the first of them long, read at start: Play clicked on the first
// row while the other rows are read (the progress line shows while the title names the song),
// and through PulseAudio at the pace of real time the song is heard whole, sample for sample,
// without a gap.
TEST_F(PlaybackEndToEnd, ATwentyThousandSongLoadLeavesThePlayingSongWholeThroughPulseAudio)
{
    vmtest::PulseSink sink;
    ASSERT_TRUE(sink.ready);
    vmtest::PulseSink::writeAsoundrc();
    const auto song = temp.file("01-long.wav");
    const double seconds = 8.0;
    ASSERT_TRUE(vmtest::writeSong(song, vmtest::AudioKind::wav, 44100.0, (juce::int64) (44100 * seconds), 0));
    const auto expected = vmtest::decodeWithOtherProgram(song);

    // The other songs are tagged MP3s of silence (those played after the song add no sound),
    // read as slowly as a library's MP3s are.
    const auto silentWav = temp.file("silence.wav");
    const auto silence = temp.file("silence.mp3");
    ASSERT_EQ(vmtest::runCommand({ "sox", "-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                   silentWav.getFullPathName(), "trim", "0", "0.5" }), 0);
    ASSERT_EQ(vmtest::runCommand({ "lame", "--quiet", "-b", "128", "--tt", "Track", "--ta", "Artist", "--tl", "Album",
                                   silentWav.getFullPathName(), silence.getFullPathName() }), 0);
    juce::XmlElement root("Vellomarch");
    root.createNewChildElement("Sandbox")->setAttribute("path", song.getFullPathName());
    for (int album = 0; album < 200; ++album)
    {
        const auto folder = temp.file("Library").getChildFile("Artist " + juce::String(album / 10))
                                .getChildFile("Album " + juce::String(album % 10));
        ASSERT_TRUE(folder.createDirectory());
        for (int track = 1; track <= 100; ++track)
        {
            const auto path = folder.getChildFile(juce::String(track) + " - Track.mp3").getFullPathName();
            ASSERT_EQ(::link(silence.getFullPathName().toRawUTF8(), path.toRawUTF8()), 0);
            root.createNewChildElement("Sandbox")->setAttribute("path", path);
        }
    }
    ASSERT_TRUE(root.writeTo(MainWindow::getSettingsFile()));
    ASSERT_TRUE(sink.startRecording(temp.file("monitor.raw")));

    const auto window = startPlayer({});
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(vmtest::pumpUntil([&] { return vmtest::rowsWithText(app.windowShot(window)) >= 1; }, 30000));
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    const auto songTitle = titleFor(song);
    ASSERT_TRUE(waitForTitle(window, songTitle));

    // The progress line over the foot of the table: the window's background over the list's
    // white, not the white alone.
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        const auto shot = app.windowShot(window);
        if (! shot.isValid())
            return false;
        const auto c = shot.getPixelAt(400, 600 - 7 - 10);
        return std::abs(c.getRed() - 0xEA) + std::abs(c.getGreen() - 0xE2) + std::abs(c.getBlue() - 0xD4) <= 36
               && app.windowTitle(window) == songTitle;
    }, 10000)) << "no load was seen while the song played";
    // Played through when the next song names the window.
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        juce::Thread::sleep(50);
        return app.windowTitle(window) != songTitle;
    }, 60000));
    vmtest::pumpFor(500);  // the last samples reach the monitor
    closePlayer(window);
    const auto recorded = sink.stopRecording();

    const auto runs = vmtest::nonSilentRuns(recorded);
    ASSERT_EQ(runs.size(), 1u) << "a gap inside the song: " << ::testing::PrintToString(runs);
    EXPECT_EQ(runs[0].length(), frames(expected));
    EXPECT_TRUE(vmtest::framesEqual(recorded, runs[0].begin, expected, 0, frames(expected)));
    // Every row was read and kept.
    const auto stored = juce::parseXML(MainWindow::getSettingsFile());
    ASSERT_NE(stored, nullptr);
    int rows = 0;
    for (auto* entry : stored->getChildWithTagNameIterator("Sandbox"))
        rows += entry->getStringAttribute("path").isNotEmpty() ? 1 : 0;
    EXPECT_EQ(rows, 20001);
}
}

// The player on a session bus of the test's own (as under dbus-run-session), playing on a
// device paced at real time.
class DesktopEndToEnd : public PlaybackEndToEnd
{
protected:
    void SetUp() override
    {
        PlaybackEndToEnd::SetUp();
        ASSERT_TRUE(bus.ok());
        vmtest::writeAsoundrcFile(fifo);
    }

    vmtest::PrivateSessionBus bus;
    const juce::File fifo = temp.file("device.fifo");
    vmtest::PacedCapture capture { fifo, 1.0 };
};

// The desktop's controls, through playerctl, against the real binary.
TEST_F(DesktopEndToEnd, PlayerctlControlsItAndFollowsTheWindow)
{
    const auto songs = taggedSongs(3, 30);
    const auto window = startPlayer(songs);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    // Found by its name on the bus.
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000))
        << vmtest::playerctl({ "status" });
    const auto silentUpTo = capture.framesSoFar();
    vmtest::playerctl({ "play-pause" });
    ASSERT_TRUE(waitForTitle(window, titleFor(songs[0])));
    EXPECT_EQ(vmtest::playerctl({ "status" }), "Playing");
    EXPECT_EQ(vmtest::playerctl({ "metadata", "title" }), "Song 1");
    EXPECT_EQ(vmtest::playerctl({ "metadata", "artist" }), "Artist 1");
    EXPECT_EQ(vmtest::playerctl({ "metadata", "album" }), "Album");
    EXPECT_EQ(vmtest::playerctl({ "metadata", "mpris:length" }), "30000000");

    vmtest::playerctl({ "next" });
    EXPECT_TRUE(waitForTitle(window, titleFor(songs[1])));
    EXPECT_EQ(vmtest::playerctl({ "metadata", "title" }), "Song 2");
    vmtest::playerctl({ "previous" });  // within its first seconds: the song before
    EXPECT_TRUE(waitForTitle(window, titleFor(songs[0])));

    vmtest::playerctl({ "position", "10" });
    EXPECT_TRUE(vmtest::pumpUntil([] { return number(vmtest::playerctl({ "position" })) >= 10.0; }, 10000));
    EXPECT_LT(number(vmtest::playerctl({ "position" })), 15.0);

    EXPECT_TRUE(volumeBarGreenAt(app.windowShot(window), 0.75));
    // A second and a half of the song from its new place at full volume, the yardstick below:
    // the device may have taken in less than a second of sound so far.
    const auto afterSeek = capture.framesSoFar();
    EXPECT_TRUE(vmtest::pumpUntil([&] { return capture.framesSoFar() >= afterSeek + 44100 * 3 / 2; }, 20000));
    const auto beforeVolume = capture.framesSoFar();
    vmtest::playerctl({ "volume", "0.5" });
    EXPECT_TRUE(vmtest::pumpUntil([] { return number(vmtest::playerctl({ "volume" })) == 0.5; }, 10000));
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        const auto shot = app.windowShot(window);
        return volumeBarGreenAt(shot, 0.25) && ! volumeBarGreenAt(shot, 0.75);
    }, 10000)) << "the window's control moved to half";
    // Long enough for the change to have passed through the device's buffer.
    EXPECT_TRUE(vmtest::pumpUntil([&] { return capture.framesSoFar() >= beforeVolume + 44100 * 3; }, 20000));
    const auto beforePause = capture.framesSoFar();

    // Pause and Stop pressed in the window reach the desktop.
    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Paused"; }, 10000));
    // A file opened through the desktop while a song is paused joins the Sandbox, after the
    // songs already there, and the paused song stays.
    const auto opened = taggedSongs(1, 1, 3).back();
    vmtest::playerctl({ "open", juce::URL(opened).toString(false) });
    vmtest::pumpFor(500);
    EXPECT_EQ(vmtest::playerctl({ "status" }), "Paused");
    EXPECT_EQ(vmtest::playerctl({ "metadata", "title" }), "Song 1");
    ASSERT_TRUE(app.click(window, stopButton.x, stopButton.y));
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 10000));
    closePlayer(window);
    const auto stored = MainWindow::getSettingsFile().loadFileAsString();
    EXPECT_TRUE(stored.contains(songs[2].getFileName()) && stored.contains(opened.getFileName())) << stored;
    EXPECT_LT(stored.indexOf(songs[2].getFileName()), stored.indexOf(opened.getFileName())) << stored;

    const auto output = capture.finish();
    ASSERT_GE(frames(output), beforePause);
    const auto runs = vmtest::nonSilentRuns(output, silentUpTo);
    ASSERT_FALSE(runs.empty()) << "play-pause started sound";
    // The song's level in the second before the change and in the second before the pause,
    // long after the ramp: half, within 1 %. Each is the median of 0.1 s windows (whole
    // periods of both tones), so that a block the device missed does not count.
    const auto level = [&](juce::int64 end, int c) {
        std::vector<double> windows;
        for (auto from = end - 44100; from + 4410 <= end; from += 4410)
            windows.push_back(levelOf(output, from, 4410, c).rms);
        std::nth_element(windows.begin(), windows.begin() + 5, windows.end());
        return windows[5];
    };
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(level(beforePause, c) / level(beforeVolume, c), 0.5, 0.005) << "channel " << c;
}

// The keys, with the song list focused as after a click in it: Space plays and pauses,
// Ctrl+Right and Ctrl+Left go to the next and the previous song, Right and Left seek 5 s,
// Ctrl+Down lowers the volume; Delete still removes the selected song.
TEST_F(DesktopEndToEnd, KeysControlPlaybackWithTheListFocused)
{
    const auto songs = taggedSongs(3, 60);
    const auto window = startPlayer(songs);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    ASSERT_TRUE(app.click(window, 400, songRowY(1)));  // the second song, and the list's focus
    ASSERT_TRUE(app.pressKey(window, "space"));
    ASSERT_TRUE(waitForTitle(window, titleFor(songs[1])));
    ASSERT_TRUE(app.pressKey(window, "ctrl+Right"));
    EXPECT_TRUE(waitForTitle(window, titleFor(songs[2])));
    ASSERT_TRUE(app.pressKey(window, "ctrl+Left"));
    EXPECT_TRUE(waitForTitle(window, titleFor(songs[1])));

    const auto position = [] { return number(vmtest::playerctl({ "position" })); };
    ASSERT_TRUE(app.pressKey(window, "Right"));
    ASSERT_TRUE(app.pressKey(window, "Right"));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return position() >= 10.0; }, 10000)) << position();
    ASSERT_TRUE(app.pressKey(window, "Left"));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return position() < 10.0; }, 10000)) << position();
    EXPECT_GE(position(), 5.0);
    EXPECT_EQ(titleFor(songs[1]), app.windowTitle(window)) << "the arrows did not move the selection on";

    ASSERT_TRUE(app.pressKey(window, "ctrl+Down"));
    EXPECT_TRUE(vmtest::pumpUntil([] { return std::abs(number(vmtest::playerctl({ "volume" })) - 0.95) < 1e-6; }, 10000))
        << vmtest::playerctl({ "volume" });
    ASSERT_TRUE(app.pressKey(window, "space"));
    EXPECT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Paused"; }, 10000));

    ASSERT_TRUE(app.click(window, stopButton.x, stopButton.y));
    EXPECT_TRUE(waitForTitle(window, "Vellomarch"));
    ASSERT_TRUE(app.click(window, 400, songRowY(0)));
    ASSERT_TRUE(app.pressKey(window, "Delete"));
    closePlayer(window);

    const auto settings = MainWindow::getSettingsFile().loadFileAsString();
    EXPECT_FALSE(settings.contains(songs[0].getFileName())) << settings;
    EXPECT_TRUE(settings.contains(songs[1].getFileName()) && settings.contains(songs[2].getFileName())) << settings;
    EXPECT_TRUE(settings.contains("<Volume value=\"0.95\"/>")) << settings;
}

// With no session bus to join, the player starts and plays as before, and says nothing.
TEST_F(PlaybackEndToEnd, WithoutASessionBusItPlaysAsBefore)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", {});
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + temp.file("no-bus").getFullPathName()).toRawUTF8(), 1);
    const auto fifo = temp.file("device.fifo");
    vmtest::PacedCapture capture(fifo, 4.0);
    vmtest::writeAsoundrcFile(fifo);
    const auto songs = taggedSongs(1, 3);
    const auto window = startPlayer(songs);
    if (previous.isEmpty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.toRawUTF8(), 1);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    ASSERT_TRUE(app.click(window, playButton.x, playButton.y));
    EXPECT_TRUE(waitForTitle(window, titleFor(songs[0])));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return capture.framesSoFar() >= 44100 * 3 && app.windowTitle(window) == "Vellomarch"; },
                                  60000));
    closePlayer(window);
    const auto output = capture.finish();
    const auto runs = vmtest::nonSilentRuns(output);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].length(), 44100 * 3);
}
