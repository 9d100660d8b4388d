/*
 * Encodes short songs with the opusenc and ffmpeg command line tools and checks that a playlist
 * row gets the same title, artist, album and track as readTagForFile gives. Each table entry
 * becomes one test: a WAV and a PNG go into a temporary folder, an encoder turns them into the
 * song, and header, row and tag are then read from that one path. The tag reader is the reference,
 * so the expected texts are not spelled out. Without the two tools the encoding fails, and the
 * tests with it.
 */
#include "audio/SongHeader.h"
#include "library/Playlist.h"
#include "tags/Tag.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vmtest;

// An Opus or MP4 row reads its tags from the bytes its length was read from (the OpusTags
// packet, the movie box): the file's header is parsed once. The texts are what the tag reader
// gives for the file.
namespace
{
struct TagCase
{
    // Also the test's name, through the lambda at the suite's instantiation, so it must be unique
    // and a valid gtest name.
    const char* name;
    bool opus;  // else AAC in MP4
    std::vector<std::string> fields;  // "NAME=value": opusenc's comments, or ffmpeg's metadata
    bool cover = false;
};

const TagCase tagCases[] = {
    { "OpusAllFour", true, { "TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "TRACKNUMBER=7" } },
    { "OpusAnyCase", true, { "title=lower case", "Artist=Mixed Case" } },
    { "OpusFirstOfARepeatedName", true, { "TITLE=first", "TITLE=second", "ALBUM=" } },
    { "OpusNoComments", true, {} },
    { "OpusWithCover", true, { "TITLE=Covered", "ALBUM=With a picture" }, true },
    { "Mp4AllFour", false, { "title=Title", "artist=Artist", "album=Album", "track=7" } },
    { "Mp4Utf8", false, { "title=\xc3\x89t\xc3\xa9", "artist=Caf\xc3\xa9" } },
    { "Mp4NoTags", false, {} },
    { "Mp4WithCover", false, { "title=Covered", "track=3/12" }, true },
};

// gtest finds this through the argument's namespace, so it has to stay beside TagCase; without it
// a failure prints the struct's raw bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

bool encode(const TagCase& c, const TempDir& temp, const juce::File& song)
{
    const auto source = temp.file("source.wav");
    const auto cover = temp.file("cover.png");
    // 9600 frames at 48000 Hz are 0.2 s of sound. The picture is written for every case, used or
    // not.
    if (! writeSong(source, AudioKind::wav, 48000.0, 9600, 1) || ! writeImage(cover, makeQuadrantImage(16)))
        return false;
    juce::StringArray command;
    if (c.opus)
    {
        command = { "opusenc", "--quiet" };
        for (const auto& field : c.fields)
            command.addArray({ "--comment", juce::String::fromUTF8(field.c_str()) });
        if (c.cover)
            command.addArray({ "--picture", cover.getFullPathName() });
        command.addArray({ source.getFullPathName(), song.getFullPathName() });
    }
    else
    {
        command = { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.getFullPathName() };
        // Once one -map is given ffmpeg picks no streams by itself, so the sound has to be mapped
        // as well as the picture. attached_pic marks the picture as cover art, not as a video
        // track.
        if (c.cover)
            command.addArray({ "-i", cover.getFullPathName(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                               "-disposition:v", "attached_pic" });
        command.addArray({ "-c:a", "aac" });
        // ffmpeg applies options to the next file named, so these must follow the inputs and
        // precede the song's path.
        for (const auto& field : c.fields)
            command.addArray({ "-metadata", juce::String::fromUTF8(field.c_str()) });
        command.add(song.getFullPathName());
    }
    juce::String output;
    const bool made = runCommand(command, &output) == 0;
    EXPECT_TRUE(made) << output;
    return made;
}

class SongHeaderTagsTest : public ::testing::TestWithParam<TagCase>
{
protected:
    TempDir temp;
};

TEST_P(SongHeaderTagsTest, RowsReadTheirTagsFromTheHeaderAsTheTagReaderDoes)
{
    const auto& c = GetParam();
    // ffmpeg picks the container from this ending.
    const auto file = temp.file(juce::String("a song.") + (c.opus ? "opus" : "m4a"));
    ASSERT_TRUE(encode(c, temp, file));
    const auto path = file.getFullPathName();

    const auto header = readSongHeader(path);
    EXPECT_EQ(header.verdict, SongHeader::exact) << "a cover is no second track";
    if (c.opus)
        EXPECT_TRUE(header.hasVorbisComments) << "the comments came with the length";
    else
        EXPECT_FALSE(header.mp4Movie.empty()) << "the movie box came with the length";

    Playlist::Song song;
    ASSERT_TRUE(Playlist::readSong(path, Playlist::Readers::ofFiles(), song));
    const Tag tag = readTagForFile(path);
    EXPECT_EQ(song.row.title, tagTextToDisplay(tag.getTitle()));
    EXPECT_EQ(song.row.artist, tagTextToDisplay(tag.getArtist()));
    EXPECT_EQ(song.row.album, tagTextToDisplay(tag.getAlbum()));
    EXPECT_EQ(song.row.track, tagTextToDisplay(tag.getTrack()));
    // Not both empty by mistake: the first field given is the title, or the file's name is.
    EXPECT_FALSE(song.row.title.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SongHeaderTagsTest, ::testing::ValuesIn(tagCases),
                         [](const auto& info) { return std::string(info.param.name); });
}
