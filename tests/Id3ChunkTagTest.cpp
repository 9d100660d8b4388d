/*
 * Checks readTagForFile against audio files generated on the spot: a WAV or AIFF is written, an
 * ID3 chunk is added through TagLib or left out, and the returned Tag is compared with expected
 * texts. Fields the chunk does not supply are expected to come from the file name. A second group
 * of tests rewrites the bytes of a tagged WAV to move or relabel its chunks, then takes TagLib's
 * own reading of the same file as the reference. Each test works in its own temporary directory,
 * so no files are shared between cases.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

namespace
{
struct Expected
{
    // The track is text, not a number: "3/12" has to come back whole, and a track taken from the
    // file name keeps its trailing space, as in "07 ".
    std::string title, artist, album, track;
};

enum class Container { wav, aiff };

struct ChunkCase
{
    // Becomes part of the generated test name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    std::vector<vmtest::Id3TextFrame> frames; // none: no ID3 chunk at all
    int majorVersion;
    bool withPicture;
    Expected expected;
};

class Id3ChunkTagTest : public ::testing::TestWithParam<std::tuple<ChunkCase, Container>>
{
protected:
    vmtest::TempDir temp;
};

// The file name's track and title (as for any file without tags), and over them each of the
// four that the ID3 chunk holds.
TEST_P(Id3ChunkTagTest, ChunkTextsOverTheFileName)
{
    const auto& [c, container] = GetParam();
    // Both containers get the same stem, so one Expected serves the WAV and the AIFF run.
    const auto song = temp.file(container == Container::wav ? "07 - Song Name.wav" : "07 - Song Name.aiff");
    ASSERT_TRUE(vmtest::writeAudioFile(song, container == Container::wav ? vmtest::AudioKind::wav
                                                                          : vmtest::AudioKind::aiff,
                                       44100, 1, 44100 * 3));
    std::vector<vmtest::Id3Picture> pictures;
    if (c.withPicture)
        pictures.push_back({ 3, "image/png", vmtest::encodePicture(vmtest::makeQuadrantImage(16), true) });
    // With neither frames nor a picture, TagLib never touches the file, which keeps it free of an
    // ID3 chunk. A picture alone is enough to get one, as in PictureOnly.
    if (! c.frames.empty() || ! pictures.empty())
        ASSERT_TRUE(vmtest::addTagLibId3(song, c.frames, pictures, c.majorVersion));

    Tag tag;
    // Counted just before the read, so that a descriptor the read leaves open shows up as a
    // difference afterwards.
    const int openBefore = vmtest::countOpenFileDescriptors();
    EXPECT_EQ(vmtest::captureStderr([&] { tag = readTagForFile(song.getFullPathName()); }), "");
    EXPECT_EQ(vmtest::countOpenFileDescriptors(), openBefore);
    EXPECT_EQ(tag.getTitle(), c.expected.title);
    EXPECT_EQ(tag.getArtist(), c.expected.artist);
    EXPECT_EQ(tag.getAlbum(), c.expected.album);
    EXPECT_EQ(tag.getTrack(), c.expected.track);
    // The length comes from the audio reader, as before.
    EXPECT_EQ(tag.getLength(), 210);
}

// For "07 - Song Name" the fallback splits at the dash and keeps the spaces around it: track "07
// ", title " Song Name". The artist falls back to "..." and the album to an empty text. TitleOnly
// shows the mix: "Song" from the chunk, the rest from the fallback.
const ChunkCase chunkCases[] = {
    { "NoChunk", {}, 4, false, { " Song Name", "...", "", "07 " } },
    { "AllFourV24", { { "TIT2", "Song" }, { "TPE1", "Band" }, { "TALB", "Record" }, { "TRCK", "3/12" } }, 4, false,
      { "Song", "Band", "Record", "3/12" } },
    { "AllFourV23", { { "TIT2", "Song" }, { "TPE1", "Band" }, { "TALB", "Record" }, { "TRCK", "3" } }, 3, false,
      { "Song", "Band", "Record", "3" } },
    { "TitleOnly", { { "TIT2", "Song" } }, 4, false, { "Song", "...", "", "07 " } },
    { "ArtistAndAlbumOnly", { { "TPE1", "Band" }, { "TALB", "Record" } }, 3, false,
      { " Song Name", "Band", "Record", "07 " } },
    { "NonAsciiAsUtf8", { { "TPE1", "Bj\xC3\xB6rk" }, { "TIT2", "\xE2\x82\xAC" } }, 4, false,
      { "\xE2\x82\xAC", "Bj\xC3\xB6rk", "", "07 " } },
    { "OtherFramesOnly", { { "TCON", "Rock" }, { "TPE2", "Someone" } }, 4, false, { " Song Name", "...", "", "07 " } },
    { "PictureOnly", {}, 4, true, { " Song Name", "...", "", "07 " } },
    { "PictureAndTitle", { { "TIT2", "Song" } }, 3, true, { "Song", "...", "", "07 " } },
};

// Nine cases times two containers give 18 tests, with names ending like TitleOnly_Wav.
INSTANTIATE_TEST_SUITE_P(Cases, Id3ChunkTagTest,
                         ::testing::Combine(::testing::ValuesIn(chunkCases),
                                            ::testing::Values(Container::wav, Container::aiff)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) == Container::wav ? "_Wav" : "_Aiff");
                         });

// What is no WAV or AIFF file, or no file at all, is read from its name as before, and a
// FIFO is not waited on.
TEST(Id3ChunkTagTest, UnreadableFilesFallBackToTheFileName)
{
    // A plain TEST does not use the fixture class, so it needs a directory of its own.
    vmtest::TempDir temp;
    const auto missing = temp.file("1 - Missing.wav");
    const auto directory = temp.file("2 - Directory.aif");
    const auto text = temp.file("3 - Text.aiff");
    const auto fifo = temp.file("4 - Fifo.wav");
    const auto mp3 = temp.file("5 - Mp3.wav");
    ASSERT_TRUE(directory.createDirectory());
    ASSERT_TRUE(text.replaceWithText("ID3 not really"));
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(vmtest::writeMp3(mp3, 44100, 1, 4410));
    // The MP3 carries a real title under a .wav name; expecting " Mp3" below proves that this
    // title is not picked up.
    ASSERT_TRUE(vmtest::addTagLibId3(mp3, { { "TIT2", "From MP3" } }, {}));

    const struct { juce::File file; const char* title; const char* track; } cases[] = {
        { missing, " Missing", "1 " }, { directory, " Directory", "2 " }, { text, " Text", "3 " },
        { fifo, " Fifo", "4 " }, { mp3, " Mp3", "5 " },
    };
    for (const auto& c : cases)
    {
        // Reading on another thread lets the test report a hang instead of hanging itself.
        auto reading = std::async(std::launch::async, [&] { return readTagForFile(c.file.getFullPathName()); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            // The future's destructor waits for its thread, so a reader stuck opening the FIFO
            // would block the test at the continue. Opening the write end releases it, and closing
            // that end gives it end of file. O_NONBLOCK makes this open fail at once if nobody is
            // reading.
            const int fd = ::open(c.file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            ADD_FAILURE() << c.file.getFileName() << ": the read did not return";
            continue;
        }
        const Tag tag = reading.get();
        EXPECT_EQ(tag.getTitle(), c.title) << c.file.getFileName();
        EXPECT_EQ(tag.getTrack(), c.track) << c.file.getFileName();
        EXPECT_EQ(tag.getArtist(), "...") << c.file.getFileName();
    }
}
} // namespace

namespace
{
// Rewrites a WAV whose last chunk is its ID3 chunk.
struct ChunkLayout
{
    const char* name;
    std::function<std::string(const std::string& wav)> rewrite;
};

// Needs four bytes from at onwards. The uint8_t casts stop bytes above 0x7F from being
// sign-extended into the higher bits.
uint32_t le32(const std::string& b, size_t at)
{
    return (uint32_t) (uint8_t) b[at] | (uint32_t) (uint8_t) b[at + 1] << 8 | (uint32_t) (uint8_t) b[at + 2] << 16
           | (uint32_t) (uint8_t) b[at + 3] << 24;
}

// Works on its own copy of the bytes, so the caller's string stays as it was. The lowest byte goes
// first: 3 is stored as 03 00 00 00.
std::string withLe32(std::string b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (char) ((v >> (8 * i)) & 0xFF);
    return b;
}

// The trailing space matters: the tag inside the chunk also starts with "ID3", but a version byte
// follows there. The result is npos if there is no such chunk.
size_t id3ChunkAt(const std::string& wav) { return wav.rfind("ID3 "); }

// The RIFF size at offset 4 leaves out the first 8 bytes of the file. To end it right before a
// chunk at offset 1000, it is set to 992.
const ChunkLayout chunkLayouts[] = {
    { "AsWritten", [](const std::string& wav) { return wav; } },
    { "LowerCaseId", [](const std::string& wav) { auto b = wav; b.replace(id3ChunkAt(b), 4, "id3 "); return b; } },
    // The RIFF size stops before the ID3 chunk (a tagger that appended it and left the size).
    { "PastTheRiffSize", [](const std::string& wav) { return withLe32(wav, 4, (uint32_t) id3ChunkAt(wav) - 8); } },
    // An odd-sized chunk whose pad byte is not zero, before the ID3 chunk.
    { "AfterAnOddChunkWithAPadByte", [](const std::string& wav) {
          const auto at = id3ChunkAt(wav);
          // The size field says 3 for "abc", and the pad byte "x" is not counted in it. The
          // explicit lengths keep the zero bytes, which would otherwise end the literal early.
          const std::string odd = std::string("junk", 4) + std::string("\3\0\0\0", 4) + "abc" + "x";
          // The RIFF size grows by all 12 inserted bytes: 8 of header, 3 of data and 1 of padding.
          return withLe32(wav.substr(0, at) + odd + wav.substr(at), 4, le32(wav, 4) + (uint32_t) odd.size());
      } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChunkLayout. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const ChunkLayout& c, std::ostream* os) { *os << c.name; }

class Id3ChunkLayoutTest : public ::testing::TestWithParam<ChunkLayout>
{
protected:
    vmtest::TempDir temp;
};

// However the chunks lie, the texts are those TagLib finds in the file: a quick look at the
// chunk headers never hides an ID3 chunk TagLib would read.
TEST_P(Id3ChunkLayoutTest, TextsAreTagLibsWhateverTheLayout)
{
    const auto song = temp.file("07 - Song Name.wav");
    ASSERT_TRUE(vmtest::writeAudioFile(song, vmtest::AudioKind::wav, 44100, 1, 4410));
    ASSERT_TRUE(vmtest::addTagLibId3(song, { { "TIT2", "Song" }, { "TPE1", "Band" } }, {}, 3));
    const auto original = vmtest::fileBytes(song);
    // The rewrites use this offset unchecked, and replace would throw on npos.
    ASSERT_NE(id3ChunkAt(original), std::string::npos);
    ASSERT_TRUE(vmtest::writeBytes(song, GetParam().rewrite(original)));

    std::string title = "Song Name", artist;
    {
        // The inner scope closes TagLib's file before readTagForFile opens the same path. The
        // false skips the audio properties, which are not needed here.
        TagLib::RIFF::WAV::File file(song.getFullPathName().toRawUTF8(), false);
        if (file.isValid() && file.hasID3v2Tag())
        {
            // The true asks TagLib for UTF-8.
            if (! file.ID3v2Tag()->title().isEmpty())
                title = file.ID3v2Tag()->title().to8Bit(true);
            artist = file.ID3v2Tag()->artist().to8Bit(true);
        }
    }
    const Tag tag = readTagForFile(song.getFullPathName());
    EXPECT_EQ(tag.getTitle(), title);
    EXPECT_EQ(tag.getArtist(), artist);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Id3ChunkLayoutTest, ::testing::ValuesIn(chunkLayouts),
                         [](const auto& info) { return std::string(info.param.name); });
}
