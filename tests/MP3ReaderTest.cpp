/*
 * Exercises the MP3 format and its reader at several levels: stream ownership, real encoded files,
 * trimming of encoder delay, the read routine, and files that hold something other than their name
 * says. The file-based tests write a fixture into a TempDir, open it through openMp3 and compare
 * the samples with the source signal, with libmpg123's own decode or with JUCE's reader. The
 * read-routine tests need no file: they attach a ScriptedSource to an MP3Reader and check the
 * output against the formula that made the samples. A shared SourceLog counts the calls the source
 * receives and outlives it.
 */
#include "audio/BigEndian.h"
#include "audio/MP3AudioFormat.h"
#include "audio/SampleSource.h"
#include "audio/SongHeader.h"
#include "support/AudioTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace vmtest;

namespace
{
using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

// Gives the caller the reader, or null when the file does not open. Passing true has the format
// delete the stream on failure, so a caller that expects null has nothing left to release.
ReaderPtr openMp3(const juce::File& file)
{
    // The format object is gone once this function returns, so the reader it makes must not depend
    // on it.
    MP3AudioFormat format;
    return ReaderPtr(format.createReaderFor(new juce::FileInputStream(file), true));
}

// Reads through readSamples the way the framework's read passes its arguments.
bool readInto(juce::AudioFormatReader& reader, std::vector<float*> channels, juce::int64 start, int frames,
              int offset = 0)
{
    // JUCE passes floating-point destinations through int pointers, hence the cast. The size of
    // the vector becomes the channel count, so a test decides how many destinations the reader
    // sees, and an entry may be null. The offset counts samples, not bytes.
    return reader.readSamples(reinterpret_cast<int* const*>(channels.data()), (int) channels.size(), offset, start,
                              frames);
}

// Compares bit patterns, not values: 0.0f and -0.0f are equal under == but differ here. Both
// arrays must hold n samples.
bool bitIdentical(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * (size_t) n) == 0; }

//==== Format =======================================================================================

TEST(MP3AudioFormatTest, AnswersLikeAReadOnlyCompressedFormat)
{
    MP3AudioFormat format;
    EXPECT_EQ(format.getFormatName(), "MP3 file");
    EXPECT_EQ(format.getFileExtensions(), juce::StringArray { ".mp3" });
    // The two paths differ only in their extension, which pins down that the extension decides.
    EXPECT_TRUE(format.canHandleFile(juce::File("/music/song.mp3")));
    EXPECT_FALSE(format.canHandleFile(juce::File("/music/song.wav")));
    EXPECT_TRUE(format.getPossibleSampleRates().isEmpty());
    EXPECT_TRUE(format.getPossibleBitDepths().isEmpty());
    EXPECT_TRUE(format.canDoStereo());
    EXPECT_TRUE(format.canDoMono());
    EXPECT_TRUE(format.isCompressed());
    EXPECT_TRUE(format.getQualityOptions().isEmpty());

    juce::MemoryOutputStream out;
    // A writer would take over the stream it is given, which a stack object could not survive; a
    // null result leaves it with the test.
    EXPECT_EQ(format.createWriterFor(&out, 44100.0, 2, 16, {}, 0), nullptr);
}

// Streams that tell when they are deleted, to follow who owns them.
struct TrackedFileStream : juce::FileInputStream
{
    // The flag is held by reference and written by the destructor, so it has to outlive the
    // stream.
    TrackedFileStream(const juce::File& f, bool& flag) : juce::FileInputStream(f), deleted(flag) {}
    ~TrackedFileStream() override { deleted = true; }
    bool& deleted;
};

struct TrackedMemoryStream : juce::MemoryInputStream
{
    // The true makes the base class copy the data, so the stream does not depend on the block it
    // was built from.
    TrackedMemoryStream(const juce::MemoryBlock& data, bool& flag) : juce::MemoryInputStream(data, true), deleted(flag) {}
    ~TrackedMemoryStream() override { deleted = true; }
    bool& deleted;
};

class MP3StreamOwnershipTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on the
    // file being there.
    void SetUp() override { ASSERT_TRUE(writeMp3(mp3, 44100, 2, 20000)); }
    TempDir temp;
    // Initialised from temp, so it must stay declared after it: members are built in declaration
    // order.
    juce::File mp3 = temp.file("song.mp3");
};

TEST_F(MP3StreamOwnershipTest, AnOpenReaderOwnsItsStream)
{
    bool deleted = false;
    MP3AudioFormat format;
    // The flag is false, yet the stream must still go when the reader does: it governs failed
    // opens only.
    ReaderPtr reader(format.createReaderFor(new TrackedFileStream(mp3, deleted), false));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(deleted);
    reader.reset();
    EXPECT_TRUE(deleted);
}

TEST_F(MP3StreamOwnershipTest, AFailedOpenDeletesTheStreamOnlyWhenAskedTo)
{
    juce::MemoryBlock mp3Bytes;
    ASSERT_TRUE(mp3.loadFileAsData(mp3Bytes));
    temp.file("notes.mp3").replaceWithText("just some words, no sound at all\n");

    // The factory runs once per combination, so each attempt gets a fresh stream tied to its own
    // flag.
    struct Case { const char* what; std::function<juce::InputStream*(bool&)> make; };
    const std::vector<Case> cases {
        // The decoder opens files by name, so MP3 data in memory does not open.
        { "memory stream", [&](bool& d) { return new TrackedMemoryStream(mp3Bytes, d); } },
        { "missing file", [&](bool& d) { return new TrackedFileStream(temp.file("gone.mp3"), d); } },
        { "text file", [&](bool& d) { return new TrackedFileStream(temp.file("notes.mp3"), d); } },
    };
    MP3AudioFormat format;
    for (const auto& c : cases)
        for (const bool deleteOnFailure : { true, false })
        {
            SCOPED_TRACE(juce::String(c.what) + (deleteOnFailure ? ", delete" : ", keep"));
            bool deleted = false;
            // With deleteOnFailure set, this pointer dangles after createReaderFor, so it is used
            // again only if the flag shows that the stream survived.
            juce::InputStream* stream = c.make(deleted);
            EXPECT_EQ(format.createReaderFor(stream, deleteOnFailure), nullptr);
            EXPECT_EQ(deleted, deleteOnFailure);
            if (! deleted)
            {
                // Asking for the length shows that the kept stream is still usable: zero for the
                // missing file, positive for the other two. It still belongs to the test, which
                // therefore deletes it.
                EXPECT_EQ(stream->getTotalLength() > 0, juce::String(c.what) != "missing file");
                delete stream;
            }
        }
}

//==== Decoding real MP3 files ======================================================================

struct Mp3Case
{
    int sampleRate;
    int channels;
    bool lameHeader;
};

// GoogleTest allows only letters, digits and underscores here and needs distinct names, so all
// three fields go in: { 22050, 2, false } becomes 22050StereoWithoutLameHeader.
std::string mp3CaseName(const ::testing::TestParamInfo<Mp3Case>& info)
{
    const auto& c = info.param;
    return std::to_string(c.sampleRate) + (c.channels == 1 ? "Mono" : "Stereo")
           + (c.lameHeader ? "WithLameHeader" : "WithoutLameHeader");
}

class MP3DecodeTest : public ::testing::TestWithParam<Mp3Case>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        // About 1.3 seconds plus 17 frames, so the sound does not fill a whole number of MPEG
        // frames: at 44100 Hz it is 57347 = 49 * 1152 + 899, and the encoder has to pad the end.
        sourceFrames = (juce::int64) (c.sampleRate * 1.3) + 17;
        // A fixed bitrate that leaves room for the LAME header in the first frame at every rate
        // (at lame's low default for 22050 Hz mono it silently leaves the header out).
        juce::StringArray extra { "-b", "96" };
        if (! c.lameHeader)
            extra.add("-t");
        ASSERT_TRUE(writeMp3(file, c.sampleRate, c.channels, sourceFrames, extra));
    }
    TempDir temp;
    juce::File file = temp.file("song.mp3");
    juce::int64 sourceFrames = 0;
};

TEST_P(MP3DecodeTest, FieldsDescribeTheSource)
{
    const auto& c = GetParam();
    auto reader = openMp3(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), "MP3 file");
    EXPECT_EQ(reader->sampleRate, (double) c.sampleRate);
    EXPECT_EQ(reader->numChannels, (unsigned) c.channels);
    // The depth is that of the decoded source, while the samples are handed out as floats, so this
    // and the next line hold together.
    EXPECT_EQ(reader->bitsPerSample, 16u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_TRUE(reader->metadataValues.getAllKeys().isEmpty());
    // The cast is unchecked and relies on MP3AudioFormat creating MP3Reader objects. The size is
    // in bytes: 16384 holds 4096 stereo frames of 16 bits.
    EXPECT_EQ(static_cast<MP3Reader&>(*reader).getSampleBufferSize(), 16384u);
}

// The length is what a full decode delivers, so a song is neither cut nor padded: with the
// LAME header that is exactly the encoded PCM, without it the encoder's delay and padding too.
TEST_P(MP3DecodeTest, LengthIsExactAndTheDecodeIsLibmpg123sOwn)
{
    auto reader = openMp3(file);
    ASSERT_NE(reader, nullptr);
    const auto raw = decodeWithMpg123(file);
    ASSERT_TRUE(raw.ok);
    // Asserted rather than expected, because the loop below indexes raw.samples by the reader's
    // frame count and would run off its end if the reader had more frames.
    ASSERT_EQ(reader->lengthInSamples, raw.frames());
    EXPECT_EQ(raw.scannedLength, raw.frames());
    if (GetParam().lameHeader)
        EXPECT_EQ(reader->lengthInSamples, sourceFrames);
    else
        EXPECT_GT(reader->lengthInSamples, sourceFrames);

    const auto decoded = readAll(*reader);
    const int channels = (int) reader->numChannels;
    // The raw samples are interleaved: in stereo, channel 1 of frame 10 is at 10 * 2 + 1 = 21.
    // Dividing a 16-bit value by 32768 is exact in float, so no tolerance is needed. Counting
    // gives one failure instead of thousands.
    int mismatches = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < decoded.getNumSamples(); ++i)
            mismatches += decoded.getSample(c, i) != (float) raw.samples[(size_t) (i * channels + c)] / 32768.0f;
    EXPECT_EQ(mismatches, 0);
}

// With the LAME header the decode lines up with the source sample for sample; without it, the
// encoder's delay (576) and the decoder's (529) come first. The lag is searched within less
// than half a period of the test tones, so it is unambiguous.
TEST_P(MP3DecodeTest, DecodedSoundFollowsTheSource)
{
    auto reader = openMp3(file);
    ASSERT_NE(reader, nullptr);
    const auto decoded = readAll(*reader);
    const double rate = reader->sampleRate;
    const int expectedLag = GetParam().lameHeader ? 0 : 576 + 529;
    int lag = 0;
    double best = -1e30;
    // Without the header the candidates run from 1085 to 1125. With it they run from 0 to 20, as
    // jmax keeps the lag from going negative.
    for (int candidate = juce::jmax(0, expectedLag - 20); candidate <= expectedLag + 20; ++candidate)
    {
        double sum = 0;
        // Correlates 4096 source frames, from frame 8000 on, with the decode shifted by the
        // candidate; the sum peaks where both line up. The highest index read is 8000 + 1125 +
        // 4095 = 13220, so a fixture must be longer than that.
        for (int i = 0; i < 4096; ++i)
            sum += decoded.getSample(0, 8000 + candidate + i) * testSignal(0, 8000 + i, rate);
        if (sum > best)
            best = sum, lag = candidate;
    }
    EXPECT_EQ(lag, expectedLag);

    for (int c = 0; c < (int) reader->numChannels; ++c)
    {
        double signal = 0, noise = 0;
        for (int i = 0; i < (int) sourceFrames && i + lag < decoded.getNumSamples(); ++i)
        {
            const double s = testSignal(c, i, rate);
            const double d = decoded.getSample(c, i + lag) - s;
            signal += s * s;
            noise += d * d;
        }
        // 20 dB means that the error carries less than a hundredth of the signal's energy. Lossy
        // coding rules out equality, but a gain off by half, for example, would reach only 6 dB.
        EXPECT_GT(10.0 * std::log10(signal / noise), 20.0) << "channel " << c;
    }
}

// libmpg123 seeks sample-exactly. Its output after a seek is bit-identical for MPEG-1 stereo;
// for mono and MPEG-2 streams its synthesis rounds some samples one 16-bit step differently
// after a seek (libmpg123 1.31 does so on its own, whatever the decoder), so there one step
// is allowed. A wrong position would differ by far more.
TEST_P(MP3DecodeTest, ReadsAnywhereMatchAStraightDecode)
{
    auto reader = openMp3(file);
    ASSERT_NE(reader, nullptr);
    const auto whole = readAll(*reader);
    const auto length = reader->lengthInSamples;
    // 32000 Hz is the lowest MPEG-1 rate, so the 44100 and 48000 Hz stereo fixtures must match
    // exactly, and the 22050 Hz and mono ones get the one-step tolerance.
    const bool bitExact = GetParam().channels == 2 && GetParam().sampleRate >= 32000;
    const float allowed = bitExact ? 0.0f : 1.0f / 32768.0f;
    const int block = 3000;
    // Out of order, across frame boundaries, and running off the end.
    const juce::int64 starts[] = { length / 2, 1153, 0, length - 1, 1152, 577, length - 1700, 1, 4000, length / 3 };
    juce::AudioBuffer<float> got(2, block);
    for (const auto start : starts)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        got.clear();
        ASSERT_TRUE(readInto(*reader, { got.getWritePointer(0), got.getWritePointer(1) }, start, block));
        const int inside = (int) juce::jmin((juce::int64) block, length - start);
        for (int c = 0; c < (int) reader->numChannels; ++c)
        {
            if (bitExact)
                EXPECT_TRUE(bitIdentical(got.getReadPointer(c), whole.getReadPointer(c, (int) start), inside)) << c;
            float worst = 0.0f;
            for (int i = 0; i < inside; ++i)
                worst = juce::jmax(worst, std::abs(got.getSample(c, i) - whole.getSample(c, (int) start + i)));
            EXPECT_LE(worst, allowed) << c;
            for (int i = inside; i < block; ++i)
                ASSERT_EQ(got.getSample(c, i), 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MP3DecodeTest,
                         ::testing::Values(Mp3Case { 44100, 2, true }, Mp3Case { 44100, 2, false },
                                           Mp3Case { 44100, 1, true }, Mp3Case { 22050, 1, true },
                                           Mp3Case { 22050, 2, false }, Mp3Case { 48000, 2, true },
                                           Mp3Case { 48000, 1, false }),
                         mp3CaseName);

//==== Who trims ======================================================================================

// Makes the LAME tag after the Info header unreadable: its encoder name starts with a zero byte.
bool dropLameTag(juce::MemoryBlock& song)
{
    const auto* data = static_cast<const uint8_t*>(song.getData());
    // The Info header sits in the first MPEG frame, so searching the first 4096 bytes is enough
    // and leaves out chance matches further on.
    const std::string text(static_cast<const char*>(song.getData()), juce::jmin(song.getSize(), (size_t) 4096));
    const auto info = text.find("Info");
    if (info == std::string::npos)
        return false;
    // The flags word tells which optional fields stand before the LAME tag: 1 the frame count (4
    // bytes), 2 the byte count (4), 4 the seek table (100) and 8 the quality (4). With all four
    // set, the tag starts at info + 8 + 112 = info + 120.
    const uint32_t flags = bytes::bigEndian32(data + info + 4);
    const size_t lame = info + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0)
                        + ((flags & 8) ? 4 : 0);
    // Checks that the offset really landed on the encoder's name before a byte is overwritten. The
    // false ends the calling test, which would otherwise run on an unchanged file.
    if (lame >= song.getSize() || data[lame] != 'L')
        return false;
    song[lame] = 0;
    return true;
}

// A whole file whose Info header is believed is trimmed by libmpg123 (gapless mode). In a file
// cut short, the scan that finds its true length (for the reader's length and seeks) finds
// fewer frames than announced, and libmpg123 then gives up trimming: the reader cuts the
// header's delays itself. Either way the reader plays libmpg123's untrimmed decode from the
// delays on, and a row read from the header alone has the reader's length.
TEST(MP3TrimTest, WholeFilesAreTrimmedByLibmpg123AndCutOnesByTheReader)
{
    struct Case
    {
        const char* name;
        double rate;
        // Changes the encoded bytes in place; returning false means the edit could not be made and
        // ends the test.
        std::function<bool(juce::MemoryBlock&)> edit;
        int delays; // the decoder's 529 and the encoder's 576, where the LAME tag tells it
        bool whole;
    };
    const auto keep = [](juce::MemoryBlock&) { return true; };
    const Case cases[] = {
        { "whole", 44100, keep, 529 + 576, true },
        { "whole MPEG-2", 22050, keep, 529 + 576, true },
        { "without a LAME tag", 44100, dropLameTag, 529, true },
        { "cut in half", 44100, [](juce::MemoryBlock& b) { b.setSize(b.getSize() / 2); return true; }, 529 + 576, false },
    };
    TempDir temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto source = temp.file("source.mp3");
        ASSERT_TRUE(writeMp3(source, c.rate, 2, (juce::int64) c.rate * 4 / 3, { "-b", "64" }));
        juce::MemoryBlock bytes;
        ASSERT_TRUE(source.loadFileAsData(bytes));
        ASSERT_TRUE(c.edit(bytes));
        const auto file = temp.file("song.mp3");
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

        // Both decodes come from the same edited bytes; the second one runs with gapless trimming
        // off, so the delays are still at its start.
        const auto gapless = decodeWithMpg123(file);
        const auto untrimmed = decodeWithMpg123(file, false);
        ASSERT_TRUE(gapless.ok && untrimmed.ok);
        auto reader = openMp3(file);
        ASSERT_NE(reader, nullptr);
        const auto decoded = readAll(*reader);
        // Counts the samples that differ from a libmpg123 decode read from frame "from" on. With
        // from = 529 + 576 = 1105, the reader's frame 0 must equal frame 1105 of the yardstick.
        const auto sameAs = [&](const RawMpegDecode& yardstick, int from) {
            int mismatches = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < decoded.getNumSamples(); ++i)
                    mismatches += decoded.getSample(ch, i)
                                  != (float) yardstick.samples[(size_t) ((i + from) * 2 + ch)] / 32768.0f;
            return mismatches;
        };
        // Guards the indexing in sameAs: the reader's frames, shifted by the delays, must still
        // lie inside the untrimmed decode.
        ASSERT_LE(reader->lengthInSamples + c.delays, untrimmed.frames());
        EXPECT_EQ(sameAs(untrimmed, c.delays), 0);
        if (c.whole)
        {
            ASSERT_EQ(reader->lengthInSamples, gapless.frames());
            EXPECT_EQ(sameAs(gapless, 0), 0);
        }
        else
        {
            // Only the start is trimmed in a cut file: the reader runs on to the last frame that
            // decodes.
            EXPECT_EQ(reader->lengthInSamples, untrimmed.frames() - c.delays);
            EXPECT_EQ(gapless.scannedLength, untrimmed.frames()) << "libmpg123 trims a cut file after all";
        }

        const auto header = readSongHeader(file.getFullPathName());
        // Any other verdict is accepted for the cut file alone; for a whole file the header by
        // itself must settle the length.
        if (header.verdict == SongHeader::exact)
            EXPECT_EQ(header.frames, reader->lengthInSamples);
        else
            EXPECT_FALSE(c.whole) << "a whole file's row has its exact length";
    }
}

//==== The read routine against a scripted source ===================================================

struct SourceLog
{
    // Held through a shared_ptr by both the test and the source, so the counts can still be read
    // after the reader has destroyed the source.
    int reads = 0, seeks = 0;
    bool destroyed = false;
};

// A source whose samples are a known function of frame and channel, counting what it is asked.
class ScriptedSource final : public decoder::SampleSource
{
public:
    ScriptedSource(std::shared_ptr<SourceLog> l, int ch, decoder::SampleFormat f, int len, bool seekable = true)
        : log(std::move(l)), channels(ch), format(f), length(len), canSeek(seekable)
    {
    }
    ~ScriptedSource() override { log->destroyed = true; }

    // 37 is odd and so shares no factor with 65536: the first 65536 frames of a channel take every
    // 16-bit value once. Channel 0 starts at -32768, then -32731; channel 1 runs 9001 ahead, so
    // swapped channels show up.
    static int value16(int frame, int channel) { return (frame * 37 + channel * 9001) % 65536 - 32768; }
    // 3 shares no factor with 256, so 256 frames in a row cover every byte value. Frame 0 gives 0
    // and 50 for the first two channels; frame 100 of channel 0 wraps to 300 % 256 = 44.
    static int value8(int frame, int channel) { return (frame * 3 + channel * 50) % 256; }

    void getFormat(int& c, int& r, decoder::SampleFormat& f) override { c = channels, r = 44100, f = format; }
    bool isSeekable() override { return canSeek; }
    int getLength() override { return length; }
    int getPosition() override { return position; }
    // Counts a seek even when it goes to the current position, so needless repositioning is
    // noticed too.
    void setPosition(int p) override { ++log->seeks, position = p; }
    int read(int frameCount, void* buffer) override
    {
        ++log->reads;
        // Delivers the smallest of what is asked for, what is left and the cap. At position 9900
        // of 10000 a request for 300 gives 100, and at the end it gives 0. The position then moves
        // by what was delivered, not by what was asked.
        const int n = juce::jmin(frameCount, length - position, deliverAtMost);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const size_t at = (size_t) i * channels + c;
                if (format == decoder::SF_U8)
                    static_cast<uint8_t*>(buffer)[at] = (uint8_t) value8(position + i, c);
                else
                    static_cast<int16_t*>(buffer)[at] = (int16_t) value16(position + i, c);
            }
        position += n;
        return n;
    }

    // Caps each single read, to imitate a decoder that stops short. It is looked up on every call,
    // so a test can set it after attaching the source.
    int deliverAtMost = INT_MAX;

private:
    std::shared_ptr<SourceLog> log;
    int channels;
    decoder::SampleFormat format;
    int length, position = 0;
    bool canSeek;
};

class MP3ReaderReadTest : public ::testing::Test
{
protected:
    // The reader takes over the source and destroys it, so the returned reference is good only
    // while the reader keeps it. Tests use it to adjust the source before the first read.
    ScriptedSource& attach(int channels, int length = 10000, decoder::SampleFormat format = decoder::SF_S16)
    {
        source = new ScriptedSource(log, channels, format, length);
        reader.attachSource(source);
        return *source;
    }
    // 7.0 lies outside the -1 to 1 range of scaled samples, so a 7.0 found after a read was not
    // written, and silence can be told from an untouched buffer.
    static std::vector<float> filled(int n) { return std::vector<float>((size_t) n, 7.0f); }
    static float expected16(int frame, int channel) { return (float) ScriptedSource::value16(frame, channel) / 32768.0f; }

    std::shared_ptr<SourceLog> log = std::make_shared<SourceLog>();
    // Built without an input stream; its samples come from the attached source alone.
    MP3Reader reader { nullptr, "MP3 file" };
    ScriptedSource* source = nullptr;
};

TEST_F(MP3ReaderReadTest, ConsecutiveReadsNeverRepositionTheDecoder)
{
    attach(2);
    auto l = filled(500), r = filled(500);
    for (int start = 0; start < 2000; start += 500)
        ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, start, 500));
    // The four blocks follow on from each other and start where a fresh source already stands, so
    // there is one source read per block and no seek, not even for the first.
    EXPECT_EQ(log->seeks, 0);
    EXPECT_EQ(log->reads, 4);
    EXPECT_EQ(l[499], expected16(1999, 0));
    EXPECT_EQ(r[499], expected16(1999, 1));

    // Jumping from 2000 to 7000 costs exactly one seek; the next block continues at 7500 and adds
    // none.
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 7000, 500));
    EXPECT_EQ(log->seeks, 1);
    EXPECT_EQ(l[0], expected16(7000, 0));
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 7500, 500));
    EXPECT_EQ(log->seeks, 1);
}

TEST_F(MP3ReaderReadTest, AReadAtTheEndWritesSilenceWithoutDecoding)
{
    attach(2);
    auto l = filled(300), r = filled(300);
    // Frame 10000 is one past the last. The read still succeeds and replaces the fill with zeros,
    // but the source is not asked for anything. The start at 123456 checks the same well beyond
    // the end.
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 10000, 300));
    EXPECT_EQ(log->reads, 0);
    EXPECT_EQ(l, std::vector<float>(300, 0.0f));
    EXPECT_EQ(r, std::vector<float>(300, 0.0f));
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 123456, 300));
    EXPECT_EQ(log->reads, 0);
}

TEST_F(MP3ReaderReadTest, AReadPastTheEndEndsInSilence)
{
    attach(2);
    auto l = filled(300), r = filled(300);
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 9900, 300));
    for (int i = 0; i < 300; ++i)
    {
        // Only 100 of the 300 frames exist: index 99 holds frame 9999, and from index 100 on the
        // fill must have been replaced by zeros.
        ASSERT_EQ(l[(size_t) i], i < 100 ? expected16(9900 + i, 0) : 0.0f) << i;
        ASSERT_EQ(r[(size_t) i], i < 100 ? expected16(9900 + i, 1) : 0.0f) << i;
    }
}

TEST_F(MP3ReaderReadTest, WhatTheDecoderDoesNotDeliverIsSilence)
{
    attach(2).deliverAtMost = 40;
    auto l = filled(100), r = filled(100);
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 100));
    EXPECT_EQ(l[39], expected16(39, 0));
    // The source still has frame 40 but handed out only 40 frames. Silence here also shows that
    // the reader does not ask a second time, which would have put frame 40 in this place.
    EXPECT_EQ(l[40], 0.0f);
    EXPECT_EQ(r[99], 0.0f);
}

TEST_F(MP3ReaderReadTest, AReadOfNoFramesWritesNothing)
{
    attach(2);
    auto l = filled(10), r = filled(10);
    // No frames is a success, not an error, and the untouched fill shows that no zeroing takes
    // place either.
    EXPECT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 0));
    EXPECT_EQ(l, filled(10));
    EXPECT_EQ(r, filled(10));
    EXPECT_EQ(log->reads, 0);
}

TEST_F(MP3ReaderReadTest, AMonoSourceLeavesTheSecondBufferAlone)
{
    attach(1);
    auto l = filled(200), r = filled(200);
    // Frames 9900 to 9999 are decoded and the rest is filled, so both ways of writing run, and
    // neither may touch the second buffer.
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 9900, 200));  // half of it is zero fill
    EXPECT_EQ(l[0], expected16(9900, 0));
    EXPECT_EQ(l[150], 0.0f);
    EXPECT_EQ(r, filled(200));
}

TEST_F(MP3ReaderReadTest, AStereoSourceIntoOneBufferGivesTheLeftChannel)
{
    attach(2);
    // A caller can ask for one channel in two ways: with a single pointer, or with a second one
    // that is null. Both must give channel 0 as it is, not a mix of the two.
    for (const auto& second : { std::vector<float*> {}, std::vector<float*> { nullptr } })
    {
        auto l = filled(100);
        std::vector<float*> dest { l.data() };
        dest.insert(dest.end(), second.begin(), second.end());
        ASSERT_TRUE(readInto(reader, dest, 50, 100));
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(l[(size_t) i], expected16(50 + i, 0)) << i;
    }
}

TEST_F(MP3ReaderReadTest, TheDestinationOffsetShiftsEveryWrite)
{
    attach(2);
    auto l = filled(110), r = filled(110);
    // Frames 9950 to 9999 land at indexes 10 to 59 and the zeros at 60 to 109. Index 9 must keep
    // its fill, as nothing may be written ahead of the offset.
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 9950, 100, 10));  // 50 decoded, 50 zero
    EXPECT_EQ(l[9], 7.0f);
    EXPECT_EQ(r[9], 7.0f);
    EXPECT_EQ(l[10], expected16(9950, 0));
    EXPECT_EQ(r[59], expected16(9999, 1));
    EXPECT_EQ(r[60], 0.0f);
    EXPECT_EQ(l[109], 0.0f);
}

TEST_F(MP3ReaderReadTest, SixteenBitSamplesScaleByOneOver32768)
{
    // One pass over 65536 mono frames meets every 16-bit value once, thanks to the step in
    // value16, so both extremes are sure to be checked.
    attach(1, 65536);
    std::vector<float> l(65536);
    ASSERT_TRUE(readInto(reader, { l.data() }, 0, 65536));
    for (int i = 0; i < 65536; ++i)
    {
        const int s = ScriptedSource::value16(i, 0);
        if (s == -32768)
            ASSERT_EQ(l[(size_t) i], -1.0f);
        // The constant is 1 / 32768, a power of two, so the scaling is exact. The largest sample
        // ends just below 1.0, while the smallest is exactly -1.0.
        if (s == 32767)
            ASSERT_EQ(l[(size_t) i], 32767.0f * 3.0517578125e-05f);
        ASSERT_EQ(l[(size_t) i], (float) s * 3.0517578125e-05f);
    }
}

TEST_F(MP3ReaderReadTest, UnsignedEightBitSamplesAreCentredOn128)
{
    attach(2, 1000, decoder::SF_U8);
    EXPECT_EQ(reader.bitsPerSample, 8u);
    std::vector<float> l(256), r(256);
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 256));
    // Subtracting 128 and dividing by 128 maps 0 to -1.0, 128 to 0.0 and 255 to 0.9921875; 256
    // frames cover all byte values in both channels.
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(l[(size_t) i], (float) (ScriptedSource::value8(i, 0) - 128) / 128.0f) << i;
        ASSERT_EQ(r[(size_t) i], (float) (ScriptedSource::value8(i, 1) - 128) / 128.0f) << i;
    }
    EXPECT_EQ(l[0], -1.0f);  // 0 is the most negative value, 128 silence
}

TEST_F(MP3ReaderReadTest, MoreThanTwoChannelsPlayTheFirstTwo)
{
    attach(6);
    auto a = filled(64), b = filled(64), c = filled(64);
    // Six source channels meet three destinations: the first two get channels 0 and 1 without any
    // downmix, and the third is cleared rather than left at its fill.
    ASSERT_TRUE(readInto(reader, { a.data(), b.data(), c.data() }, 100, 64));
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(a[(size_t) i], expected16(100 + i, 0));
        ASSERT_EQ(b[(size_t) i], expected16(100 + i, 1));
    }
    EXPECT_EQ(c, std::vector<float>(64, 0.0f));

    auto mono = filled(64);
    ASSERT_TRUE(readInto(reader, { mono.data() }, 100, 64));
    // Reading the same frames into one buffer gives the same samples as the first of three, so the
    // number of destinations does not change what channel 0 sounds like.
    EXPECT_EQ(mono, a);
}

TEST_F(MP3ReaderReadTest, TheSampleBufferGrowsToWhatOneReadNeedsAndNeverShrinks)
{
    attach(2);
    EXPECT_EQ(reader.getSampleBufferSize(), 16384u);
    std::vector<float> l(5000), r(5000);
    // 4096 stereo frames of 16 bits take 4096 * 4 = 16384 bytes, just what the buffer starts with.
    // 5000 frames need 20000 and make it grow to exactly that; the last read needs only 40 and
    // leaves the size alone.
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 4096));
    EXPECT_EQ(reader.getSampleBufferSize(), 16384u);
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 5000));
    EXPECT_EQ(reader.getSampleBufferSize(), 20000u);
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 10));
    EXPECT_EQ(reader.getSampleBufferSize(), 20000u);
}

TEST_F(MP3ReaderReadTest, AnEmptySourceReadsAsSilence)
{
    attach(2, 0);
    // A length of zero does not make attachSource refuse the source: the rate is still taken over,
    // and reads give silence without asking the source.
    EXPECT_EQ(reader.lengthInSamples, 0);
    EXPECT_EQ(reader.sampleRate, 44100.0);
    auto l = filled(50), r = filled(50);
    ASSERT_TRUE(readInto(reader, { l.data(), r.data() }, 0, 50));
    EXPECT_EQ(l, std::vector<float>(50, 0.0f));
    EXPECT_EQ(log->reads, 0);
}

TEST(MP3ReaderSourceTest, ASourceThatCannotSeekIsGivenBack)
{
    auto log = std::make_shared<SourceLog>();
    MP3Reader reader(nullptr, "MP3 file");
    // The last argument makes isSeekable answer false. The source is then destroyed during
    // attachSource and the reader keeps no rate from it.
    reader.attachSource(new ScriptedSource(log, 2, decoder::SF_S16, 1000, false));
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(reader.sampleRate, 0.0);
    std::vector<float> l(10, 7.0f);
    // With no source at all, a read reports success but leaves the buffer as it was, unlike an
    // attached empty source, whose reads write zeros.
    EXPECT_TRUE(readInto(reader, { l.data() }, 0, 10));
    EXPECT_EQ(l[0], 7.0f);
}

TEST(MP3ReaderSourceTest, TheReaderGivesItsReferenceBack)
{
    auto log = std::make_shared<SourceLog>();
    {
        // The inner scope ends the reader's life before the last check, while the log lives on
        // outside it.
        MP3Reader reader(nullptr, "MP3 file");
        reader.attachSource(new ScriptedSource(log, 2, decoder::SF_S16, 1000));
        EXPECT_FALSE(log->destroyed);
    }
    EXPECT_TRUE(log->destroyed);
}

//==== What a file named .mp3 may hold ==============================================================

enum class Expect { null, plays };

struct ContentCase
{
    // Becomes part of the test's name and also steers the test: a name starting with "Mp3" skips
    // the comparison with JUCE's reader, and "Wav8Bit" selects exact equality and 8 bits. Renaming
    // a case can therefore change what is checked.
    const char* name;
    // For null cases the expected frames and channels are not looked at, so their make functions
    // leave both alone. A make that returns false could not build its file, which ends the test.
    Expect expect;
    // Writes the file; returns the reader that the same data should read like (a JUCE reader
    // on the data, an MP3's raw decode length in expectedFrames), or sets expectedFrames alone.
    std::function<bool(const juce::File&, juce::int64& expectedFrames, int& expectedChannels)> make;
};

bool writeWith(juce::AudioFormat& format, const juce::File& file, int channels, int bits, juce::int64 frames,
               const std::function<float(int, juce::int64)>& sample)
{
    // JUCE's output stream continues at the end of an existing file, so an old file has to go
    // first.
    file.deleteFile();
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(out.get(), 44100, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream, so the unique_ptr lets go of it only now. On the
    // failed path above, it still holds the stream and deletes it.
    out.release();
    juce::AudioBuffer<float> buffer(channels, (int) frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (int) frames; ++i)
            buffer.setSample(c, i, sample(c, i));
    // The writer is destroyed on return, and with it the stream, so the file is closed before a
    // test opens it.
    return writer->writeFromAudioSampleBuffer(buffer, 0, (int) frames);
}

// Alternating 0 and -1 LSB: bytes 00 00 FF FF, which looks like free-format MPEG Layer I.
float quietSample(int, juce::int64 i) { return (i % 2) ? -1.0f / 32768.0f : 0.0f; }

bool writeBytes(const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();
    return file.replaceWithData(data, size);
}

// Builds an ID3v2.3 tag of 10 header bytes plus bodySize bytes, zeroed apart from one title frame.
// The size is stored in four bytes of 7 bits each: 3000 = 23 * 128 + 56 is written as 0, 0, 23,
// 56. The body must have room for the 16 bytes of the frame.
juce::MemoryBlock id3v2Tag(juce::uint32 bodySize)
{
    juce::MemoryBlock tag(10 + bodySize, true);
    auto* b = static_cast<uint8_t*>(tag.getData());
    std::memcpy(b, "ID3\x03\x00\x00", 6);
    b[6] = (uint8_t) ((bodySize >> 21) & 0x7F);
    b[7] = (uint8_t) ((bodySize >> 14) & 0x7F);
    b[8] = (uint8_t) ((bodySize >> 7) & 0x7F);
    b[9] = (uint8_t) (bodySize & 0x7F);
    // The frame's size of 6 covers the text encoding byte and the five letters. The length is
    // given to memcpy because the zero bytes would end a C string early.
    std::memcpy(b + 10, "TIT2\x00\x00\x00\x06\x00\x00\x00Title", 16);
    return tag;
}

// Encodes a plain MP3 next to the target, lets edit change its bytes in memory and writes the
// result. The expected length comes from libmpg123's scan of the edited file, not from the 30000
// frames encoded, so it follows whatever edit has done.
bool mp3WithRawLength(const juce::File& file, juce::int64& frames, int& channels, const std::function<void(juce::MemoryBlock&)>& edit)
{
    const auto plain = file.getSiblingFile("plain.mp3");
    juce::MemoryBlock data;
    if (! writeMp3(plain, 44100, 2, 30000) || ! plain.loadFileAsData(data))
        return false;
    edit(data);
    if (! writeBytes(file, data.getData(), data.getSize()))
        return false;
    frames = decodeWithMpg123(file).scannedLength;
    channels = 2;
    return true;
}

const std::vector<ContentCase>& contentCases()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<ContentCase> cases {
        { "Empty", Expect::null, [](auto& f, auto&, auto&) { return writeBytes(f, "", 0); } },
        { "Text", Expect::null,
          [](auto& f, auto&, auto&) { return f.replaceWithText(juce::String::repeatedString("Once upon a time. ", 500)); } },
        { "Png", Expect::null, [](auto& f, auto&, auto&) { return writeImage(f.withFileExtension("png"), makeQuadrantImage(300)) && f.withFileExtension("png").moveFileTo(f); } },
        { "RandomBytes", Expect::null,
          [](auto& f, auto&, auto&) {
              // With a fixed seed, mt19937 gives the same bytes on every run and platform, so a
              // failure can be repeated.
              std::mt19937 random(12345);
              std::vector<uint8_t> bytes(200000);
              for (auto& b : bytes)
                  b = (uint8_t) random();
              return writeBytes(f, bytes.data(), bytes.size());
          } },
        { "QuietPcmWithoutHeader", Expect::null,
          [](auto& f, auto&, auto&) {
              std::vector<uint8_t> bytes;
              for (int i = 0; i < 50000; ++i)
                  bytes.insert(bytes.end(), { 0x00, 0x00, 0xFF, 0xFF });
              return writeBytes(f, bytes.data(), bytes.size());
          } },
        { "TagLongerThanTheFile", Expect::null,
          [](auto& f, auto&, auto&) {
              // The header announces a body of 100000 bytes, but the file ends after 4000, still
              // inside the tag.
              auto tag = id3v2Tag(100000);
              tag.setSize(4000);
              return writeBytes(f, tag.getData(), tag.getSize());
          } },
        { "Mp3CutInsideTheFirstFrame", Expect::null,
          [](auto& f, auto&, auto&) {
              juce::MemoryBlock data;
              return writeMp3(f, 44100, 2, 30000) && f.loadFileAsData(data) && writeBytes(f, data.getData(), 200);
          } },
        // MARK chunks that claim 65535 markers each but hold none: JUCE's AIFF reader would
        // grind through every claimed marker.
        { "AiffWithLyingMarkers", Expect::null,
          [](auto& f, auto&, auto&) {
              juce::MemoryBlock data;
              if (! writeAudioFile(f, AudioKind::aiff, 44100, 2, 1000) || ! f.loadFileAsData(data))
                  return false;
              juce::MemoryBlock markers;
              for (int i = 0; i < 200; ++i)
                  markers.append("MARK\0\0\0\x02\xFF\xFF", 10);
              // Offset 12 is just behind the FORM id, its size and the AIFF type, so the 200 added
              // chunks come before every original one.
              data.insert(markers.getData(), markers.getSize(), 12);
              return writeBytes(f, data.getData(), data.getSize());
          } },
        // A bit depth JUCE's reader takes but cannot copy: it would leave the buffers unwritten.
        { "Aiff12Bit", Expect::null,
          [](auto& f, auto&, auto&) {
              juce::MemoryBlock data;
              if (! writeAudioFile(f, AudioKind::aiff, 44100, 2, 1000) || ! f.loadFileAsData(data)
                  || std::memcmp(static_cast<char*>(data.getData()) + 12, "COMM", 4) != 0)
                  return false;
              data[27] = 12;  // the low byte of COMM's sample size
              return writeBytes(f, data.getData(), data.getSize());
          } },
        // A header no real file has: JUCE's reader would take the frame for larger than the
        // block it copies and loop at Play without progress.
        { "WavWith26673ChannelsAt59011Hz", Expect::null,
          [](auto& f, auto&, auto&) {
              juce::MemoryBlock data;
              if (! writeAudioFile(f, AudioKind::wav, 44100, 2, 1000) || ! f.loadFileAsData(data))
                  return false;
              auto* b = static_cast<uint8_t*>(data.getData());
              // Walks the RIFF chunks: 12 bytes of file header, then an 8-byte chunk header and
              // its data each time. In the format chunk the channel count is at offset 10 and the
              // sample rate at 12, both little-endian: bytes 31 68 read as 0x6831 = 26673.
              for (size_t pos = 12; pos + 16 <= data.getSize(); pos += 8 + juce::ByteOrder::littleEndianInt(b + pos + 4))
                  if (std::memcmp(b + pos, "fmt ", 4) == 0)
                  {
                      b[pos + 10] = 0x31, b[pos + 11] = 0x68;                      // 26,673 channels
                      b[pos + 12] = 0x83, b[pos + 13] = 0xE6, b[pos + 14] = 0x00;  // 59,011 Hz
                      return writeBytes(f, data.getData(), data.getSize());
                  }
              return false;
          } },
        { "AiffWithDamagedComm", Expect::null,
          [](auto& f, auto&, auto&) {
              juce::MemoryBlock data;
              if (! writeAudioFile(f, AudioKind::aiff, 44100, 2, 1000) || ! f.loadFileAsData(data)
                  || std::memcmp(static_cast<char*>(data.getData()) + 12, "COMM", 4) != 0)
                  return false;
              // Big-endian, so the count becomes 0x6851 = 26705 instead of 2. The memcmp above
              // makes sure that COMM really starts at byte 12, which puts the count at 20.
              data[20] = 0x68, data[21] = 0x51;  // the channel count
              return writeBytes(f, data.getData(), data.getSize());
          } },
        { "QuietWav", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              juce::WavAudioFormat wav;
              frames = 50000, channels = 2;
              return writeWith(wav, f, 2, 16, frames, quietSample);
          } },
        { "Wav8Bit", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              juce::WavAudioFormat wav;
              frames = 3000, channels = 1;
              return writeWith(wav, f, 1, 8, frames, [](int c, juce::int64 i) { return testSignal(c, i, 44100); });
          } },
        { "Wav6Channels", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              juce::WavAudioFormat wav;
              frames = 3000, channels = 6;
              // Each channel has its own level, from 0.1 for the first to 0.6 for the sixth, so
              // picking a wrong channel or mixing them would show in the comparison.
              return writeWith(wav, f, 6, 16, frames, [](int c, juce::int64 i) { return 0.1f * (float) (c + 1) * testSignal(0, i, 44100); });
          } },
        { "Aiff", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              frames = 7000, channels = 2;
              return writeAudioFile(f, AudioKind::aiff, 44100, 2, frames);
          } },
        { "Flac", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              frames = 7000, channels = 2;
              return writeAudioFile(f, AudioKind::flac, 44100, 2, frames);
          } },
        { "Ogg", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              frames = 7000, channels = 1;
              return writeAudioFile(f, AudioKind::ogg, 44100, 1, frames);
          } },
        { "Mp3AfterAnId3v2Tag", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              return mp3WithRawLength(f, frames, channels, [](juce::MemoryBlock& data) {
                  auto tagged = id3v2Tag(3000);
                  tagged.append(data.getData(), data.getSize());
                  data = tagged;
              });
          } },
        // The LAME header promises more than is there: the length must be what the data holds,
        // less the delays at its start (the decoder's 529 samples and lame's 576).
        { "Mp3CutInHalf", Expect::plays,
          [](auto& f, auto& frames, auto& channels) {
              const bool made = mp3WithRawLength(f, frames, channels, [](juce::MemoryBlock& data) { data.setSize(data.getSize() / 2); });
              frames -= 529 + 576;
              return made;
          } },
    };
    return cases;
}

class MP3ContentTest : public ::testing::TestWithParam<ContentCase>
{
protected:
    TempDir temp;
};

// JUCE's own reader for data of another kind, to compare with.
ReaderPtr openWithJuce(const juce::File& file)
{
    juce::AudioFormatManager formats;
    // Readers are tried on the stream's content, so the .mp3 name of the file does not get in the
    // way.
    formats.registerBasicFormats();
    return ReaderPtr(formats.createReaderFor(std::make_unique<juce::FileInputStream>(file)));
}

TEST_P(MP3ContentTest, EndsInNullOrInAReaderThatPlaysWhatIsThere)
{
    const auto& c = GetParam();
    const auto file = temp.file("song.mp3");
    juce::int64 expectedFrames = -1;
    int expectedChannels = 0;
    ASSERT_TRUE(c.make(file, expectedFrames, expectedChannels));
    // Counted after the fixture is written and before the reader opens it, so that a difference
    // later can only come from the reader.
    const int fdsBefore = countOpenFileDescriptors();

    juce::AudioBuffer<float> decoded;
    // The reader lives and dies inside the lambda, so its descriptor must be closed by the time
    // they are counted again. A failed ASSERT in here leaves only the lambda, and the checks after
    // it still run.
    const auto printed = captureStderr([&] {
        auto reader = openMp3(file);
        if (c.expect == Expect::null)
            EXPECT_EQ(reader, nullptr);
        else
        {
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->lengthInSamples, expectedFrames);
            EXPECT_EQ((int) reader->numChannels, expectedChannels);
            decoded = readAll(*reader);
        }
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(countOpenFileDescriptors(), fdsBefore);

    // The length is no promise: the decoder really delivers that many frames.
    if (c.expect == Expect::plays)
    {
        auto* source = decoder::openSampleSource(file.getFullPathName().toRawUTF8());
        ASSERT_NE(source, nullptr);
        // Room for 4096 frames of up to eight 16-bit channels; the widest case has six. Reading
        // goes on until the source delivers nothing more.
        std::vector<int16_t> block(4096 * 8);
        juce::int64 delivered = 0;
        for (int n; (n = source->read(4096, block.data())) > 0;)
            delivered += n;
        // Sources are reference counted, so the test gives up its reference instead of deleting
        // the object.
        source->unref();
        EXPECT_EQ(delivered, expectedFrames);
    }

    // Data of another kind reads like JUCE's own reader reads it, to within 16-bit steps.
    if (c.expect == Expect::plays && ! juce::String(c.name).startsWith("Mp3"))
    {
        auto reference = openWithJuce(file);
        ASSERT_NE(reference, nullptr);
        const auto expected = readAll(*reference);
        const float step = juce::String(c.name) == "Wav8Bit" ? 0.0f : 1.0f / 32768.0f;
        // At most two channels are compared, because the reader plays only the first two of a
        // source with more.
        for (int ch = 0; ch < juce::jmin(2, expectedChannels); ++ch)
            for (int i = 0; i < decoded.getNumSamples(); ++i)
                ASSERT_NEAR(decoded.getSample(ch, i), expected.getSample(ch, i), step) << ch << " " << i;
        EXPECT_EQ(openMp3(file)->bitsPerSample, juce::String(c.name) == "Wav8Bit" ? 8u : 16u);
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, MP3ContentTest, ::testing::ValuesIn(contentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

//==== File names =====================================================================================

// File names are bytes: one the C locale cannot spell still reaches the decoder whole.
TEST(MP3ReaderPathTest, ANameOutsideTheLocaleStillOpens)
{
    TempDir temp;
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it, and "e" is one.
    const auto file = temp.file(juce::CharPointer_UTF8("Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xe2\x99\xaa.mp3"));
    ASSERT_TRUE(writeMp3(file, 44100, 2, 20000));
    auto reader = openMp3(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 20000);
}

TEST(SampleSourceTest, AFifoIsRefusedWithoutWaitingForAWriter)
{
    TempDir temp;
    const auto fifo = temp.path("pipe.mp3");
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a source that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.toRawUTF8(), 0600), 0);
    EXPECT_EQ(decoder::openSampleSource(fifo.toRawUTF8()), nullptr);
    // A directory and a null path are refused the same way, with a null result.
    EXPECT_EQ(decoder::openSampleSource(temp.dir().getFullPathName().toRawUTF8()), nullptr);
    EXPECT_EQ(decoder::openSampleSource(nullptr), nullptr);
}
}
