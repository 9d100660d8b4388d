#include "audio/AudioReaderFactory.h"
#include "audio/FdInputStream.h"
#include "audio/LibavSampleSource.h"
#include "audio/SongHeader.h"
#include "cover/EmbeddedPicture.h"
#include "support/EncodedFixtures.h"
#include "support/PlaybackTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

#include <memory>

// The kinds read through libopusfile and FFmpeg, each made by its own project's encoder: every
// one opens, its header gives the length the decoder plays, lossless and PCM codings decode to
// exactly what ffmpeg gives, and tags and covers come through TagLib.
namespace
{
using vmtest::Encoding;
using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

constexpr double rate = 48000.0;
constexpr juce::int64 sourceFrames = 30011;  // not a whole number of any codec's blocks

struct RouteCase
{
    const char* name;
    Encoding encoding;
    const char* fileName;
    juce::int64 frames;      // what plays: the source's frames, or the codec's whole blocks
    bool sameAsFfmpeg;       // lossless or PCM: sample for sample what ffmpeg decodes
    // How far a block read after a seek may differ from the same block read straight on: lossy
    // decoders (and FFmpeg's IMA ADPCM for QuickTime, which keeps its state across blocks)
    // rebuild their state after a seek, as their own libraries do.
    float seekTolerance = 0.0f;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class FormatRouteTest : public ::testing::TestWithParam<RouteCase>
{
protected:
    juce::File encode(const vmtest::EncodedTags& tags = {})
    {
        const auto source = temp.file("source.wav");
        EXPECT_TRUE(vmtest::writeSong(source, vmtest::AudioKind::wav, rate, sourceFrames, 1));
        const auto song = temp.file(GetParam().fileName);
        EXPECT_TRUE(vmtest::encodeSong(source, song, GetParam().encoding, tags));
        return song;
    }

    vmtest::TempDir temp;
};

TEST_P(FormatRouteTest, OpensWithTheHeadersLengthToTheSample)
{
    const auto& c = GetParam();
    const auto song = encode();
    ReaderPtr reader(createReaderForFile(song.getFullPathName()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, rate);
    EXPECT_EQ(reader->lengthInSamples, c.frames);
    const auto decoded = vmtest::decodeInterleaved(*reader);
    EXPECT_EQ((juce::int64) decoded.size() / 2, c.frames);

    // The loader's length is read from the headers alone, and is the one that plays.
    const auto header = readSongHeader(song.getFullPathName());
    EXPECT_EQ(header.verdict, SongHeader::exact);
    EXPECT_EQ(header.frames, c.frames);
    EXPECT_EQ(header.sampleRate, rate);
}

TEST_P(FormatRouteTest, LosslessCodingsDecodeAsFfmpegDoes)
{
    const auto& c = GetParam();
    if (! c.sameAsFfmpeg)
        GTEST_SKIP() << "lossy";
    const auto song = encode();
    ReaderPtr reader(createReaderForFile(song.getFullPathName()));
    ASSERT_NE(reader, nullptr);
    const auto ours = vmtest::decodeInterleaved(*reader);
    const auto reference = vmtest::decodeWithFfmpeg(song);
    ASSERT_EQ(ours.size(), reference.size());
    EXPECT_TRUE(vmtest::framesEqual(ours, 0, reference, 0, (juce::int64) ours.size() / 2));
}

TEST_P(FormatRouteTest, ASeekLandsOnTheSampleAReadFromTheStartReaches)
{
    const auto& c = GetParam();
    const auto song = encode();
    ReaderPtr reader(createReaderForFile(song.getFullPathName()));
    ASSERT_NE(reader, nullptr);
    const auto whole = vmtest::decodeInterleaved(*reader);
    ReaderPtr again(createReaderForFile(song.getFullPathName()));
    ASSERT_NE(again, nullptr);
    for (const juce::int64 at : { c.frames / 2, (juce::int64) 1234, c.frames - 100, (juce::int64) 0 })
    {
        juce::AudioBuffer<float> block(2, 64);
        ASSERT_TRUE(again->read(&block, 0, 64, at, true, true));
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(block.getSample(0, i), whole[(size_t) (at + i) * 2], c.seekTolerance) << "frame " << at + i;
    }
}

TEST_P(FormatRouteTest, TagsAndCoverComeThrough)
{
    const auto& c = GetParam();
    if (c.encoding != Encoding::opus && c.encoding != Encoding::aac && c.encoding != Encoding::alac
        && c.encoding != Encoding::oggFlac)
        GTEST_SKIP() << "the WAV and AIFF codings keep their ID3 chunk's route";
    const auto cover = temp.file("cover.png");
    ASSERT_TRUE(vmtest::writeImage(cover, vmtest::makeQuadrantImage(32)));
    vmtest::EncodedTags tags { "Title One", "Artist", "Album", "7", {} };
    // ffmpeg writes no picture into Ogg FLAC.
    if (c.encoding != Encoding::oggFlac)
        tags.cover = cover;
    const auto song = encode(tags);
    const auto tag = readTagForFile(song.getFullPathName());
    EXPECT_EQ(tagTextToDisplay(tag.getTitle()), tags.title);
    EXPECT_EQ(tag.getArtist(), "Artist");
    EXPECT_EQ(tag.getAlbum(), "Album");
    EXPECT_EQ(tag.getTrack(), "7");
    if (tags.cover != juce::File())
    {
        const auto image = loadEmbeddedCover(song.getFullPathName());
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), 32);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormatRouteTest, ::testing::Values(
    RouteCase { "Opus", Encoding::opus, "song.opus", sourceFrames, false, 0.2f },
    RouteCase { "OpusNamedOgg", Encoding::opus, "song.ogg", sourceFrames, false, 0.2f },
    RouteCase { "OpusNamedOga", Encoding::opus, "song.OGA", sourceFrames, false, 0.2f },
    RouteCase { "Aac", Encoding::aac, "song.m4a", sourceFrames, false, 0.05f },
    RouteCase { "Alac", Encoding::alac, "song.m4a", sourceFrames, true },
    RouteCase { "AlacNamedMp4", Encoding::alac, "song.mp4", sourceFrames, true },
    RouteCase { "AudioBook", Encoding::aac, "book.m4b", sourceFrames, false, 0.05f },
    // An edit list in thousandths of a second cuts to the last whole one, as FFmpeg plays it.
    RouteCase { "AacMovieInMilliseconds", Encoding::aacMovieInMilliseconds, "song.m4a", 30000, false, 0.05f },
    // No edit list: the encoder's delay (1024) and padding to its last frame play.
    RouteCase { "AacWithoutEditList", Encoding::aacWithoutEditList, "song.m4a", 31035, false, 0.05f },
    RouteCase { "AacTrimmedByItunSmpb", Encoding::aacItunesTrim, "song.m4a", sourceFrames, false, 0.05f },
    RouteCase { "FlacInOgg", Encoding::oggFlac, "song.oga", sourceFrames, true },
    RouteCase { "WavALaw", Encoding::wavAlaw, "alaw.wav", sourceFrames, true },
    RouteCase { "WavMuLaw", Encoding::wavMulaw, "mulaw.wav", sourceFrames, true },
    RouteCase { "WavFloat64", Encoding::wavFloat64, "f64.wav", sourceFrames, true },
    // IMA ADPCM codes whole blocks: the last one's padding plays, as ffmpeg plays it.
    RouteCase { "WavImaAdpcm", Encoding::wavImaAdpcm, "ima.wav", 30510, true },
    RouteCase { "AiffALaw", Encoding::aiffAlaw, "alaw.aif", sourceFrames, true },
    RouteCase { "AiffMuLaw", Encoding::aiffMulaw, "mulaw.aiff", sourceFrames, true },
    RouteCase { "AiffFloat64", Encoding::aiffFloat64, "f64.aif", sourceFrames, true },
    RouteCase { "AiffImaAdpcm", Encoding::aiffImaAdpcm, "ima4.aif", 30016, true, 0.01f }),
    [](const auto& info) { return std::string(info.param.name); });

// iTunSMPB trims as an edit list does: the same encode, its delay and padding stated either
// way, plays the same samples.
TEST(FormatRouteTrim, ItunSmpbTrimsTheSamplesAnEditListTrims)
{
    vmtest::TempDir temp;
    const auto source = temp.file("source.wav");
    ASSERT_TRUE(vmtest::writeSong(source, vmtest::AudioKind::wav, rate, sourceFrames, 1));
    std::vector<float> decoded[2];
    const Encoding encodings[] = { Encoding::aac, Encoding::aacItunesTrim };
    for (int i = 0; i < 2; ++i)
    {
        const auto song = temp.file("song" + juce::String(i) + ".m4a");
        ASSERT_TRUE(vmtest::encodeSong(source, song, encodings[i]));
        ReaderPtr reader(createReaderForFile(song.getFullPathName()));
        ASSERT_NE(reader, nullptr);
        decoded[i] = vmtest::decodeInterleaved(*reader);
    }
    ASSERT_EQ(decoded[1].size(), decoded[0].size());
    EXPECT_TRUE(vmtest::framesEqual(decoded[1], 0, decoded[0], 0, (juce::int64) decoded[0].size() / 2));
}

// Read straight into the reader's buffers, a song of any channel count gives what the
// interleaved form gives: each channel in its own buffer, a mono song's second buffer left as it
// was, buffers past the second silent.
TEST(FormatRouteChannels, ReadsIntoEachChannelsBufferGiveTheInterleavedSamples)
{
    struct Case { const char* codec; int channels; };
    const Case cases[] = { { "pcm_alaw", 1 }, { "pcm_alaw", 2 }, { "pcm_mulaw", 2 }, { "pcm_f64le", 3 },
                           { "adpcm_ima_wav", 2 }, { "adpcm_ima_wav", 1 } };
    const char* voices[] = { "sin(440*2*PI*t)", "0.5*sin(660*2*PI*t)", "0.25*sin(220*2*PI*t)" };
    vmtest::TempDir temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.codec) + " " + juce::String(c.channels));
        const auto song = temp.file(juce::String(c.codec) + juce::String(c.channels) + ".wav");
        juce::StringArray expressions(voices, c.channels);
        ASSERT_EQ(vmtest::runCommand({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                       "aevalsrc=" + expressions.joinIntoString("|") + ":s=48000:d=0.3", "-c:a",
                                       c.codec, song.getFullPathName() }), 0);
        auto file = decoder::openRegularFileStream(song.getFullPathName().toRawUTF8());
        ASSERT_NE(file, nullptr);
        const auto input = decoder::libavInputOf(decoder::FF_WAV, *file);
        std::unique_ptr<decoder::SampleSource, void (*)(decoder::SampleSource*)> source(
            decoder::openLibavSampleSource(std::move(file), input), [](decoder::SampleSource* s) { s->unref(); });
        ReaderPtr reader(createReaderForFile(song.getFullPathName()));
        ASSERT_NE(source, nullptr);
        ASSERT_NE(reader, nullptr);
        const int frames = source->getLength();
        std::vector<float> interleaved((size_t) frames * (size_t) c.channels);
        ASSERT_EQ(source->read(frames, interleaved.data()), frames);

        constexpr float untouched = 7.0f;
        juce::AudioBuffer<float> buffers(3, frames);
        for (int ch = 0; ch < 3; ++ch)
            juce::FloatVectorOperations::fill(buffers.getWritePointer(ch), untouched, frames);
        // In blocks that end inside the decoder's frames.
        for (int at = 0; at < frames; at += 1000)
        {
            int* destinations[3];
            for (int ch = 0; ch < 3; ++ch)
                destinations[ch] = reinterpret_cast<int*>(buffers.getWritePointer(ch, at));
            ASSERT_TRUE(reader->readSamples(destinations, 3, 0, at, juce::jmin(1000, frames - at)));
        }
        for (int i = 0; i < frames; ++i)
        {
            const auto* frame = interleaved.data() + (size_t) i * (size_t) c.channels;
            ASSERT_EQ(buffers.getSample(0, i), frame[0]) << i;
            ASSERT_EQ(buffers.getSample(1, i), c.channels >= 2 ? frame[1] : untouched) << i;
            ASSERT_EQ(buffers.getSample(2, i), 0.0f) << i;
        }
    }
}

//==== The safe form ================================================================================
juce::File writeSource(const vmtest::TempDir& temp)
{
    const auto source = temp.file("source.wav");
    EXPECT_TRUE(vmtest::writeSong(source, vmtest::AudioKind::wav, rate, 4800, 1));
    return source;
}

// An .mp4 whose streams are not one audio stream is no song: a film, or two soundtracks.
TEST(FormatRouteSafety, AnMp4WithAVideoOrASecondAudioStreamIsRefused)
{
    vmtest::TempDir temp;
    const auto source = writeSource(temp);
    const auto film = temp.file("film.mp4"), twoTracks = temp.file("two.m4a");
    ASSERT_EQ(vmtest::runCommand({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.1",
                                   "-i", source.getFullPathName(), "-c:v", "mpeg4", "-c:a", "alac", "-shortest",
                                   film.getFullPathName() }), 0);
    ASSERT_EQ(vmtest::runCommand({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.getFullPathName(), "-i",
                                   source.getFullPathName(), "-map", "0:a", "-map", "1:a", "-c:a", "alac",
                                   twoTracks.getFullPathName() }), 0);
    for (const auto& file : { film, twoTracks })
    {
        SCOPED_TRACE(file.getFileName());
        EXPECT_EQ(ReaderPtr(createReaderForFile(file.getFullPathName())), nullptr);
        EXPECT_EQ(readSongHeader(file.getFullPathName()).verdict, SongHeader::notOpened);
    }
}

// Data decides, not the name: bytes that are no MP4 are refused before FFmpeg sees them, and a
// WAV that JUCE reads stays with JUCE whatever FFmpeg could do with it.
TEST(FormatRouteSafety, TheDataNotTheNameChoosesTheRoute)
{
    vmtest::TempDir temp;
    const auto source = writeSource(temp);
    const auto wavNamedM4a = temp.file("wav.m4a");
    ASSERT_TRUE(source.copyFileTo(wavNamedM4a));
    EXPECT_EQ(ReaderPtr(createReaderForFile(wavNamedM4a.getFullPathName())), nullptr);

    ReaderPtr plain(createReaderForFile(source.getFullPathName()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getFormatName(), "WAV file");

    const auto opus = temp.file("song.ogg");
    ASSERT_TRUE(vmtest::encodeSong(source, opus, Encoding::opus));
    ReaderPtr opusReader(createReaderForFile(opus.getFullPathName()));
    ASSERT_NE(opusReader, nullptr);
    EXPECT_EQ(opusReader->getFormatName(), "Ogg Opus file");
}

// Two Opus streams one after the other play as one song, the second after the first.
TEST(FormatRouteSafety, AChainedOpusFilePlaysEveryLink)
{
    vmtest::TempDir temp;
    const auto first = temp.file("a.wav"), second = temp.file("b.wav");
    ASSERT_TRUE(vmtest::writeSong(first, vmtest::AudioKind::wav, rate, 9600, 1));
    ASSERT_TRUE(vmtest::writeSong(second, vmtest::AudioKind::wav, rate, 4800, 2));
    const auto a = temp.file("a.opus"), b = temp.file("b.opus"), chained = temp.file("chained.opus");
    ASSERT_TRUE(vmtest::encodeSong(first, a, Encoding::opus));
    ASSERT_TRUE(vmtest::encodeSong(second, b, Encoding::opus));
    ASSERT_TRUE(vmtest::writeBytes(chained, vmtest::fileBytes(a) + vmtest::fileBytes(b)));
    ReaderPtr reader(createReaderForFile(chained.getFullPathName()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 9600 + 4800);
    // Its header alone does not say: the loader asks the reader.
    EXPECT_EQ(readSongHeader(chained.getFullPathName()).verdict, SongHeader::unknown);
}
} // namespace
