#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace
{
struct Expected
{
    std::string title, artist, album, track;
    int length;
};

class FlacFixture : public ::testing::Test
{
protected:
    Tag read() const
    {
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
    juce::File song = temp.file("02 - Song File.flac");
};

//==== The length ===================================================================
struct LengthCase
{
    const char* name;
    int sampleRate;
    int64_t samples; // what the stream information claims
    int length;
};

class FlacLengthTest : public FlacFixture, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FlacLengthTest, TotalSamplesOverTheRateTruncated)
{
    const auto& c = GetParam();
    ASSERT_TRUE(vmtest::writeFlacWithBlocks(song, { vmtest::flacCommentBlock({ "TITLE=Song" }) }, c.sampleRate, 2,
                                            c.sampleRate / 2, c.samples));
    expectTag(read(), { "Song", "", "", "", c.length });
}

const LengthCase lengthCases[] = {
    { "FourMinutes", 44100, 240LL * 44100, 240 },
    { "OneSampleShortOf100s", 44100, 100LL * 44100 - 1, 99 },
    { "Rate48000", 48000, 61LL * 48000 + 47999, 61 },
    // The stream information counts in 36 bits, all of which count.
    { "CountAbove32Bits", 44100, (1LL << 32) + 5LL * 44100, 97396 },
    { "LargestCount", 96000, (1LL << 36) - 1, 715827 },
    // A count of 0 means the encoder did not know it: the length stays unknown.
    { "UnknownCount", 44100, 0, 210 },
};

INSTANTIATE_TEST_SUITE_P(Cases, FlacLengthTest, ::testing::ValuesIn(lengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlacFixture, TheWritersOwnCountGivesTheLength)
{
    ASSERT_TRUE(vmtest::writeAudioFile(song, vmtest::AudioKind::flac, 22050, 1, 22050 * 3 + 100));
    expectTag(read(), { "02 - Song File", "", "", "", 3 });
}

// A FLAC's picture may come before its comments; it must not hide them.
TEST_F(FlacFixture, APictureBeforeTheCommentsDoesNotHideThem)
{
    const std::string bigPicture(500 * 1024, '\x5A');
    ASSERT_TRUE(vmtest::writeFlacWithBlocks(song,
                                            { vmtest::flacPictureBlock(3, "image/jpeg", bigPicture),
                                              vmtest::FlacBlock { 1, std::string(100, '\0') }, // padding
                                              vmtest::flacCommentBlock({ "TITLE=After The Picture" }) },
                                            44100, 1, 44100));
    expectTag(read(), { "After The Picture", "", "", "", 1 });
}

// One comment block per tagger: the first block's artist is the one taggers show.
TEST_F(FlacFixture, TheFirstCommentBlockWinsOverALaterOne)
{
    ASSERT_TRUE(vmtest::writeFlacWithBlocks(song,
                                            { vmtest::flacCommentBlock({ "ARTIST=First", "ARTIST=Second" }),
                                              vmtest::flacCommentBlock({ "ARTIST=Third", "TITLE=Song" }) },
                                            44100, 1, 44100));
    expectTag(read(), { "Song", "First", "", "", 1 });
}

//==== Files that are no FLAC ========================================================
struct BadFlacCase
{
    const char* name;
    std::function<void(const juce::File& song, const juce::File& valid)> make;
};

void PrintTo(const BadFlacCase& c, std::ostream* os) { *os << c.name; }

class BadFlacTest : public FlacFixture, public ::testing::WithParamInterface<BadFlacCase> {};

// As with Ogg Vorbis: what cannot be read as FLAC leaves the tag empty, without a title
// from the file name.
TEST_P(BadFlacTest, LeavesTheTagEmpty)
{
    const auto valid = temp.file("valid.flac");
    ASSERT_TRUE(vmtest::writeFlacWithBlocks(valid, { vmtest::flacCommentBlock({ "TITLE=Song", "ARTIST=Band" }) },
                                            44100, 1, 4410));
    GetParam().make(song, valid);
    // In a thread of its own, so that a read that never returns fails the test instead of hanging it.
    auto reading = std::async(std::launch::async, [this] { return read(); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        // A writer lets a reader stuck on a FIFO go, so the test can end.
        const int fd = ::open(song.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        FAIL() << "the read did not return";
    }
    expectTag(reading.get(), { "", "", "", "", 210 });
}

const BadFlacCase badFlacCases[] = {
    { "Missing", [](const juce::File&, const juce::File&) {} },
    { "Directory", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(song.createDirectory()); } },
    { "Empty", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(song.replaceWithData("", 0)); } },
    // Opening a FIFO waits for a writer; none will come.
    { "Fifo",
      [](const juce::File& song, const juce::File&) {
          ASSERT_EQ(mkfifo(song.getFullPathName().toRawUTF8(), 0600), 0);
      } },
    { "Wav",
      [](const juce::File& song, const juce::File&) {
          ASSERT_TRUE(vmtest::writeAudioFile(song, vmtest::AudioKind::wav, 44100, 1, 4410));
      } },
    { "OggVorbis",
      [](const juce::File& song, const juce::File&) {
          ASSERT_TRUE(vmtest::writeOggVorbis(song, { "TITLE=Song" }, 44100, 1, 4410));
      } },
    { "OnlyTheMarker", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(vmtest::writeBytes(song, "fLaC")); } },
    { "CutInTheStreamInformation",
      [](const juce::File& song, const juce::File& valid) {
          ASSERT_TRUE(vmtest::writeBytes(song, vmtest::fileBytes(valid).substr(0, 20)));
      } },
};

INSTANTIATE_TEST_SUITE_P(Cases, BadFlacTest, ::testing::ValuesIn(badFlacCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cut inside the comment block: the stream information still gives the length and the
// file name the title; what was cut off is not made up.
TEST_F(FlacFixture, CutInTheCommentsKeepsTheStreamInformation)
{
    const auto valid = temp.file("valid.flac");
    ASSERT_TRUE(vmtest::writeFlacWithBlocks(valid, { vmtest::flacCommentBlock({ "ARTIST=Band", std::string(4000, 'x') }) },
                                            44100, 1, 44100 * 2));
    ASSERT_TRUE(vmtest::writeBytes(song, vmtest::fileBytes(valid).substr(0, 4 + 4 + 34 + 4 + 30)));
    const Tag tag = read();
    EXPECT_EQ(tag.getTitle(), "02 - Song File");
    EXPECT_EQ(tag.getArtist(), "");
    EXPECT_EQ(tag.getLength(), 2);
}
} // namespace
