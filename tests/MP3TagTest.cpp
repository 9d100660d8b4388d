/*
 * Checks which title, artist, album and track readTagForFile returns for MP3 files carrying many
 * kinds of tag, well formed or broken, and how surveyId3 classifies such tags. A shared fixture
 * writes one piece of MP3 audio per test; each test then makes the song file from tag bytes and
 * that audio, reads it back and compares the texts byte for byte. Most tests are driven by case
 * tables at namespace scope, which copy frame lists and raw frames defined above them. The tables
 * are filled in order of definition, so those shared constants must stay above the tables that use
 * them.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/ID3Survey.h"
#include "tags/MP3Tag.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace
{
using vmtest::Id3Encoding;
using vmtest::Id3TextFrame;
using vmtest::id3RawFrame;
using vmtest::id3RawTag;

// Compared as raw bytes, so an expected text has to be spelled in the encoding the Tag should
// hold. The case tables fill it by position: title, artist, album, track.
struct Texts
{
    std::string title, artist, album, track;
};

// Uses EXPECT rather than ASSERT, so one run reports every text that differs. The length is
// expected to be 210 even for a missing file or a directory, so it can't be derived from the
// audio.
void expectTexts(const Tag& tag, const Texts& expected)
{
    EXPECT_EQ(tag.getTitle(), expected.title);
    EXPECT_EQ(tag.getArtist(), expected.artist);
    EXPECT_EQ(tag.getAlbum(), expected.album);
    EXPECT_EQ(tag.getTrack(), expected.track);
    EXPECT_EQ(tag.getLength(), 210);
}

// Every song file is named like this, so the file-name title is "01 - Intro" (no split at
// the dash, unlike files without ID3 support).
constexpr const char* songName = "01 - Intro.mp3";
// Must stay songName without its extension: it is the title expected wherever a tag yields none.
constexpr const char* nameTitle = "01 - Intro";

// Prepares the audio but not the song file. Each test creates that itself, which lets one test
// leave it missing and others make it a directory or an empty file.
class Mp3Fixture : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its audio.
    void SetUp() override { ASSERT_TRUE(vmtest::writeMp3(audio, 44100, 1, 4410)); }

    // The MP3 audio behind a tag built from bytes.
    juce::File withAudio(const std::string& tagBytes) const
    {
        // EXPECT, because the ASSERT macros return without a value and so can't be used in a
        // function that returns a file.
        EXPECT_TRUE(vmtest::writeBytes(song, tagBytes, audio));
        return song;
    }

    // Reads the song as a test sees it and also requires that nothing reaches stderr, so each test
    // calling it checks for silence as well as for the texts.
    Tag read() const
    {
        Tag tag;
        const std::string printed = vmtest::captureStderr([&] { tag = readTagForFile(song.getFullPathName()); });
        EXPECT_EQ(printed, "");
        return tag;
    }

    // Declared before audio and song because their initialisers call temp.file(), and members are
    // initialised in declaration order.
    vmtest::TempDir temp;
    juce::File audio = temp.file("audio.bin");
    juce::File song = temp.file(songName);
};

// Serves both as frames to write and, through Id3GuardTest, as the content of the tag that some
// cases patch at a fixed byte. The patch hits the first frame, so TIT2 has to stay first for the
// expected title fallback to hold.
const std::vector<Id3TextFrame> allFour = {
    { "TIT2", "Song" }, { "TPE1", "Band" }, { "TALB", "Record" }, { "TRCK", "3/12" }
};

// GoogleTest looks for a PrintTo overload for each parameter type when it describes a test. The
// overloads for the case structs forward here, so a failure shows the case's name instead of a
// dump of its bytes.
template <typename Case>
void printCaseName(const Case& c, std::ostream* os)
{
    *os << c.name;
}

//==== 8-bit ID3v2.3 tags, as id3lib writes them ====================================
struct Id3libCase
{
    const char* name;
    std::vector<Id3TextFrame> frames;
    Texts expected;
};

void PrintTo(const Id3libCase& c, std::ostream* os) { printCaseName(c, os); }

// Takes the parameter through WithParamInterface because Mp3Fixture is an ordinary fixture that
// the TEST_F tests use too.
class Id3libTagTest : public Mp3Fixture, public ::testing::WithParamInterface<Id3libCase> {};

TEST_P(Id3libTagTest, ReadsTheFourFramesWithTheTitleFallback)
{
    const auto& c = GetParam();
    ASSERT_TRUE(audio.copyFileTo(song));
    // With no frames the tag writer isn't called at all, so the NoTag case reads bare audio rather
    // than an empty tag.
    if (! c.frames.empty())
        ASSERT_TRUE(vmtest::writeId3libTag(song, c.frames));
    expectTexts(read(), c.expected);
}

// Only the title has a fallback; a missing artist, album or track is an empty string. TPE2 in
// OtherFramesIgnored must not stand in for the absent TPE1.
const Id3libCase id3libCases[] = {
    { "AllFour", allFour, { "Song", "Band", "Record", "3/12" } },
    { "NoTag", {}, { nameTitle, "", "", "" } },
    { "ArtistOnly", { { "TPE1", "Band" } }, { nameTitle, "Band", "", "" } },
    { "TitleOnlyNeverDots", { { "TIT2", "Song" } }, { "Song", "", "", "" } },
    { "OtherFramesIgnored",
      { { "TCON", "(17)Rock" }, { "TYER", "1999" }, { "TPE2", "Orchestra" }, { "TALB", "Record" } },
      { nameTitle, "", "Record", "" } },
    // The raw 8-bit bytes, not decoded, not trimmed, the track text not parsed.
    { "BytesKeptAsFound",
      { { "TIT2", " Caf\xE9 " }, { "TPE1", "\xC3\xA9t\xC3\xA9" }, { "TRCK", "07/12 " } },
      { " Caf\xE9 ", "\xC3\xA9t\xC3\xA9", "", "07/12 " } },
};

// The lambda turns each case's name into part of the test name, so names must be unique within a
// table and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, Id3libTagTest, ::testing::ValuesIn(id3libCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing creates the song here, so the title can only come from the path.
TEST_F(Mp3Fixture, MissingFileGivesTheFileNameTitleOnly)
{
    expectTexts(read(), { nameTitle, "", "", "" });
}

// ID3v1 at the end, alone or behind Lyrics3 (id3lib loses the ID3v1 tag behind Lyrics3 v1).
TEST_F(Mp3Fixture, Id3v1TagIsRead)
{
    // Pads with zero bytes to the fixed field width. The text must not be longer than size, since
    // the subtraction is unsigned and would wrap.
    auto field = [](const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); };
    // Adds up to the 128 bytes an ID3v1 tag must have: 3 + 30 + 30 + 30 + 4 + 28 + 1 + 1 + 1. The
    // zero after the 28-byte comment marks the next byte as a track number, so the byte 3 is read
    // as "3".
    const std::string v1 = "TAG" + field("Song", 30) + field("Band", 30) + field("Record", 30) + "1999"
                           + field("", 28) + std::string(1, '\0') + std::string(1, '\3') + std::string(1, '\x11');
    // This block is 45 bytes long. Lyrics3 v2 states that length in six digits before LYRICS200,
    // so the tail below gets "0000" + "45". The four zeros fit only while the length has two
    // digits.
    const std::string lyrics2 = "LYRICSBEGININD0000210ETT00004SongEAR00004Band";
    const std::pair<const char*, std::string> tails[] = {
        { "alone", v1 },
        { "behind Lyrics3 v1", "LYRICSBEGINla la laLYRICSEND" + v1 },
        { "behind Lyrics3 v2", lyrics2 + "0000" + std::to_string(lyrics2.size()) + "LYRICS200" + v1 },
    };
    for (const auto& [name, tail] : tails)
    {
        // Names the tail in any failure, as all three share the same checks.
        SCOPED_TRACE(name);
        EXPECT_TRUE(vmtest::writeBytes(song, vmtest::fileBytes(audio) + tail));
        expectTexts(read(), { "Song", "Band", "Record", "3" });
    }
}

//==== Unicode frames and ID3v2.4, which id3lib gives no 8-bit text for ============
struct UnicodeCase
{
    const char* name;
    int version;
    Id3Encoding encoding;
    std::vector<Id3TextFrame> frames; // UTF-8
    Texts expected;                    // the bytes stored in the Tag
};

void PrintTo(const UnicodeCase& c, std::ostream* os) { printCaseName(c, os); }

// The frames are written by TagLib here, since the cases need encodings and a tag version that the
// 8-bit cases above don't cover.
class UnicodeId3Test : public Mp3Fixture, public ::testing::WithParamInterface<UnicodeCase> {};

TEST_P(UnicodeId3Test, FramesReadThroughTagLibAsUtf8)
{
    const auto& c = GetParam();
    ASSERT_TRUE(audio.copyFileTo(song));
    ASSERT_TRUE(vmtest::writeTagLibId3(song, c.frames, c.version, c.encoding));
    expectTexts(read(), c.expected);
}

// The euro sign in the album has no Latin-1 form, which is why the Latin-1 cases below use shorter
// lists of their own.
const std::vector<Id3TextFrame> accented = {
    { "TIT2", "S\xC3\xB3ng" }, { "TPE1", "B\xC3\xA4nd" }, { "TALB", "\xE2\x82\xAC Record" }, { "TRCK", "3/12" }
};
const Texts accentedUtf8 = { "S\xC3\xB3ng", "B\xC3\xA4nd", "\xE2\x82\xAC Record", "3/12" };

// The two Latin-1 cases show the difference between the versions. The same letter is stored as the
// byte F3 in both; the v2.4 tag gives it back as UTF-8, C3 B3, while the v2.3 tag gives back F3
// itself.
const UnicodeCase unicodeCases[] = {
    { "V23Utf16", 3, Id3Encoding::utf16, accented, accentedUtf8 },
    { "V24Utf8", 4, Id3Encoding::utf8, accented, accentedUtf8 },
    { "V24Utf16", 4, Id3Encoding::utf16, accented, accentedUtf8 },
    { "V24Utf16BE", 4, Id3Encoding::utf16be, accented, accentedUtf8 },
    { "V24Latin1", 4, Id3Encoding::latin1, { { "TIT2", "S\xC3\xB3ng" }, { "TRCK", "1" } },
      { "S\xC3\xB3ng", "", "", "1" } },
    // A v2.3 Latin-1 tag stays with id3lib: its bytes are kept as they are.
    { "V23Latin1", 3, Id3Encoding::latin1, { { "TIT2", "S\xC3\xB3ng" }, { "TPE1", "B\xC3\xA4nd" } },
      { "S\xF3ng", "B\xE4nd", "", "" } },
    { "V24ArtistOnly", 4, Id3Encoding::utf8, { { "TPE1", "B\xC3\xA4nd" } }, { nameTitle, "B\xC3\xA4nd", "", "" } },
    { "V23Utf16TitleOnly", 3, Id3Encoding::utf16, { { "TIT2", "\xE6\x9B\xB2" } }, { "\xE6\x9B\xB2", "", "", "" } },
    { "V24GenreOnly", 4, Id3Encoding::utf16, { { "TCON", "Rock" } }, { nameTitle, "", "", "" } },
};

INSTANTIATE_TEST_SUITE_P(Cases, UnicodeId3Test, ::testing::ValuesIn(unicodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One tag mixing both kinds: id3lib reads the 8-bit frames, TagLib only the UTF-16 ones.
TEST_F(Mp3Fixture, MixedEncodingsInOneV23Tag)
{
    // Byte 01 announces UTF-16 and FF FE little-endian order, then each letter takes two bytes.
    // The explicit lengths are needed because a string built from a plain literal would stop at
    // the first zero byte.
    const std::string utf16Artist = std::string("\x01\xFF\xFE", 3) + std::string("B\0\xE4\0n\0d\0", 8);
    // The literal for the track is split as "\0" "4" because "\04" would be read as a single octal
    // escape. The other literals need no split, as a letter ends the escape.
    const std::string frames = id3RawFrame(3, "TIT2", std::string("\0Caf\xE9", 5))
                               + id3RawFrame(3, "TPE1", utf16Artist)
                               + id3RawFrame(3, "TRCK", std::string("\0" "4", 2));
    // The result mixes encodings on purpose: the title keeps its stored byte E9, while the
    // artist's E4 comes back as UTF-8, C3 A4.
    withAudio(id3RawTag(3, 0, frames, 64));
    expectTexts(read(), { "Caf\xE9", "B\xC3\xA4nd", "", "4" });
}

//==== Tags kept away from id3lib ===================================================
std::string zlibCompress(const std::string& data)
{
    // compressBound gives the worst-case size for the buffer; compress then replaces size with the
    // bytes really used, and the resize below drops the rest.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

std::string bigEndian32(uint32_t v)
{
    // Each cast keeps the low eight bits of its shifted value, so 400 becomes 00 00 01 90.
    return { static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v) };
}

// Every 0xFF gets a zero after it, so no false MPEG sync appears in the tag.
std::string unsynchronise(const std::string& bytes)
{
    // In the UnsynchronisedTag case the text bytes FF E0 are stored as FF 00 E0. They are expected
    // back as UTF-8, C3 BF C3 A0, so the added zero is gone and the text has been converted.
    std::string out;
    for (const char c : bytes)
    {
        out += c;
        // The cast matters where char is signed: there the byte FF is -1 and would never equal
        // 0xFF.
        if (static_cast<unsigned char>(c) == 0xFF)
            out += '\0';
    }
    return out;
}

struct GuardCase
{
    const char* name;
    // Called once for each case with the bytes of the scratch tag. Cases that build their own tag
    // ignore the argument.
    std::function<std::string(const std::string& id3libTag)> makeTag; // from an id3lib tag of allFour
    Texts expected;
};

void PrintTo(const GuardCase& c, std::ostream* os) { printCaseName(c, os); }

class Id3GuardTest : public Mp3Fixture, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Id3GuardTest, ReadsWithoutCrashing)
{
    const auto& c = GetParam();
    // The tag id3lib itself writes for the four frames, for cases that patch it.
    const auto scratch = temp.file("scratch.mp3");
    // Starts from an empty file so that the bytes read back are the tag alone; withAudio then puts
    // the audio behind it.
    ASSERT_TRUE(scratch.replaceWithData("", 0));
    ASSERT_TRUE(vmtest::writeId3libTag(scratch, allFour));
    withAudio(c.makeTag(vmtest::fileBytes(scratch)));
    expectTexts(read(), c.expected);
}

const std::string plainFrames = id3RawFrame(3, "TIT2", std::string("\0Song", 5))
                                + id3RawFrame(3, "TPE1", std::string("\0Band", 5))
                                + id3RawFrame(3, "TALB", std::string("\0Record", 7))
                                + id3RawFrame(3, "TRCK", std::string("\0" "3/12", 5));

const GuardCase guardCases[] = {
    // id3lib frees a bad pointer and crashes on this one (the first frame flagged compressed).
    { "CompressionFlagOnFirstFrame",
      [](const std::string& tag) {
          std::string patched = tag;
          // Byte 19 is the second flag byte of the first frame: 10 bytes of tag header, then 4 of
          // ID, 4 of size and 1 of flags. 0x80 there claims compression although the body is
          // plain, so the title can't be read but the other three frames can.
          patched[19] = '\x80';
          return patched;
      },
      { nameTitle, "Band", "Record", "3/12" } },
    { "CompressedTitle",
      [](const std::string&) {
          const std::string text("\0Song", 5);
          // A compressed v2.3 frame holds its unpacked size in four bytes before the zlib data;
          // here that is 5, the encoding byte and "Song".
          return id3RawTag(3, 0, id3RawFrame(3, "TIT2", bigEndian32(5) + zlibCompress(text), 0, 0x80)
                                     + id3RawFrame(3, "TPE1", std::string("\0Band", 5)));
      },
      { "Song", "Band", "", "" } },
    // id3lib parses a second tag right after the first, and crashes on its compressed frame.
    { "SecondTagWithCompressionFlag",
      [](const std::string& tag) {
          std::string second = tag;
          // Only the second tag is damaged. The expected texts are those of the intact first tag.
          second[19] = '\x80';
          return id3RawTag(3, 0, plainFrames) + second;
      },
      { "Song", "Band", "Record", "3/12" } },
    // id3lib never returns from a Unicode people list of an odd number of bytes.
    { "UnicodePeopleListOfOddLength",
      [](const std::string&) { return id3RawTag(3, 0, plainFrames + id3RawFrame(3, "IPLS", std::string("\1\xFF\xFEH", 4))); },
      { "Song", "Band", "Record", "3/12" } },
    { "V22UnicodePeopleListOfOddLength",
      [](const std::string&) {
          // v2.2 frames have a three-letter ID and a three-byte size. The IPL body is 4 bytes,
          // encoding byte 1 and then three bytes of text, which can't be whole UTF-16 units.
          return id3RawTag(2, 0, std::string("TT2\0\0\5\0Song", 11) + std::string("IPL\0\0\4\1HIJ", 10));
      },
      { "Song", "", "", "" } },
    // Encrypted text cannot be read; id3lib would show it shifted by a byte.
    { "EncryptedTitle",
      [](const std::string&) {
          // Flag 0x40 marks a v2.3 frame as encrypted and puts a method byte, here 0x80, in front
          // of the encoding byte. Only this frame is lost; the artist is still read.
          return id3RawTag(3, 0, id3RawFrame(3, "TIT2", std::string("\x80\0Song", 6), 0, 0x40)
                                     + id3RawFrame(3, "TPE1", std::string("\0Band", 5)));
      },
      { nameTitle, "Band", "", "" } },
    { "GroupedTitle",
      [](const std::string&) {
          // Flag 0x20 puts a group byte, here 5, before the encoding byte. The title is expected
          // to fall back, not to show text shifted by that byte.
          return id3RawTag(3, 0, id3RawFrame(3, "TIT2", std::string("\x05\0Song", 6), 0, 0x20)
                                     + id3RawFrame(3, "TPE1", std::string("\0Band", 5)));
      },
      { nameTitle, "Band", "", "" } },
    { "V24GroupedTitle",
      [](const std::string&) {
          // v2.4 moved the grouping flag to 0x40, the bit that means encryption in v2.3. Encoding
          // byte 3 is UTF-8.
          return id3RawTag(4, 0, id3RawFrame(4, "TIT2", std::string("\x05\3Song", 6), 0, 0x40)
                                     + id3RawFrame(4, "TPE1", std::string("\3Band", 5)), 16);
      },
      { nameTitle, "Band", "", "" } },
    // id3lib reads this one; TagLib would not.
    { "V23ExtendedHeader",
      [](const std::string&) { return id3RawTag(3, 0x40, bigEndian32(6) + std::string(6, '\0') + plainFrames, 6); },
      { "Song", "Band", "Record", "3/12" } },
    { "V24ExtendedHeader",
      [](const std::string&) {
          const std::string frames = id3RawFrame(4, "TIT2", std::string("\3Song", 5))
                                     + id3RawFrame(4, "TPE1", std::string("\3Band", 5))
                                     + id3RawFrame(4, "TALB", std::string("\3Record", 7))
                                     + id3RawFrame(4, "TRCK", std::string("\3" "3/12", 5));
          // A v2.4 extended header counts itself in its size, so 6 covers all six bytes here. In
          // v2.3 the size leaves out its own four bytes, so the case above has 6 followed by six
          // more.
          return id3RawTag(4, 0x40, std::string("\0\0\0\6\1\0", 6) + frames, 8);
      },
      { "Song", "Band", "Record", "3/12" } },
    { "UnsynchronisedTag",
      [](const std::string&) {
          // Frame sizes count the bytes before unsynchronisation.
          return id3RawTag(3, 0x80, unsynchronise(id3RawFrame(3, "TIT2", std::string("\0\xFF\xE0x", 4))
                                                  + id3RawFrame(3, "TPE1", std::string("\0Band", 5))));
      },
      { "\xC3\xBF\xC3\xA0x", "Band", "", "" } },
    { "Version22",
      [](const std::string&) {
          // Fills only the lowest of the three size bytes, so a body must stay under 256 bytes.
          auto frame = [](const char* id, const std::string& body) {
              return std::string(id) + std::string { '\0', '\0', static_cast<char>(body.size()) } + body;
          };
          return id3RawTag(2, 0, frame("TT2", std::string("\0Song", 5)) + frame("TP1", std::string("\0Band", 5))
                                     + frame("TAL", std::string("\0Record", 7)) + frame("TRK", std::string("\0" "3", 2)));
      },
      { "Song", "Band", "Record", "3" } },
};

INSTANTIATE_TEST_SUITE_P(Cases, Id3GuardTest, ::testing::ValuesIn(guardCases),
                         [](const auto& info) { return std::string(info.param.name); });

//==== Bad input: never fails, never crashes, prints nothing ========================
struct BadInputCase
{
    const char* name;
    std::function<void(const juce::File& song, const juce::File& audio)> make;
    // The outcome for input with nothing usable in it; only cases that should still yield some
    // text give their own.
    Texts expected = { nameTitle, "", "", "" };
};

void PrintTo(const BadInputCase& c, std::ostream* os) { printCaseName(c, os); }

class BadMp3Test : public Mp3Fixture, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadMp3Test, ReadsWhatIsThereAndNothingElse)
{
    // An ASSERT that fails inside make leaves only that function, so the read below still runs and
    // may report further failures.
    GetParam().make(song, audio);
    expectTexts(read(), GetParam().expected);
}

// The same seed gives the same bytes on every standard library, because the output of mt19937 is
// fixed by the standard. Going through a distribution would lose that.
std::string randomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// A free function, since the lambdas in the table have no fixture to call withAudio on. It returns
// void so that ASSERT can be used.
void writeTag(const juce::File& song, const juce::File& audio, const std::string& tag)
{
    ASSERT_TRUE(vmtest::writeBytes(song, tag, audio));
}

const BadInputCase badInputCases[] = {
    { "Directory", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(song.createDirectory()); } },
    { "EmptyFile", [](const juce::File& song, const juce::File&) { ASSERT_TRUE(song.replaceWithData("", 0)); } },
    { "HeaderOnly",
      [](const juce::File& song, const juce::File&) { ASSERT_TRUE(vmtest::writeBytes(song, std::string("ID3\3\0\0\0\0\x10\0", 10))); } },
    { "TagLongerThanFile",
      [](const juce::File& song, const juce::File&) {
          // The header promises 62 bytes of frames, but the cut leaves 20: the whole 15-byte title
          // frame and 5 bytes of the next frame's header. Hence only the title is expected.
          ASSERT_TRUE(vmtest::writeBytes(song, id3RawTag(3, 0, plainFrames).substr(0, 30)));
      },
      { "Song", "", "", "" } },
    { "FrameLongerThanTag",
      [](const juce::File& song, const juce::File& audio) {
          std::string frame = id3RawFrame(3, "TIT2", std::string("\0Song", 5));
          // Bytes 4 to 7 of a frame are its size. The true 5 becomes 400, past the end of the tag,
          // and the frame must then be ignored rather than read into the audio.
          frame.replace(4, 4, bigEndian32(400));
          writeTag(song, audio, id3RawTag(3, 0, frame));
      } },
    { "AbsurdFrameSize",
      [](const juce::File& song, const juce::File& audio) {
          std::string frame = id3RawFrame(3, "TIT2", std::string("\0Song", 5));
          // Chosen to upset 32-bit arithmetic: the body starts at byte 20 of the file, and 20 +
          // 0xFFFFFFF0 wraps round to 4, an end that lies before the start.
          frame.replace(4, 4, bigEndian32(0xFFFFFFF0u));
          writeTag(song, audio, id3RawTag(3, 0, frame, 100));
      } },
    { "AbsurdV24FrameSize",
      [](const juce::File& song, const juce::File& audio) {
          std::string frame = id3RawFrame(4, "TIT2", std::string("\3Song", 5));
          // The largest size that four 7-bit bytes can hold, stored as 7F 7F 7F 7F.
          frame.replace(4, 4, vmtest::id3Syncsafe(0x0FFFFFFF));
          writeTag(song, audio, id3RawTag(4, 0, frame, 100));
      } },
    // The frames that are there are read; the audio behind them is no frame.
    { "TagSizeBeyondTheFile",
      [](const juce::File& song, const juce::File& audio) {
          writeTag(song, audio, std::string("ID3\3\0\0\x7F\x7F\x7F\x7F", 10) + plainFrames);
      },
      { "Song", "Band", "Record", "3/12" } },
    { "ZeroSizeFrames",
      [](const juce::File& song, const juce::File& audio) {
          // With a size of zero the frames lack even the encoding byte, so a reader must not look
          // at the first byte of the body.
          writeTag(song, audio, id3RawTag(3, 0, id3RawFrame(3, "TIT2", "") + id3RawFrame(3, "TPE1", ""), 20));
      } },
    { "RandomBytesAfterHeader",
      [](const juce::File& song, const juce::File& audio) {
          // The size bytes 0F 50 hold seven bits each: 15 * 128 + 80 = 2000, exactly the number of
          // random bytes that follow. The v2.4 case below uses the same size.
          writeTag(song, audio, std::string("ID3\3\0\0\0\0\x0F\x50", 10) + randomBytes(2000, 7));
      } },
    { "RandomV24Body",
      [](const juce::File& song, const juce::File& audio) {
          writeTag(song, audio, std::string("ID3\4\0\0\0\0\x0F\x50", 10) + randomBytes(2000, 11));
      } },
    { "RandomFile",
      [](const juce::File& song, const juce::File&) { ASSERT_TRUE(vmtest::writeBytes(song, randomBytes(5000, 3))); } },
    // TagLib reads a later version's frames as v2.4 ones.
    { "UnknownVersion",
      [](const juce::File& song, const juce::File& audio) { writeTag(song, audio, id3RawTag(5, 0, plainFrames)); },
      { "Song", "Band", "Record", "3/12" } },
    { "EmptyTitleFrame",
      [](const juce::File& song, const juce::File& audio) {
          // The body is the encoding byte alone, so the frame exists but its text is empty, and
          // the title falls back to the file name.
          writeTag(song, audio, id3RawTag(3, 0, id3RawFrame(3, "TIT2", std::string("\0", 1)), 10));
      } },
};

INSTANTIATE_TEST_SUITE_P(Cases, BadMp3Test, ::testing::ValuesIn(badInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

//==== Which tags keep their stored 8-bit text ===================================
struct SurveyCase
{
    const char* name;
    std::string tag;
    bool hasId3v2;
    // True as well when there is no ID3v2 tag at all, so it has to be read together with hasId3v2.
    bool storedBytesKept;
};

void PrintTo(const SurveyCase& c, std::ostream* os) { printCaseName(c, os); }

class Id3SurveyTest : public Mp3Fixture, public ::testing::WithParamInterface<SurveyCase> {};

TEST_P(Id3SurveyTest, OnlyPlainTagsKeepTheirStoredBytes)
{
    const auto& c = GetParam();
    withAudio(c.tag);
    // Asks the survey directly instead of going through read(), so these cases check the
    // classification and not the texts.
    const auto survey = surveyId3(song.getFullPathName().toStdString());
    EXPECT_TRUE(survey.readable);
    EXPECT_EQ(survey.hasId3v2, c.hasId3v2);
    EXPECT_EQ(survey.storedBytesKept, c.storedBytesKept);
}

std::string withFlags(std::string frames, size_t frameStart, uint8_t formatFlags)
{
    // The second of the two flag bytes that end a 10-byte v2.3 frame header. The frames come in by
    // value, so the shared plainFrames stays unchanged.
    frames[frameStart + 9] = static_cast<char>(formatFlags);
    return frames;
}

// One departure anywhere in the tag is enough to expect false, as the flag on the second frame, at
// offset 15, shows. An extended header alone is no such departure if its size is sound; in
// BogusExtendedHeader the flag is set but the letters "TIT2" stand where the size should be,
// giving 0x54495432.
const SurveyCase surveyCases[] = {
    { "NoTag", "", false, true },
    { "PlainV23", id3RawTag(3, 0, plainFrames, 100), true, true },
    { "PlainV22", id3RawTag(2, 0, std::string("TT2\0\0\5\0Song", 11), 10), true, true },
    { "CompressedSecondFrame", id3RawTag(3, 0, withFlags(plainFrames, 15, 0x80)), true, false },
    { "EncryptedFrame", id3RawTag(3, 0, withFlags(plainFrames, 0, 0x40)), true, false },
    { "GroupedFrame", id3RawTag(3, 0, withFlags(plainFrames, 0, 0x20)), true, false },
    { "V24", id3RawTag(4, 0, plainFrames), true, false },
    { "V5", id3RawTag(5, 0, plainFrames), true, false },
    { "ExtendedHeader", id3RawTag(3, 0x40, bigEndian32(10) + std::string(10, '\0') + plainFrames), true, true },
    { "BogusExtendedHeader", id3RawTag(3, 0x40, plainFrames), true, false },
    { "Unsynchronised", id3RawTag(3, 0x80, plainFrames), true, false },
    { "GarbageInPadding", id3RawTag(3, 0, plainFrames + std::string("\0\0x", 3)), true, false },
    { "LowerCaseFrameId", id3RawTag(3, 0, id3RawFrame(3, "tit2", std::string("\0a", 2))), true, false },
};

INSTANTIATE_TEST_SUITE_P(Cases, Id3SurveyTest, ::testing::ValuesIn(surveyCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
