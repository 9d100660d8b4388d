/*
 * Checks loudness gains at three levels, each without the application window. A table puts gains
 * straight into the rows of a Playlist and compares the result of loudnessGain in decibels. The
 * settings tests turn a mode into XML text and parse it back. The engine test sets its gains in a
 * harness, renders blocks through a substitute output and compares them sample by sample with the
 * decoded files, so it depends on neither tags nor modes.
 */
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "audio/AudioReaderFactory.h"
#include "engine/VolumeRamp.h"
#include "library/Loudness.h"
#include "library/Playlist.h"
#include "library/SettingsFile.h"

#include <gtest/gtest.h>

#include <cmath>

// Which gain a song plays at, by the mode and its tags; the mode kept in the settings file;
// and the engine giving each song its own gain, changing exactly at the first frame of the
// next song.
namespace
{
// Stands for a tag the song lacks, since 0 dB is a valid gain. NaN is unequal even to itself, so
// it has to be tested with isnan and not with ==.
constexpr float none = NAN;

// Gains are in decibels; peaks are linear, with 1 as full scale.
struct TaggedSong
{
    const char* album;
    float trackDb, trackPeak, albumDb, albumPeak;
};

struct GainCase
{
    const char* name;
    LoudnessMode mode;
    std::vector<TaggedSong> songs;
    // An index into songs, which may lie past the end to test that case.
    int song;
    float expectedDb;
};

// gtest finds this through the namespace of GainCase, so it must stay beside it; failures then
// print the name instead of the raw bytes.
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class LoudnessGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(LoudnessGain, FollowsTheModeTheTagsAndThePeak)
{
    const auto& c = GetParam();
    Playlist playlist;
    for (const auto& tagged : c.songs)
    {
        Playlist::Song song;
        // The size before the append numbers the songs from 0 and keeps the paths distinct.
        song.path = "/music/" + juce::String(playlist.size()) + ".flac";
        song.row.album = tagged.album;
        song.gain = { tagged.trackDb, tagged.trackPeak, tagged.albumDb, tagged.albumPeak };
        playlist.append(song);
    }
    const float gain = loudnessGain(playlist, c.song, c.mode);
    // loudnessGain returns a factor for the samples, turned into decibels here: 1 gives 0 dB, and
    // 0.5 about -6.02 dB.
    EXPECT_NEAR(20.0f * std::log10(gain), c.expectedDb, 1.0e-4f);
}

// Each track has its own gain but the album's is the same, so the result tells which was used: for
// song 1, -2 or -7. Its peaks do not matter there, as both gains lower the level.
const std::vector<TaggedSong> albumInOrder { { "A", -4.0f, none, -7.0f, none }, { "A", -2.0f, 0.5f, -7.0f, 0.9f },
                                             { "A", -9.0f, none, -7.0f, none } };
// Song 1 has a different album on either side, so nothing suggests an album played in order.
const std::vector<TaggedSong> mixed { { "A", -4.0f, none, -7.0f, none }, { "B", -2.0f, none, -5.0f, none },
                                      { "C", -9.0f, none, -6.0f, none } };

// A peak of 0.8 limits +6 dB to 1 / 0.8 = 1.25, about 1.94 dB; with a peak of 0.5, +3 dB reaches
// only 0.71 and stays. In the album's case the track's peak of 0.5 would let +6 dB through
// (0.998), so only the album's 0.9 explains the expected 0.92 dB. Empty album names do not count
// as the same album, and index 3 of three songs gives 0 dB.
INSTANTIATE_TEST_SUITE_P(Table, LoudnessGain, ::testing::Values(
    GainCase { "OffIgnoresTheTags", LoudnessMode::off, albumInOrder, 1, 0.0f },
    GainCase { "Track", LoudnessMode::track, albumInOrder, 1, -2.0f },
    GainCase { "Album", LoudnessMode::album, albumInOrder, 1, -7.0f },
    GainCase { "AlbumMissingFallsBackToTrack", LoudnessMode::album, { { "A", -3.5f, none, none, none } }, 0, -3.5f },
    GainCase { "NoTagsPlaysAtZero", LoudnessMode::track, { { "A", none, none, none, none } }, 0, 0.0f },
    GainCase { "NoTagsPlaysAtZeroInAlbumMode", LoudnessMode::album, { { "A", none, none, none, none } }, 0, 0.0f },
    GainCase { "AutomaticInAlbumOrderTakesTheAlbum", LoudnessMode::automatic, albumInOrder, 2, -7.0f },
    GainCase { "AutomaticAmongOtherAlbumsTakesTheTrack", LoudnessMode::automatic, mixed, 1, -2.0f },
    GainCase { "AutomaticWithoutAlbumNamesTakesTheTrack", LoudnessMode::automatic,
               { { "", -4.0f, none, -7.0f, none }, { "", -2.0f, none, -7.0f, none } }, 1, -2.0f },
    // +6 dB would take a peak of 0.8 past full scale: 1 / 0.8 is as far as it goes.
    GainCase { "ThePeakBoundsAGain", LoudnessMode::track, { { "A", 6.0f, 0.8f, none, none } }, 0,
               20.0f * std::log10(1.0f / 0.8f) },
    GainCase { "APeakWithRoomLeavesTheGain", LoudnessMode::track, { { "A", 3.0f, 0.5f, none, none } }, 0, 3.0f },
    GainCase { "TheAlbumsPeakBoundsTheAlbumsGain", LoudnessMode::album, { { "A", 1.0f, 0.5f, 6.0f, 0.9f } }, 0,
               20.0f * std::log10(1.0f / 0.9f) },
    GainCase { "NoSuchSong", LoudnessMode::track, albumInOrder, 3, 0.0f }),
    [](const auto& info) { return std::string(info.param.name); });

//==== The settings file =========================================================
TEST(SettingsLoudness, IsKeptAndReadBackAndTheDefaultWritesNothing)
{
    EXPECT_EQ(parseSettings("<Vellomarch><Sandbox path=\"/a\"/></Vellomarch>").loudness, LoudnessMode::automatic);
    for (auto mode : { LoudnessMode::off, LoudnessMode::track, LoudnessMode::album, LoudnessMode::automatic })
    {
        const auto text = makeSettingsElement({ "/s" }, {}, juce::XmlElement("Vellomarch"), 1.0, {}, mode)
                              ->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
        const auto read = parseSettings(text);
        EXPECT_EQ(read.loudness, mode) << text;
        // An element that was understood must not also land in the extras, or it would be carried
        // along as an unknown one.
        EXPECT_EQ(read.extras.getNumChildElements(), 0) << text;
        // The automatic mode is stored by leaving the element out, which the first check above
        // reads back.
        EXPECT_EQ(text.contains("Loudness"), mode != LoudnessMode::automatic) << text;
    }
    // Fixes the exact text: the volume before the loudness, the mode in lower case, and no
    // elements for the empty lists.
    EXPECT_EQ(makeSettingsElement({}, {}, juce::XmlElement("Vellomarch"), 0.5, {}, LoudnessMode::album)
                  ->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<Vellomarch><Volume value=\"0.5\"/><Loudness mode=\"album\"/></Vellomarch>");
}

TEST(SettingsLoudness, AModeThisVersionDoesNotKnowIsKeptAsItWas)
{
    // The unknown mode comes second, so this also shows that it does not replace the known one
    // before it.
    const auto read = parseSettings("<Vellomarch><Loudness mode=\"Track\"/><Loudness mode=\"dynamic\"/></Vellomarch>");
    EXPECT_EQ(read.loudness, LoudnessMode::track) << "names in any case";
    ASSERT_EQ(read.extras.getNumChildElements(), 1);
    EXPECT_EQ(read.extras.getChildElement(0)->getStringAttribute("mode"), "dynamic");
    EXPECT_EQ(parseSettings("<Vellomarch><Loudness mode=\"\"/></Vellomarch>").loudness, LoudnessMode::automatic);
}

//==== The engine ================================================================
// Each song's frames come out at its own gain, the next song's from its first frame, within
// the same block; a new gain for the song playing is reached by a short ramp.
TEST(LoudnessEngine, EachSongPlaysAtItsOwnGainFromItsFirstFrame)
{
    vmtest::TempDir temp;
    vmtest::EngineHarness harness;
    std::vector<std::vector<float>> songs;
    juce::StringArray paths;
    for (int i = 0; i < 2; ++i)
    {
        const auto file = temp.file(juce::String(i + 1) + " - song.wav");
        // Song 0 has 3000 frames and song 1 has 47,100, enough for every block rendered below.
        ASSERT_TRUE(vmtest::writeSong(file, vmtest::AudioKind::wav, 44100.0, 3000 + 44100 * i, i));
        std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
        ASSERT_NE(reader, nullptr);
        // The plain decoded samples, stereo and interleaved, are what the output is compared with.
        songs.push_back(vmtest::decodeInterleaved(*reader));
        paths.add(file.getFullPathName());
    }
    harness.files.add(paths);
    // Powers of two: the products are exact.
    harness.gains = { 0.5f, 2.0f };
    ASSERT_EQ(harness.engine->start(0), 0);

    // Ten blocks are 5120 frames: song 0 fills five blocks and 440 frames of the next, and song 1
    // supplies the other 2120.
    const auto heard = harness.output->renderBlocks(10, 512);  // song 0 ends inside the seventh block
    for (size_t i = 0; i < heard.size(); ++i)
    {
        const bool first = i < songs[0].size();
        // Past song 0's samples the index restarts at song 1's first one, so a gain that changed a
        // single frame early or late would fail.
        const float expected = first ? 0.5f * songs[0][i] : 2.0f * songs[1][i - songs[0].size()];
        ASSERT_EQ(heard[i], expected) << "sample " << i;
    }

    // The gain asked for while it plays: ramped, then held.
    vmtest::pumpFor(5);
    harness.gains[1] = 1.0f;
    // Has the engine take up the changed gain while the song plays on.
    harness.engine->refreshGains();
    // Counted within song 1, so 5120 - 3000 = 2120, and read before the next blocks move it on.
    const auto at = (juce::int64) harness.engine->getFramesPlayed();
    const auto after = harness.output->renderBlocks(8, 512);
    const int rampFrames = (int) std::lround(VolumeRamp::rampSeconds * 44100.0);
    // From the end of the ramp the gain is exactly 1, so samples must equal the decoded ones. One
    // channel is compared, hence the step of two.
    for (int i = rampFrames; i < 8 * 512; ++i)
        ASSERT_EQ(after[(size_t) (2 * i)], songs[1][(size_t) (2 * (at + i))]) << "frame " << i;
    for (int i = 1; i < rampFrames; ++i)
    {
        const float sample = songs[1][(size_t) (2 * (at + i))];
        // Dividing by a sample near zero would magnify rounding errors into a false gain.
        if (std::abs(sample) < 0.01f)
            continue;
        const float gain = after[(size_t) (2 * i)] / sample;
        // On the way from 2 to 1 the gain may not leave that range, give or take 0.001; the shape
        // of the ramp is left open.
        EXPECT_TRUE(gain >= 0.999f && gain <= 2.001f) << "frame " << i << " at " << gain;
    }
}
}
