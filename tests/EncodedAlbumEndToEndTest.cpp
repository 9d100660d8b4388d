#include "support/AppProcess.h"
#include "support/DBusTestSupport.h"
#include "support/EncodedFixtures.h"
#include "support/PlaybackTestSupport.h"
#include "support/PulseSink.h"
#include "support/TestSupport.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// Albums as a user gets them from the Opus and MP4 encoders, played by the real binary through
// PulseAudio at the pace of real time: what reached the sound device is one unbroken signal,
// and the desktop is told each song's tags, cover and length.
namespace
{
constexpr double rate = 48000.0;

// Low tones without an offset (a lossy encoder's high-pass would take an offset away at the
// start of each track, and leave a step there that is the encoder's, not the player's).
float tone(int channel, juce::int64 frame)
{
    const double freq = channel == 0 ? 110.0 : 165.0;
    return (float) (0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * freq * (double) frame / rate));
}

bool writeToneWav(const juce::File& file, juce::int64 from, int frames)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        stream != nullptr ? wav.createWriterFor(stream.get(), rate, 2, 16, {}, 0) : nullptr);
    if (writer == nullptr)
        return false;
    stream.release();  // the writer owns it now
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, tone(c, from + i));
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

// The stretches of more than `longerThan` frames whose every sample is below the level of
// silence.
struct Stretch { juce::int64 begin = 0, length = 0; };
std::vector<Stretch> nearSilences(const std::vector<float>& interleaved, juce::int64 from, juce::int64 to,
                                  juce::int64 longerThan)
{
    std::vector<Stretch> found;
    juce::int64 run = 0;
    for (auto i = from; i <= to; ++i)
    {
        const bool quiet = i < to && std::abs(interleaved[(size_t) (2 * i)]) < 1.0e-3f
                           && std::abs(interleaved[(size_t) (2 * i + 1)]) < 1.0e-3f;
        if (quiet)
            ++run;
        else if (run > 0)
        {
            if (run > longerThan)
                found.push_back({ i - run, run });
            run = 0;
        }
    }
    return found;
}

// Where the sound starts and ends: the first and past the last frame above silence.
std::pair<juce::int64, juce::int64> heardSpan(const std::vector<float>& interleaved)
{
    const auto frames = (juce::int64) interleaved.size() / 2;
    const auto loud = [&](juce::int64 i) {
        return std::abs(interleaved[(size_t) (2 * i)]) >= 1.0e-3f || std::abs(interleaved[(size_t) (2 * i + 1)]) >= 1.0e-3f;
    };
    juce::int64 first = 0, end = frames;
    while (first < frames && ! loud(first))
        ++first;
    while (end > first && ! loud(end - 1))
        --end;
    return { first, end };
}

struct AlbumKind
{
    const char* name;
    vmtest::Encoding encoding;
    const char* ending;
};

// An album of three tracks in each kind, all cut from one tone that runs on through the nine:
// played in one go, no join adds silence or a step beyond the tone's own (and the codecs'
// loss), and the whole is as long as the tone. While each song plays, MPRIS gives its title,
// artist, album, track number, cover and its length to the microsecond.
TEST(EncodedAlbumsThroughPulseAudio, PlayAsOneSignalAndTellTheDesktopTheirTags)
{
    const AlbumKind kinds[] = {
        { "Opus", vmtest::Encoding::opus, ".opus" },
        { "Aac", vmtest::Encoding::aac, ".m4a" },
        { "Alac", vmtest::Encoding::alac, ".m4a" },
    };
    // Whole milliseconds at 48 kHz, so that each length in microseconds is exact.
    const int lengths[] = { 52800, 45600, 57600 };

    MainWindow::getSettingsFile().deleteFile();
    vmtest::TempDir temp;
    vmtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    vmtest::PulseSink sink;
    ASSERT_TRUE(sink.ready);
    vmtest::PulseSink::writeAsoundrc();
    const auto cover = temp.file("cover.png");
    ASSERT_TRUE(vmtest::writeImage(cover, vmtest::makeQuadrantImage(64)));

    juce::StringArray songs;
    std::map<juce::String, juce::String> expectedMetadata;  // by title
    std::vector<juce::int64> joins;  // in frames of the tone
    juce::int64 toneFrames = 0;
    for (const auto& kind : kinds)
        for (int track = 1; track <= 3; ++track)
        {
            const auto title = juce::String(kind.name) + " " + juce::String(track);
            const auto source = temp.file(title + ".wav"), song = temp.file(title + kind.ending);
            const int frames = lengths[track - 1];
            ASSERT_TRUE(writeToneWav(source, toneFrames, frames));
            const vmtest::EncodedTags tags { title, "The Tone", juce::String("Album ") + kind.name, juce::String(track),
                                             cover };
            ASSERT_TRUE(vmtest::encodeSong(source, song, kind.encoding, tags));
            source.deleteFile();
            songs.add(song.getFullPathName());
            const auto lengthUs = (juce::int64) frames * 1000 / 48;
            expectedMetadata[title] = title + "|The Tone|Album " + kind.name + "|" + juce::String(track) + "|"
                                      + juce::String(lengthUs);
            toneFrames += frames;
            joins.push_back(toneFrames);
        }
    joins.pop_back();  // the end of the last song is no join

    ASSERT_TRUE(sink.startRecording(temp.file("monitor.raw")));
    vmtest::AppProcess app;
    const auto leakOptions = juce::SystemStats::getEnvironmentVariable("LSAN_OPTIONS", {});
    setenv("LSAN_OPTIONS", (leakOptions + ":print_suppressions=0").toRawUTF8(), 1);
    ASSERT_TRUE(app.start(songs));
    const auto window = app.waitForWindow("^Vellomarch$", 120000);
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    ASSERT_TRUE(vmtest::pumpUntil([] { return vmtest::playerctl({ "status" }) == "Stopped"; }, 20000));
    ASSERT_TRUE(app.click(window, 33, 33));  // Play

    // What the desktop is told, gathered while the songs play, until the end of the list.
    const juce::String format = "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:trackNumber}}"
                                "|{{mpris:length}}|{{mpris:artUrl}}";
    std::map<juce::String, juce::String> told, artUrls;
    bool played = false;
    EXPECT_TRUE(vmtest::pumpUntil([&] {
        const auto line = vmtest::playerctl({ "metadata", "--format", format });
        const auto title = line.upToFirstOccurrenceOf("|", false, false);
        if (expectedMetadata.count(title) != 0)
        {
            played = true;
            told[title] = line.upToLastOccurrenceOf("|", false, false);
            if (line.fromLastOccurrenceOf("|", false, false).isNotEmpty())
                artUrls[title] = line.fromLastOccurrenceOf("|", false, false);
        }
        return played && vmtest::playerctl({ "status" }) == "Stopped";
    }, 120000));
    vmtest::pumpFor(500);  // the last samples reach the monitor
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0) << app.readOutput();
    const auto recorded = sink.stopRecording();

    for (const auto& [title, metadata] : expectedMetadata)
    {
        EXPECT_EQ(told[title], metadata) << title;
        // The cover the desktop shows is the picture in the file.
        const auto shown = juce::ImageFileFormat::loadFrom(juce::URL(artUrls[title]).getLocalFile());
        ASSERT_TRUE(shown.isValid()) << title << ": " << artUrls[title];
        EXPECT_EQ(shown.getPixelAt(shown.getWidth() / 4, shown.getHeight() / 4).getRed(), 255) << title;
        EXPECT_LT(shown.getPixelAt(shown.getWidth() / 4, shown.getHeight() / 4).getGreen(), 16) << title;
    }

    // The device plays at 44100 Hz: the tone arrives resampled, and as long as it is, to
    // within the resampler's few frames at each of the nine songs' edges.
    const double scale = 44100.0 / rate;
    const auto [start, end] = heardSpan(recorded);
    ASSERT_LT(start, end) << "nothing was heard";
    // Silence of more than 8 frames (the tone passes zero in one or two) is a gap. Near a join
    // it is the fault looked for here; inside a song it is the device starved by a machine
    // too busy to keep pace (these run under the sanitizers beside other work), which other
    // tests answer for, and only moves what follows.
    const auto gaps = nearSilences(recorded, start, end, 8);
    juce::int64 gapFrames = 0;
    for (const auto& gap : gaps)
        gapFrames += gap.length;
    EXPECT_NEAR((double) (end - start - gapFrames), (double) toneFrames * scale, 9 * 4.0);

    // Where each join is heard: its place in the tone, moved by the gaps before it. There, no
    // silence, and no step beyond what the resampler's edges and the codecs' loss leave (at
    // most 0.075 here, where the tone's own step is about 0.006): a fifth of the tone's swing.
    // A piece of the tone lost or played twice at a join (a delay or a padding left in)
    // steps by up to the whole swing, 0.5, unless it is shorter than the length check allows.
    for (size_t j = 0; j < joins.size(); ++j)
    {
        auto at = start + (juce::int64) std::llround((double) joins[j] * scale);
        for (const auto& gap : gaps)
            if (gap.begin < at - 2048)
                at += gap.length;
        for (const auto& gap : gaps)
            EXPECT_FALSE(gap.begin + gap.length > at - 2048 && gap.begin < at + 2048)
                << "silence of " << gap.length << " frames at join " << j + 1;
        EXPECT_LE(vmtest::largestStep(recorded, at - 64, at + 64), 0.1f) << "join " << j + 1;
    }
}
}
