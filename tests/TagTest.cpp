/*
 * Checks how a song's tag is obtained: from its file name, from the metadata reader that the
 * path's ending selects, and by decoding raw tag bytes for display. It also checks the defaults
 * and copying of Tag itself. Most tests are driven by tables whose rows reach the test body
 * through GetParam, so a new case is usually just a new row. Files with metadata are written for
 * real into a temporary folder, while the file name cases need no file on disk.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "audio/SongKind.h"
#include "tags/NoMetadataTag.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

namespace
{
//==== Reading the file name =======================================================
struct FileNameCase
{
    // Becomes the last part of the test's name, so here and in the other parameterised tables it
    // must be unique within its table and made of letters, digits and underscores only.
    const char* name;
    const char* path;
    const char* track;
    const char* title;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class FileNameTagTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameTagTest, SplitsTrackAndTitleAtTheFirstDashOfTheFileName)
{
    const auto& c = GetParam();
    // Storing the object as a plain Tag keeps only the base part, so the name must have been split
    // into Tag's own members by the constructor.
    std::vector<Tag> tags { NoMetadataTag(c.path) };
    // Missing files of these kinds are read from their names alone, as files without tags are.
    const auto kind = songKindOfPath(juce::String::fromUTF8(c.path));
    // The mp3, ogg and flac endings are left out because they lead to readers of their own, which
    // do not fall back to this split.
    if (kind == SongKind::none || kind == SongKind::wav || kind == SongKind::aiff)
        tags.push_back(readTagForFile(juce::String::fromUTF8(c.path)));
    for (const Tag& tag : tags)
    {
        EXPECT_EQ(tag.getTrack(), c.track);
        EXPECT_EQ(tag.getTitle(), c.title);
        EXPECT_EQ(tag.getArtist(), "...");
        EXPECT_EQ(tag.getAlbum(), "");
        EXPECT_EQ(tag.getLength(), 210);
    }
}

// With a dash, the track is all that precedes it and the title is the rest without the extension,
// spaces kept: "07 - Song Name.wav" gives "07 " and " Song Name". Without one, the track is the
// whole file name and the title the name without its extension. Both slash and backslash end a
// folder, whatever the platform, and only the last extension is dropped.
const FileNameCase fileNameCases[] = {
    { "TrackDashTitle", "C:\\Music\\Band\\07 - Song Name.wav", "07 ", " Song Name" },
    { "NoDash", "C:\\Music\\Song.flac", "Song.flac", "Song" },
    { "DashInFolderIgnored", "C:\\Music\\A-B\\Song.wav", "Song.wav", "Song" },
    { "NoExtension", "C:\\Music\\Live-Set", "Live", "Set" },
    { "LeadingDash", "C:\\Music\\-Intro.wav", "", "Intro" },
    { "OnlyFirstDashSplits", "C:\\Music\\1 - A - B.wav", "1 ", " A - B" },
    { "UpperCaseMp3", "C:\\Music\\SONG.MP3", "SONG.MP3", "SONG" },
    { "MixedCaseOgg", "C:\\Music\\4-Tune.Ogg", "4", "Tune" },
    { "UpperCaseWav", "C:\\Music\\4-Tune.WAV", "4", "Tune" },
    { "EndingDecides", "C:\\Music\\x.ogg.wav", "x.ogg.wav", "x.ogg" },
    { "DotsBeforeTheDash", "C:\\Music\\v1.2 - Mix.aiff", "v1.2 ", " Mix" },
    { "SlashSeparator", "/home/me/A-B/03-Tune.flac", "03", "Tune" },
    { "BackslashAfterSlash", "/home/me/odd\\2-Two.wav", "2", "Two" },
    { "NoFolder", "9 - Nine.aif", "9 ", " Nine" },
    { "UTF8BytesKept", "/music/\xC3\xA9t\xC3\xA9-\xC3\xA0 la.wav", "\xC3\xA9t\xC3\xA9", "\xC3\xA0 la" },
    { "EmptyPath", "", "", "" },
};

INSTANTIATE_TEST_SUITE_P(Cases, FileNameTagTest, ::testing::ValuesIn(fileNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

//==== titleFromPath ================================================================
struct TitleCase
{
    const char* path;
    const char* title;
};

TEST(TitleFromPathTest, DropsFolderAndExtensionOnly)
{
    // Only the last dot of the file name starts the extension, so a.b.mp3 keeps "a.b" and the dot
    // in dotted.folder is ignored. A name that begins with its only dot is all extension and
    // leaves an empty title, as does a path that ends in a separator.
    const TitleCase cases[] = {
        { "C:\\Music\\01 - Intro.mp3", "01 - Intro" },
        { "C:\\Music\\a.b.mp3", "a.b" },
        { "C:\\Music\\.hidden", "" },
        { "/music/dotted.folder/name", "name" },
        { "/music/Song.ogg", "Song" },
        { "plain", "plain" },
        { "C:\\Music\\", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tag::titleFromPath(c.path), c.title) << c.path;
}

//==== The value class ==============================================================
TEST(TagValueTest, StartsEmptyWith210SecondsAndCopiesAllFiveMembers)
{
    const Tag fresh;
    EXPECT_EQ(fresh.getTitle(), "");
    EXPECT_EQ(fresh.getArtist(), "");
    EXPECT_EQ(fresh.getAlbum(), "");
    EXPECT_EQ(fresh.getTrack(), "");
    EXPECT_EQ(fresh.getLength(), 210);

    Tag tag;
    tag.setTitle("T");
    tag.setArtist("A");
    tag.setAlbum("B");
    tag.setTrack("7/9");
    tag.setLength(61);
    const Tag copy(tag);
    // Changed after the copy is made, to show that the copy holds its own title.
    tag.setTitle("changed");
    EXPECT_EQ(copy.getTitle(), "T");
    EXPECT_EQ(copy.getArtist(), "A");
    EXPECT_EQ(copy.getAlbum(), "B");
    EXPECT_EQ(copy.getTrack(), "7/9");
    EXPECT_EQ(copy.getLength(), 61);
}

//==== Which reader: the path's ending, in any case ================================
enum class Content { mp3WithId3, oggWithComments, flacWithComments, wavWithId3 };

// Content and fileName are set apart so that they can disagree, which shows that the ending alone
// picks the reader and the bytes are not examined to choose another.
struct RoutingCase
{
    const char* name;
    Content content;
    const char* fileName;
    const char* title; // what the chosen reader makes of it
    const char* artist;
};

void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class ReaderChoiceTest : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(ReaderChoiceTest, EndingPicksTheReader)
{
    const auto& c = GetParam();
    vmtest::TempDir temp;
    const auto file = temp.file(c.fileName);
    if (c.content == Content::mp3WithId3)
    {
        ASSERT_TRUE(vmtest::writeMp3(file, 44100, 1, 4410));
        ASSERT_TRUE(vmtest::writeId3libTag(file, { { "TIT2", "Tagged" }, { "TPE1", "Band" } }));
    }
    else if (c.content == Content::oggWithComments)
    {
        ASSERT_TRUE(vmtest::writeOggVorbis(file, { "TITLE=Tagged", "ARTIST=Band" }, 44100, 1, 4410));
    }
    else if (c.content == Content::flacWithComments)
    {
        ASSERT_TRUE(vmtest::writeFlacWithBlocks(file, { vmtest::flacCommentBlock({ "TITLE=Tagged", "ARTIST=Band" }) },
                                                44100, 1, 4410));
    }
    else
    {
        // Built under a .wav name and then renamed, so the ending under test has no influence on
        // how the file is written and tagged.
        const auto wav = file.getSiblingFile("made.wav");
        ASSERT_TRUE(vmtest::writeAudioFile(wav, vmtest::AudioKind::wav, 44100, 1, 4410));
        ASSERT_TRUE(vmtest::addTagLibId3(wav, { { "TIT2", "Tagged" }, { "TPE1", "Band" } }, {}));
        ASSERT_TRUE(wav.moveFileTo(file));
    }

    const Tag tag = readTagForFile(file.getFullPathName());
    EXPECT_EQ(tag.getTitle(), c.title);
    EXPECT_EQ(tag.getArtist(), c.artist);
}

// The mismatched rows show what each reader makes of foreign content. The ogg and flac readers
// leave title and artist empty, while the mp3 reader takes the title from the file name, "1-x",
// with no artist. Where the name split applies, 1-x.ogg.wav gives "x.ogg" and the artist "...".
// Letter case in the ending makes no difference.
const RoutingCase routingCases[] = {
    { "Mp3", Content::mp3WithId3, "1-x.mp3", "Tagged", "Band" },
    { "UpperMp3", Content::mp3WithId3, "1-x.MP3", "Tagged", "Band" },
    { "MixedMp3", Content::mp3WithId3, "Track.Mp3", "Tagged", "Band" },
    { "Mp3AsOgg", Content::mp3WithId3, "1-x.ogg", "", "" },
    { "Mp3AsFlac", Content::mp3WithId3, "1-x.flac", "", "" },
    { "Ogg", Content::oggWithComments, "1-x.ogg", "Tagged", "Band" },
    { "MixedOgg", Content::oggWithComments, "1-x.Ogg", "Tagged", "Band" },
    { "UpperOgg", Content::oggWithComments, "UP.OGG", "Tagged", "Band" },
    { "OggAsMp3", Content::oggWithComments, "1-x.mp3", "1-x", "" },
    { "OggAsFlac", Content::oggWithComments, "1-x.flac", "", "" },
    { "OggBehindWav", Content::oggWithComments, "1-x.ogg.wav", "x.ogg", "..." },
    { "Flac", Content::flacWithComments, "1-x.flac", "Tagged", "Band" },
    { "UpperFlac", Content::flacWithComments, "1-x.FLAC", "Tagged", "Band" },
    { "FlacAsOgg", Content::flacWithComments, "1-x.ogg", "", "" },
    { "FlacBehindTxt", Content::flacWithComments, "1-x.flac.txt", "x.flac", "..." },
    { "Wav", Content::wavWithId3, "1-x.wav", "Tagged", "Band" },
    { "UpperWav", Content::wavWithId3, "UP.WAV", "Tagged", "Band" },
    { "WavAsAiff", Content::wavWithId3, "1-x.aiff", "x", "..." },
};

INSTANTIATE_TEST_SUITE_P(Cases, ReaderChoiceTest, ::testing::ValuesIn(routingCases),
                         [](const auto& info) { return std::string(info.param.name); });

//==== Display conversion ===========================================================
struct DisplayCase
{
    const char* name;
    std::string bytes;
    std::u32string expected;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class TagTextToDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(TagTextToDisplayTest, DecodesUtf8ElseByteForByte)
{
    const auto& c = GetParam();
    const juce::String shown = tagTextToDisplay(c.bytes);
    std::u32string got;
    // Walks whole characters rather than stored bytes, so a four-byte sequence must come out as
    // one code point and the comparison does not depend on how juce::String keeps its text.
    for (auto p = shown.getCharPointer(); ! p.isEmpty(); ++p)
        got += static_cast<char32_t>(*p);
    EXPECT_EQ(got, c.expected);
}

// One bad sequence makes the whole text be read byte for byte: in "\xC3\xA9 \xE9" the first two
// bytes would be valid alone, but the last is not, so four characters come out. Overlong forms,
// surrogates and values above U+10FFFF count as bad, so C0 AF gives two characters and not a
// slash. Bytes 80 to 9F become the control characters of the same number, not punctuation from a
// Windows code page.
const DisplayCase displayCases[] = {
    { "Empty", "", U"" },
    { "Ascii", "Song 3/12", U"Song 3/12" },
    { "Utf8TwoByte", "Caf\xC3\xA9", U"Caf\u00E9" },
    { "Utf8ThreeByte", "\xE2\x82\xAC 5", U"\u20AC 5" },
    { "Utf8FourByte", "\xF0\x9F\x8E\xB5", U"\U0001F3B5" },
    { "LoneByte233", "\xE9", U"\u00E9" },
    { "Latin1Word", "Caf\xE9", U"Caf\u00E9" },
    { "MixedIsNotUtf8", "\xC3\xA9 \xE9", U"\u00C3\u00A9 \u00E9" },
    { "TruncatedSequence", "ab\xE2\x82", U"ab\u00E2\u0082" },
    { "OverlongSlash", "\xC0\xAF", U"\u00C0\u00AF" },
    { "OverlongThreeByte", "\xE0\x80\xAF", U"\u00E0\u0080\u00AF" },
    { "Surrogate", "\xED\xA0\x80", U"\u00ED\u00A0\u0080" },
    { "AboveUnicode", "\xF4\x90\x80\x80", U"\u00F4\u0090\u0080\u0080" },
    { "LeadF5", "\xF5\x80\x80\x80", U"\u00F5\u0080\u0080\u0080" },
    { "StrayContinuation", "a\x80", U"a\u0080" },
    { "HighestLatin1", "\xFF\xFE", U"\u00FF\u00FE" },
};

INSTANTIATE_TEST_SUITE_P(Cases, TagTextToDisplayTest, ::testing::ValuesIn(displayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain test can share this name because the parameterised suite is registered with its prefix,
// as Cases/TagTextToDisplayTest.
TEST(TagTextToDisplayTest, EveryHighByteAloneIsItsOwnCharacter)
{
    // An int, because an eight-bit counter would wrap after 0xFF and the loop would never end.
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        // No byte from 0x80 up is valid UTF-8 by itself, so all 128 values take the byte-for-byte
        // path.
        const juce::String shown = tagTextToDisplay(std::string(1, static_cast<char>(b)));
        ASSERT_EQ(shown.length(), 1) << b;
        EXPECT_EQ((int) shown[0], b);
    }
}
} // namespace
