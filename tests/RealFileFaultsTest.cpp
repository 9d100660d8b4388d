#include "audio/AudioReaderFactory.h"
#include "audio/MpegFrameHeader.h"
#include "audio/SongHeader.h"
#include "support/PlaybackTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Files as other projects' fixtures have them, that the player once got wrong.
namespace
{
using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

std::string littleEndian32(uint32_t v)
{
    return { (char) (v & 0xFF), (char) ((v >> 8) & 0xFF), (char) ((v >> 16) & 0xFF), (char) (v >> 24) };
}

// A whole WAV followed by a chunk whose size runs past the end of the file: that chunk is never
// read, so the audio before it plays. A chunk JUCE does read (a LIST) cut short stays refused.
TEST(RealFileFaults, AWavWithAnUnknownChunkPastTheEndPlaysItsAudio)
{
    vmtest::TempDir temp;
    const auto whole = temp.file("whole.wav");
    ASSERT_TRUE(vmtest::writeAudioFile(whole, vmtest::AudioKind::wav, 44100, 2, 4410));
    const struct { const char* id; bool plays; } cases[] = { { "junk", true }, { "afsp", true }, { "LIST", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto song = temp.file(juce::String(c.id) + ".wav");
        // The RIFF size takes the chunk in, as the writer of such a file set it.
        auto bytes = vmtest::fileBytes(whole) + c.id + littleEndian32(100000) + "INFOabcd";
        bytes.replace(4, 4, littleEndian32((uint32_t) bytes.size() - 8 + 100000 - 8));
        ASSERT_TRUE(vmtest::writeBytes(song, bytes));
        ReaderPtr reader(createReaderForFile(song.getFullPathName()));
        EXPECT_EQ(reader != nullptr, c.plays);
        const auto header = readSongHeader(song.getFullPathName());
        if (! c.plays)
        {
            EXPECT_EQ(header.verdict, SongHeader::notOpened);
            continue;
        }
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, 4410);
        EXPECT_EQ(header.verdict, SongHeader::exact);
        EXPECT_EQ(header.frames, 4410);
        EXPECT_EQ(vmtest::decodeInterleaved(*reader), vmtest::decodeFile(whole));
    }
}

// A FLAC whose STREAMINFO promises a minute but whose frames stop early is as long as its last
// whole frame; one with no whole frame at all is no song.
TEST(RealFileFaults, AFlacIsNoLongerThanItsFrames)
{
    vmtest::TempDir temp;
    const auto whole = temp.file("whole.flac");
    constexpr juce::int64 promised = 44100 * 60;
    ASSERT_TRUE(vmtest::writeAudioFile(whole, vmtest::AudioKind::flac, 44100, 2, promised));
    const auto bytes = vmtest::fileBytes(whole);
    ASSERT_GT(bytes.size(), 60000u);

    // The metadata ends where the first frame's sync code is.
    const auto firstFrame = bytes.find("\xFF\xF8", 42);
    ASSERT_NE(firstFrame, std::string::npos);
    const auto cut = temp.file("cut.flac"), framesless = temp.file("framesless.flac"),
               halfAFrame = temp.file("half.flac");
    ASSERT_TRUE(vmtest::writeBytes(cut, bytes.substr(0, firstFrame + 30000)));
    ASSERT_TRUE(vmtest::writeBytes(framesless, bytes.substr(0, firstFrame)));
    ASSERT_TRUE(vmtest::writeBytes(halfAFrame, bytes.substr(0, firstFrame + 100)));

    ReaderPtr reader(createReaderForFile(cut.getFullPathName()));
    ASSERT_NE(reader, nullptr);
    EXPECT_GT(reader->lengthInSamples, 0);
    EXPECT_LT(reader->lengthInSamples, 44100) << "the promised length, not what the frames hold";
    // Every frame listed plays sound: none of the length is silence made up past the data.
    const auto decoded = vmtest::decodeInterleaved(*reader);
    const auto full = vmtest::decodeFile(whole);
    EXPECT_TRUE(vmtest::framesEqual(decoded, 0, full, 0, reader->lengthInSamples));
    const auto header = readSongHeader(cut.getFullPathName());
    EXPECT_EQ(header.verdict, SongHeader::exact);
    EXPECT_EQ(header.frames, reader->lengthInSamples);

    for (const auto& song : { framesless, halfAFrame })
    {
        EXPECT_EQ(ReaderPtr(createReaderForFile(song.getFullPathName())), nullptr) << song.getFileName();
        EXPECT_EQ(readSongHeader(song.getFullPathName()).verdict, SongHeader::notOpened) << song.getFileName();
    }

    // The whole file keeps its whole length.
    EXPECT_EQ(readSongHeader(whole.getFullPathName()).frames, promised);
}

// An MP3 whose last frames are missing (a download cut short, a fixture trimmed by hand) is
// trimmed by its LAME header all the same: it starts where the header says the song does and
// ends where the data does, or where the header says when only padding is gone. A song of
// 1,199 samples whose last frame held nothing but padding is 1,199 samples long, not the 2,304
// its two frames decode to.
TEST(RealFileFaults, AnMp3MissingItsLastFramesIsTrimmedByItsLameHeader)
{
    const struct
    {
        const char* name;
        int rate, channels, frames;
        juce::StringArray lameArgs;
        int framesCut;
    } cases[] = {
        { "ShortCbrInfo", 44100, 1, 1199, { "-b", "64" }, 1 },
        { "VbrXing", 44100, 2, 44100, { "-V", "2" }, 5 },
        { "Mpeg2CbrInfo", 22050, 2, 20000, { "-b", "64" }, 3 },
    };
    vmtest::TempDir temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto whole = temp.file(juce::String(c.name) + ".mp3"), cut = temp.file(juce::String(c.name) + "-cut.mp3");
        ASSERT_TRUE(vmtest::writeMp3(whole, c.rate, c.channels, c.frames, c.lameArgs));
        const auto bytes = vmtest::fileBytes(whole);
        std::vector<size_t> frameStarts;
        decoder::MpegFrameHeader header;
        for (size_t at = 0; at + 4 <= bytes.size()
                            && decoder::parseMpegFrameHeader(reinterpret_cast<const uint8_t*>(bytes.data()) + at, header);
             at += (size_t) header.frameBytes)
            frameStarts.push_back(at);
        ASSERT_GT(frameStarts.size(), (size_t) c.framesCut + 2);
        ASSERT_TRUE(vmtest::writeBytes(cut, bytes.substr(0, frameStarts[frameStarts.size() - (size_t) c.framesCut])));

        // lame's Info frame comes first; each frame after it decodes to samplesPerFrame samples,
        // the first 529 of them the decoder's delay and the next 576 lame's.
        const auto soundFrames = (juce::int64) (frameStarts.size() - 1 - (size_t) c.framesCut);
        const auto expected = std::min<juce::int64>(c.frames, soundFrames * decoder::samplesPerFrame(header) - 529 - 576);
        ReaderPtr wholeReader(createReaderForFile(whole.getFullPathName())), cutReader(createReaderForFile(cut.getFullPathName()));
        ASSERT_NE(wholeReader, nullptr);
        ASSERT_NE(cutReader, nullptr);
        EXPECT_EQ(wholeReader->lengthInSamples, c.frames);
        EXPECT_EQ(cutReader->lengthInSamples, expected);
        // Sample for sample the start of the whole song: the same delay is cut from both.
        const auto wholeSound = vmtest::decodeInterleaved(*wholeReader), cutSound = vmtest::decodeInterleaved(*cutReader);
        ASSERT_LE(cutSound.size(), wholeSound.size());
        EXPECT_TRUE(std::equal(cutSound.begin(), cutSound.end(), wholeSound.begin()));
    }
}
} // namespace
