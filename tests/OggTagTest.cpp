/*
 * Writes Ogg files into a temporary folder, reads them back through readTagForFile and compares
 * the tag with the expected fields. One group of cases sets the sample count the file claims and
 * checks the length worked out from it; another puts something unreadable at the song's path and
 * expects an empty tag. The fixture's read() also checks that reading prints nothing and leaks no
 * descriptor, so each test that goes through it covers that too.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/OggTag.h"

#include <gtest/gtest.h>

namespace
{
struct Expected
{
    std::string title, artist, album, track;
    int length;
};

class OggFixture : public ::testing::Test
{
protected:
    // Reads through readTagForFile, checking that nothing is printed and no file is left open.
    Tag read() const
    {
        // Declared outside the lambda, since the read runs inside the stderr capture. The
        // descriptors are counted before the capture starts and again after it ends.
        Tag tag;
        const int openBefore = vmtest::countOpenFileDescriptors();
        const std::string printed = vmtest::captureStderr([&] { tag = readTagForFile(song.getFullPathName()); });
        EXPECT_EQ(printed, "");
        EXPECT_EQ(vmtest::countOpenFileDescriptors(), openBefore);
        return tag;
    }

    static void expectTag(const Tag& tag, const Expected& e)
    {
        EXPECT_EQ(tag.getTitle(), e.title);
        EXPECT_EQ(tag.getArtist(), e.artist);
        EXPECT_EQ(tag.getAlbum(), e.album);
        EXPECT_EQ(tag.getTrack(), e.track);
        EXPECT_EQ(tag.getLength(), e.length);
    }

    vmtest::TempDir temp;
    // Only a path until a test writes to it. It has to come after temp, because members are
    // initialised in the order they are declared.
    juce::File song = temp.file("02 - Song File.ogg");
};

// The song's file name without its extension, expected as the title when the file has no TITLE
// comment.
constexpr const char* nameTitle = "02 - Song File";
constexpr int shortFrames = 44100 / 2; // half a second: length 0

// The comments themselves are read as a FLAC file's are: VorbisCommentTest.cpp.

//==== The length ===================================================================
struct LengthCase
{
    const char* name;
    int sampleRate;
    int64_t samples; // what the last page claims
    int length;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only GetParam(); TestWithParam would bring in a second ::testing::Test
// base beside the fixture's.
class OggLengthTest : public OggFixture, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(OggLengthTest, SamplesAs32BitsOverTheRateTruncated)
{
    const auto& c = GetParam();
    // Half a second of audio is written whatever the case claims, so a length such as 240 can only
    // come from the claimed count.
    ASSERT_TRUE(vmtest::writeOggVorbis(song, { "TITLE=Song" }, c.sampleRate, 2, c.sampleRate / 2, c.samples));
    expectTag(read(), { "Song", "", "", "", c.length });
}

// Whole seconds, never rounded up: 4409999 / 44100 is just under 100 and gives 99. The last case
// needs the 32 bits unsigned: 4294967295 / 44100 is about 97391.5, while a signed reading would be
// -1.
const LengthCase lengthCases[] = {
    { "FourMinutes", 44100, 240LL * 44100, 240 },
    { "OneSampleShortOf100s", 44100, 100LL * 44100 - 1, 99 },
    { "Rate48000", 48000, 61LL * 48000 + 47999, 61 },
    // The count is taken as 32 bits: 2^32 + 5 s worth of samples reads as 5 s.
    { "CountAbove32Bits", 44100, (1LL << 32) + 5LL * 44100, 5 },
    { "CountAtTop32Bits", 44100, 0xFFFFFFFFLL, 97391 },
};

INSTANTIATE_TEST_SUITE_P(Cases, OggLengthTest, ::testing::ValuesIn(lengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OggFixture, RealSampleCountGivesTheLength)
{
    // No count is claimed here: 66250 frames at 22050 give 3.
    ASSERT_TRUE(vmtest::writeOggVorbis(song, {}, 22050, 1, 22050 * 3 + 100));
    expectTag(read(), { nameTitle, "", "", "", 3 });
}

//==== Files that are no Ogg Vorbis =================================================
struct BadOggCase
{
    const char* name;
    // Puts the case's file at song, from the bytes of valid or without them.
    std::function<void(const juce::File& song, const juce::File& valid)> make;
};

void PrintTo(const BadOggCase& c, std::ostream* os) { *os << c.name; }

class BadOggTest : public OggFixture, public ::testing::WithParamInterface<BadOggCase> {};

TEST_P(BadOggTest, LeavesTheTagEmpty)
{
    const auto valid = temp.file("valid.ogg");
    ASSERT_TRUE(vmtest::writeOggVorbis(valid, { "TITLE=Song", "ARTIST=Band" }, 44100, 1, shortFrames));
    GetParam().make(song, valid);
    // Not even the file name serves as title here. The length of 210 also tells a rejected file
    // from the valid one, whose half second would read as 0.
    expectTag(read(), { "", "", "", "", 210 });
}

const BadOggCase badOggCases[] = {
    { "Missing", [](const juce::File&, const juce::File&) {} },
    { "Directory", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(song.createDirectory()); } },
    { "Empty", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(song.replaceWithData("", 0)); } },
    { "Wav",
      [](const juce::File& song, const juce::File&) {
          ASSERT_TRUE(vmtest::writeAudioFile(song, vmtest::AudioKind::wav, 44100, 1, 4410));
      } },
    { "Mp3",
      [](const juce::File& song, const juce::File&) { ASSERT_TRUE(vmtest::writeMp3(song, 44100, 1, 4410)); } },
    { "CutInTheHeaders",
      [](const juce::File& song, const juce::File& valid) {
          ASSERT_TRUE(vmtest::writeBytes(song, vmtest::fileBytes(valid).substr(0, 100)));
      } },
    { "CorruptedFirstPage",
      [](const juce::File& song, const juce::File& valid) {
          std::string bytes = vmtest::fileBytes(valid);
          bytes[30] = static_cast<char>(bytes[30] ^ 0x55); // the checksum no longer fits
          ASSERT_TRUE(vmtest::writeBytes(song, bytes));
      } },
};

INSTANTIATE_TEST_SUITE_P(Cases, BadOggTest, ::testing::ValuesIn(badOggCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cut in the audio, the headers still give the comments.
TEST_F(OggFixture, TruncatedAudioStillGivesTheComments)
{
    const auto valid = temp.file("valid.ogg");
    ASSERT_TRUE(vmtest::writeOggVorbis(valid, { "TITLE=Song", "ARTIST=Band" }, 44100, 1, 44100 * 3));
    const std::string bytes = vmtest::fileBytes(valid);
    // The cut takes the last page with it, so the length is only bounded by the full 3 seconds.
    ASSERT_TRUE(vmtest::writeBytes(song, bytes.substr(0, bytes.size() * 2 / 3)));
    const Tag tag = read();
    EXPECT_EQ(tag.getTitle(), "Song");
    EXPECT_EQ(tag.getArtist(), "Band");
    EXPECT_LE(tag.getLength(), 3);
}
} // namespace
