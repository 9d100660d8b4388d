/*
 * Checks the title, artist, album, track and length that readTagForFile gets from Ogg Vorbis and
 * FLAC files. A table of comment lists is written into both containers by test helpers, and both
 * must give the same answers; a second group of tests has oggenc, flac, vorbiscomment and metaflac
 * make the files, so those programs must be installed. Either way the finished file goes through
 * readQuietly and its texts through expectTexts.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

namespace
{
struct Expected
{
    std::string title, artist, album, track;
};

enum class Container { ogg, flac };

// Reads through readTagForFile, checking that nothing is printed and no file is left open.
Tag readQuietly(const juce::File& song)
{
    Tag tag;
    // Counted just before the read, so a descriptor the reader leaves open shows up as a
    // difference afterwards. Failed checks here do not stop the test: the tag is still returned
    // and compared.
    const int openBefore = vmtest::countOpenFileDescriptors();
    const std::string printed = vmtest::captureStderr([&] { tag = readTagForFile(song.getFullPathName()); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(vmtest::countOpenFileDescriptors(), openBefore);
    return tag;
}

void expectTexts(const Tag& tag, const Expected& e)
{
    EXPECT_EQ(tag.getTitle(), e.title);
    EXPECT_EQ(tag.getArtist(), e.artist);
    EXPECT_EQ(tag.getAlbum(), e.album);
    EXPECT_EQ(tag.getTrack(), e.track);
}

// Serves both as the written file's name and as the title expected when the comments give none.
// The leading 02 must not turn into a track: cases without a track comment expect an empty one.
constexpr const char* nameTitle = "02 - Song File";

//==== The comments, the same in both containers ====================================
struct CommentCase
{
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> comments;
    Expected expected;
};

class VorbisCommentTest : public ::testing::TestWithParam<std::tuple<CommentCase, Container>>
{
protected:
    // googletest builds a new fixture for each test, so the same file name can be used again in a
    // fresh directory.
    vmtest::TempDir temp;
};

TEST_P(VorbisCommentTest, PicksTheFourNamesInAnyCase)
{
    const auto& [c, container] = GetParam();
    juce::File song;
    if (container == Container::ogg)
    {
        song = temp.file(juce::String(nameTitle) + ".ogg");
        ASSERT_TRUE(vmtest::writeOggVorbis(song, c.comments, 44100, 1, 44100 / 2));
    }
    else
    {
        song = temp.file(juce::String(nameTitle) + ".flac");
        ASSERT_TRUE(vmtest::writeFlacWithBlocks(song, { vmtest::flacCommentBlock(c.comments) }, 44100, 1, 44100 / 2));
    }
    const Tag tag = readQuietly(song);
    expectTexts(tag, c.expected);
    // 22050 samples at 44100 Hz last 0.5 s; the length is in whole seconds with the fraction
    // dropped.
    EXPECT_EQ(tag.getLength(), 0); // half a second
}

// A name has to match as a whole up to the first equals sign, and the first value that is not
// empty counts: "TITLE=" then "TITLE=Late" gives Late, while "TITLE=One" then "Title=Two" gives
// One. Only the title has a substitute, the file name. Values keep their spaces and further equals
// signs, so "TITLE==x=y" gives "=x=y".
const CommentCase commentCases[] = {
    { "AllFour", { "TITLE=Song", "ARTIST=Band", "ALBUM=Record", "TRACKNUMBER=4" }, { "Song", "Band", "Record", "4" } },
    { "NoComments", {}, { nameTitle, "", "", "" } },
    { "LowerCaseNames", { "title=Song", "artist=Band", "album=Record", "tracknumber=4" },
      { "Song", "Band", "Record", "4" } },
    { "MixedCaseNames", { "Title=Song", "aRTIST=Band", "Album=Record", "TrackNumber=04/12" },
      { "Song", "Band", "Record", "04/12" } },
    // In the order MusicBrainz Picard writes them.
    { "PicardOrder",
      { "ALBUM=Abbey Road", "ALBUMARTIST=The Beatles", "ALBUMARTISTSORT=Beatles, The", "ARTIST=The Beatles",
        "ARTISTSORT=Beatles, The", "TITLE=Come Together", "TRACKNUMBER=1", "TRACKTOTAL=17" },
      { "Come Together", "The Beatles", "Abbey Road", "1" } },
    { "LongerNamesNeverCount",
      { "TITLESORT=x", "ARTISTSORT=y", "ALBUMARTIST=z", "ALBUMSORT=w", "TRACKNUMBERS=5", "TITLE2=v" },
      { nameTitle, "", "", "" } },
    { "ShorterNamesNeverCount", { "TITL=x", "ARTIS=y", "ALBU=z", "TRACK=5" }, { nameTitle, "", "", "" } },
    // Taggers show the first of a repeated name; the last one used to win.
    { "FirstOccurrenceWins", { "ARTIST=A", "TITLE=One", "artist=B", "Title=Two" }, { "One", "A", "", "" } },
    { "EmptyTitleFallsBack", { "TITLE=", "ARTIST=Band" }, { nameTitle, "Band", "", "" } },
    { "EmptyTitleFilledLater", { "TITLE=", "TITLE=Late" }, { "Late", "", "", "" } },
    { "ValueIsEverythingAfterTheFirstEquals", { "TITLE==x=y", "ARTIST=a=b" }, { "=x=y", "a=b", "", "" } },
    { "NoEqualsSignNoComment", { "TITLE:Song", "ARTIST Band", "TITLE", "ALBUM" }, { nameTitle, "", "", "" } },
    { "NameEndsAtTheEqualsSign", { "TITLE =Song", " ARTIST=Band", "=Record" }, { nameTitle, "", "", "" } },
    // Only ASCII letters fold: a dotless i is no I.
    { "OnlyAsciiLettersFold", { "T\xC4\xB1TLE=Song", "ART\xC4\xB0ST=Band" }, { nameTitle, "", "", "" } },
    { "OtherCommentsIgnored", { "GENRE=Rock", "DATE=1999", "TRACKTOTAL=9", "TRACKNUMBER=3/9" },
      { nameTitle, "", "", "3/9" } },
    { "ValueBytesUnchanged", { "TITLE= S\xC3\xB3ng = x ", "ARTIST=\xE2\x82\xAC" },
      { " S\xC3\xB3ng = x ", "\xE2\x82\xAC", "", "" } },
};

INSTANTIATE_TEST_SUITE_P(Cases, VorbisCommentTest,
                         ::testing::Combine(::testing::ValuesIn(commentCases),
                                            ::testing::Values(Container::ogg, Container::flac)),
                         [](const auto& info) {
                             // The container suffix keeps names unique, as in AllFour_Ogg and
                             // AllFour_Flac; googletest rejects duplicates.
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == Container::ogg ? "_Ogg" : "_Flac");
                         });

//==== Files as the common tools make them ==========================================
class ToolMadeTagTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 28000 samples at 8000 Hz. The extra half second tells dropping the fraction from
        // rounding: the length read back must be 3, not 4.
        ASSERT_TRUE(vmtest::writeAudioFile(source, vmtest::AudioKind::wav, 8000, 1, 8000 * 7 / 2)); // 3.5 s
    }

    // On failure ASSERT leaves only this function, not the test that called it, so the test
    // carries on with a file that may be missing or unfinished.
    void run(const juce::StringArray& args)
    {
        juce::String output;
        ASSERT_EQ(vmtest::runCommand(args, &output), 0) << args.joinIntoString(" ") << "\n" << output;
    }

    juce::String list(const juce::StringArray& args)
    {
        juce::String output;
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // the caller still gets whatever was printed.
        EXPECT_EQ(vmtest::runCommand(args, &output), 0) << args.joinIntoString(" ");
        return output;
    }

    juce::File oggenc(const juce::String& name, const juce::StringArray& tagArgs = {})
    {
        const auto out = temp.file(name);
        juce::StringArray args { "oggenc", "-Q" };
        args.addArray(tagArgs);
        args.addArray({ "-o", out.getFullPathName(), source.getFullPathName() });
        run(args);
        return out;
    }

    juce::File flac(const juce::String& name, const juce::StringArray& tagArgs = {})
    {
        const auto out = temp.file(name);
        // -s keeps flac quiet and -f lets it replace an existing output file.
        juce::StringArray args { "flac", "-s", "-f" };
        args.addArray(tagArgs);
        args.addArray({ "-o", out.getFullPathName(), source.getFullPathName() });
        run(args);
        return out;
    }

    // Must stay above source: members are initialised in the order of declaration, and source
    // takes its path from temp.
    vmtest::TempDir temp;
    juce::File source = temp.file("source.wav");
};

// The order matters: a reader that matched names by their beginning and kept the last hit would
// show "Beatles, The" as both album and artist.
const juce::StringArray picardComments { "ALBUM=Abbey Road", "ALBUMARTIST=The Beatles",
                                         "ALBUMARTISTSORT=Beatles, The", "ARTIST=The Beatles",
                                         "ARTISTSORT=Beatles, The", "TITLE=Come Together", "TRACKNUMBER=1",
                                         "TRACKTOTAL=17" };

TEST_F(ToolMadeTagTest, PicardOrderThroughVorbiscommentAndMetaflac)
{
    const auto ogg = oggenc("01 Come Together.ogg");
    // -w replaces the comments already in the file, as --remove-all-tags does for the FLAC below,
    // so nothing from the encoder mixes with the list.
    juce::StringArray vorbiscomment { "vorbiscomment", "-w" };
    for (const auto& c : picardComments)
        vorbiscomment.addArray({ "-t", c });
    vorbiscomment.add(ogg.getFullPathName());
    run(vorbiscomment);

    const auto flacFile = flac("01 Come Together.flac");
    juce::StringArray metaflac { "metaflac", "--remove-all-tags" };
    for (const auto& c : picardComments)
        metaflac.add("--set-tag=" + c);
    metaflac.add(flacFile.getFullPathName());
    run(metaflac);

    // The tools wrote them in this order.
    EXPECT_TRUE(list({ "vorbiscomment", "-l", ogg.getFullPathName() }).contains(picardComments.joinIntoString("\n")));
    EXPECT_TRUE(list({ "metaflac", "--export-tags-to=-", flacFile.getFullPathName() })
                    .contains(picardComments.joinIntoString("\n")));

    for (const auto& song : { ogg, flacFile })
    {
        SCOPED_TRACE(song.getFileName());
        const Tag tag = readQuietly(song);
        expectTexts(tag, { "Come Together", "The Beatles", "Abbey Road", "1" });
        EXPECT_EQ(tag.getLength(), 3);
    }
}

TEST_F(ToolMadeTagTest, OggencLowerCaseNamesAreRead)
{
    const auto ogg = oggenc("x.ogg", { "-t", "Song", "-a", "Band", "-l", "Record", "-N", "7" });
    const auto written = list({ "vorbiscomment", "-l", ogg.getFullPathName() });
    // The premise of the test: had oggenc written upper case names, the read below would say
    // nothing about lower case ones.
    ASSERT_TRUE(written.contains("title=Song")) << written;
    ASSERT_TRUE(written.contains("artist=Band")) << written;

    const Tag tag = readQuietly(ogg);
    expectTexts(tag, { "Song", "Band", "Record", "7" });
    EXPECT_EQ(tag.getLength(), 3);
}

TEST_F(ToolMadeTagTest, FlacWithCommentsShowsItsTagsAndLength)
{
    const auto song = flac("05 - Name.flac", { "-T", "TITLE=Song", "-T", "artist=Band", "-T", "Album=Record",
                                               "-T", "TRACKNUMBER=05/10", "-T", "GENRE=Rock" });
    const Tag tag = readQuietly(song);
    expectTexts(tag, { "Song", "Band", "Record", "05/10" });
    EXPECT_EQ(tag.getLength(), 3);
}

// Without comments a FLAC reads as an Ogg Vorbis file without comments does: the title from
// the file name, the rest empty, the length from the stream.
TEST_F(ToolMadeTagTest, FlacWithoutCommentsTakesTheFileNameLikeOgg)
{
    const auto ogg = oggenc("03 - Untagged.ogg");
    // Two ways to have no comments: this file keeps the comment block as flac wrote it, without
    // any tags, and the next one has the whole block removed.
    const auto vendorOnly = flac("03 - Untagged.flac");
    const auto noBlock = flac("03 - No Block.flac");
    run({ "metaflac", "--remove", "--block-type=VORBIS_COMMENT", noBlock.getFullPathName() });
    ASSERT_FALSE(list({ "metaflac", "--list", noBlock.getFullPathName() }).contains("VORBIS_COMMENT"));

    const Tag fromOgg = readQuietly(ogg);
    expectTexts(fromOgg, { "03 - Untagged", "", "", "" });
    for (const auto& song : { vendorOnly, noBlock })
    {
        SCOPED_TRACE(song.getFileName());
        const Tag tag = readQuietly(song);
        // The two files have different names, so each supplies its own expected title: "03 -
        // Untagged" and "03 - No Block".
        expectTexts(tag, { song.getFileNameWithoutExtension().toStdString(), "", "", "" });
        EXPECT_EQ(tag.getLength(), fromOgg.getLength());
    }
}

} // namespace
