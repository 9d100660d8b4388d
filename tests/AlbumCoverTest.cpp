#include "support/AppProcess.h"
#include "support/CoverTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "cover/AlbumCoverDisplay2.h"
#include "cover/CoverPicture.h"
#include "cover/EmbeddedPicture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace
{
using juce::Colour;
using R = juce::Rectangle<int>;
using vmtest::PixelExpectation;
using vmtest::Stage;
using vmtest::showOnScreen;

// writeImage into a folder that may not exist yet.
bool writePicture(const juce::File& file, const juce::Image& image)
{
    return file.getParentDirectory().createDirectory() && vmtest::writeImage(file, image);
}

juce::MemoryBlock encode(const juce::Image& image, CoverFormat format)
{
    juce::MemoryOutputStream out;
    if (format == CoverFormat::jpeg)
        juce::JPEGImageFormat().writeImageToStream(image, out);
    else
        juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

//==== Decoding ==================================================================

// The decoders must turn down damaged data without crashing: every cut of a good picture,
// the other format's data, and noise.
TEST(CoverPicture, DamagedDataGivesNoPictureAndNoCrash)
{
    for (const auto format : { CoverFormat::jpeg, CoverFormat::png })
    {
        const auto good = encode(vmtest::makeQuadrantImage(40, format == CoverFormat::png), format);
        const auto other = encode(vmtest::makeQuadrantImage(40), format == CoverFormat::jpeg ? CoverFormat::png
                                                                                              : CoverFormat::jpeg);
        const auto whole = decodeCoverPicture(good.getData(), good.getSize(), format);
        ASSERT_TRUE(whole.isValid());
        EXPECT_EQ(whole.getBounds(), R(0, 0, 40, 40));
        EXPECT_EQ(whole.hasAlphaChannel(), format == CoverFormat::png);

        for (size_t cut = 0; cut < good.getSize(); cut += 7)
        {
            const auto image = decodeCoverPicture(good.getData(), cut, format);
            // Only the very end (a JPEG's end marker) may be missing from a usable picture.
            if (cut + 16 < good.getSize())
                EXPECT_FALSE(image.isValid()) << "cut at " << cut;
        }
        EXPECT_FALSE(decodeCoverPicture(other.getData(), other.getSize(), format).isValid());

        // A flipped byte in the middle of the compressed data.
        auto damaged = good;
        static_cast<char*>(damaged.getData())[damaged.getSize() / 2] ^= 0x5A;
        const auto image = decodeCoverPicture(damaged.getData(), damaged.getSize(), format);
        if (image.isValid())
            EXPECT_EQ(image.getBounds(), R(0, 0, 40, 40));

        juce::Random random(42);
        juce::MemoryBlock noise(2000);
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        EXPECT_FALSE(decodeCoverPicture(noise.getData(), noise.getSize(), format).isValid());
        EXPECT_FALSE(decodeCoverPicture(nullptr, 0, format).isValid());
    }
}

// A JPEG whose frame header claims far more pixels than its bytes could carry decodes to a
// picture of that size from almost nothing: seconds on the message thread at a song change.
// Such data is refused; a large real picture is not.
TEST(CoverPicture, PixelsMustComeFromBytes)
{
    auto bomb = encode(vmtest::makeQuadrantImage(32), CoverFormat::jpeg);
    auto* bytes = static_cast<unsigned char*>(bomb.getData());
    bool patched = false;
    for (size_t i = 0; i + 9 < bomb.getSize() && ! patched; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)  // baseline frame header: height, width
        {
            bytes[i + 5] = 0x20, bytes[i + 6] = 0x00, bytes[i + 7] = 0x20, bytes[i + 8] = 0x00;
            patched = true;
        }
    ASSERT_TRUE(patched);
    EXPECT_FALSE(decodeCoverPicture(bomb.getData(), bomb.getSize(), CoverFormat::jpeg).isValid());

    // Over the size any picture may have, with the bytes of a real one.
    juce::Image large(juce::Image::RGB, 2100, 2100, true);
    juce::Random random(7);
    for (int y = 0; y < large.getHeight(); y += 3)
        for (int x = 0; x < large.getWidth(); x += 3)
            large.setPixelAt(x, y, juce::Colour((juce::uint32) random.nextInt() | 0xFF000000u));
    const auto real = encode(large, CoverFormat::jpeg);
    EXPECT_EQ(decodeCoverPicture(real.getData(), real.getSize(), CoverFormat::jpeg).getBounds(), R(0, 0, 2100, 2100));
}

// A chunk put into a PNG right after its header, with the CRC it declares.
juce::MemoryBlock withChunkAfterHeader(const juce::MemoryBlock& png, const char* type, juce::uint32 declaredLength,
                                       const std::string& contents)
{
    juce::MemoryOutputStream chunk;
    chunk.writeIntBigEndian((int) declaredLength);
    chunk.write(type, 4);
    chunk.write(contents.data(), contents.size());
    const auto crc = (juce::uint32) crc32(0, static_cast<const Bytef*>(chunk.getData()) + 4,
                                          (uInt) chunk.getDataSize() - 4);
    chunk.writeIntBigEndian((int) crc);

    const size_t afterHeader = 8 + 12 + 13;
    juce::MemoryBlock result(png.getData(), afterHeader);
    result.append(chunk.getData(), chunk.getDataSize());
    result.append(static_cast<const char*>(png.getData()) + afterHeader, png.getSize() - afterHeader);
    return result;
}

// Chunks beside the picture are not read: a text chunk does not stop a picture, and one
// that declares more than the file holds turns it down before anything is allocated.
TEST(CoverPicture, PngChunksBesideThePictureAreNotRead)
{
    const auto png = encode(vmtest::makeQuadrantImage(20, true), CoverFormat::png);
    const std::string text("Comment\0made by the tests", 25);

    const struct { const char* what; juce::MemoryBlock data; bool decodes; } cases[] = {
        { "plain", png, true },
        { "text chunk", withChunkAfterHeader(png, "tEXt", (juce::uint32) text.size(), text), true },
        { "unknown chunk", withChunkAfterHeader(png, "vmXx", 4, "abcd"), true },
        { "text chunk declaring 1.9 GB", withChunkAfterHeader(png, "tEXt", 0x75000000u, text), false },
        { "length past the 31-bit limit", withChunkAfterHeader(png, "tEXt", 0x80000010u, text), false },
    };
    for (const auto& c : cases)
    {
        const auto image = decodeCoverPicture(c.data.getData(), c.data.getSize(), CoverFormat::png);
        EXPECT_EQ(image.isValid(), c.decodes) << c.what;
        if (c.decodes && image.isValid())
            EXPECT_EQ(image.getPixelAt(15, 15).getARGB(), 0xFFFFFF00u) << c.what;
    }
}

TEST(CoverPicture, OversizedPicturesAreTurnedDown)
{
    for (const auto format : { CoverFormat::jpeg, CoverFormat::png })
    {
        juce::Image wide(juce::Image::RGB, maxCoverSide + 1, 2, true);
        const auto data = encode(wide, format);
        EXPECT_FALSE(decodeCoverPicture(data.getData(), data.getSize(), format).isValid());
        juce::Image justFits(juce::Image::RGB, maxCoverSide, 2, true);
        const auto fitting = encode(justFits, format);
        EXPECT_TRUE(decodeCoverPicture(fitting.getData(), fitting.getSize(), format).isValid());
    }
}

struct TextureCase
{
    const char* name;
    juce::Image::PixelFormat format;
    int width, height;
    juce::Colour hole;   // painted over the middle quarter
    juce::Colour expectedHole;
};

class CoverTextureTest : public ::testing::TestWithParam<TextureCase> {};

// The texture is always 512 x 512 three-byte pixels, first row at the top, with alpha laid
// over white.
TEST_P(CoverTextureTest, IsThreeBytePixelsOfTheWholePicture)
{
    const auto& c = GetParam();
    auto picture = vmtest::makeQuadrantImage(64, c.format == juce::Image::ARGB)
                       .rescaled(c.width, c.height, juce::Graphics::lowResamplingQuality);
    const R hole(c.width * 3 / 8, c.height * 3 / 8, c.width / 4, c.height / 4);
    picture.clear(hole, c.hole);
    ASSERT_EQ(picture.getFormat(), c.format);

    const auto texture = makeCoverTexturePixels(picture, 512);
    ASSERT_EQ(texture.getFormat(), juce::Image::RGB);
    ASSERT_EQ(texture.getBounds(), R(0, 0, 512, 512));
    const juce::Image::BitmapData data(texture, 0, 0, 512, 512);
    EXPECT_EQ(data.pixelStride, 3);
    EXPECT_EQ(data.lineStride, 1536);
    // Blue, green, red in memory: what the upload declares.
    const auto* topLeft = data.getPixelPointer(10, 10);
    EXPECT_EQ(topLeft[0], 0);
    EXPECT_EQ(topLeft[2], 255);

    const struct { int x, y; juce::Colour colour; } samples[] = {
        { 10, 10, juce::Colours::red }, { 500, 10, juce::Colour(0xFF00FF00) },
        { 10, 500, juce::Colours::blue }, { 500, 500, juce::Colours::yellow }, { 256, 256, c.expectedHole },
    };
    for (const auto& s : samples)
    {
        const auto got = texture.getPixelAt(s.x, s.y);
        EXPECT_NEAR(got.getRed(), s.colour.getRed(), 2) << s.x << "," << s.y;
        EXPECT_NEAR(got.getGreen(), s.colour.getGreen(), 2) << s.x << "," << s.y;
        EXPECT_NEAR(got.getBlue(), s.colour.getBlue(), 2) << s.x << "," << s.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CoverTextureTest, ::testing::Values(
    TextureCase { "OpaqueSquare", juce::Image::RGB, 64, 64, juce::Colours::black, juce::Colours::black },
    TextureCase { "OpaqueWide", juce::Image::RGB, 300, 100, juce::Colours::black, juce::Colours::black },
    TextureCase { "AlphaOpaque", juce::Image::ARGB, 64, 64, juce::Colours::black, juce::Colours::black },
    TextureCase { "AlphaTransparentHole", juce::Image::ARGB, 64, 64, juce::Colours::transparentBlack,
                  juce::Colours::white },
    TextureCase { "AlphaHalfTransparentHole", juce::Image::ARGB, 100, 60, juce::Colour(0x80000000),
                  juce::Colour(127, 127, 127) },
    TextureCase { "AlphaExactly512", juce::Image::ARGB, 512, 512, juce::Colours::transparentBlack,
                  juce::Colours::white }),
    [](const auto& info) { return std::string(info.param.name); });

//==== Finding the picture =======================================================

enum class Content { jpeg, png, halfJpeg, halfPng, garbage, directory };

struct Entry
{
    const char* name;   // relative to the song's temporary folder
    Content content;    // what is written, whatever the name says
    int side;           // a picture's side, which tells the tests which one was taken
};

struct CandidateCase
{
    const char* name;
    const char* song;
    std::vector<Entry> entries;
    int expectedSide;   // 0: no cover
};

void makeEntry(const juce::File& file, const Entry& entry)
{
    file.getParentDirectory().createDirectory();
    switch (entry.content)
    {
        case Content::directory:
            file.createDirectory();
            return;
        case Content::garbage:
            file.replaceWithText("not a picture at all, whatever the name says");
            return;
        case Content::jpeg:
        case Content::png:
        case Content::halfJpeg:
        case Content::halfPng:
        {
            const bool jpeg = entry.content == Content::jpeg || entry.content == Content::halfJpeg;
            const bool half = entry.content == Content::halfJpeg || entry.content == Content::halfPng;
            const auto data = encode(vmtest::makeQuadrantImage(entry.side), jpeg ? CoverFormat::jpeg : CoverFormat::png);
            ASSERT_TRUE(file.replaceWithData(data.getData(), half ? data.getSize() / 2 : data.getSize()));
        }
    }
}

class CoverCandidateTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CoverCandidateTest, TakesTheFirstCandidateThatDecodes)
{
    const auto& c = GetParam();
    vmtest::TempDir dir;
    for (const auto& entry : c.entries)
        makeEntry(dir.file(entry.name), entry);

    AlbumCoverDisplay2 cover;
    cover.loadCoverForSong(dir.path(c.song));
    const auto image = cover.getCoverImage();
    if (c.expectedSide == 0)
        EXPECT_FALSE(image.isValid());
    else
    {
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.expectedSide);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CoverCandidateTest, ::testing::Values(
    CandidateCase { "TrackJpgBeforeFolderJpg", "Track.mp3",
                    { { "Track.jpg", Content::jpeg, 8 }, { "Folder.jpg", Content::jpeg, 16 } }, 8 },
    CandidateCase { "TrackJpgBeforeTrackPng", "Track.mp3",
                    { { "Track.jpg", Content::jpeg, 8 }, { "Track.png", Content::png, 10 } }, 8 },
    CandidateCase { "TrackPngBeforeFolderJpg", "Track.mp3",
                    { { "Track.png", Content::png, 10 }, { "Folder.jpg", Content::jpeg, 16 } }, 10 },
    CandidateCase { "FolderNamesInOrder", "Track.mp3",
                    { { "Folder.jpg", Content::jpeg, 16 }, { "folder.jpg", Content::jpeg, 18 },
                      { "Folder.png", Content::png, 20 }, { "folder.png", Content::png, 22 } }, 16 },
    CandidateCase { "LowerCaseJpgBeforeFolderPng", "Track.mp3",
                    { { "folder.jpg", Content::jpeg, 18 }, { "Folder.png", Content::png, 20 },
                      { "folder.png", Content::png, 22 } }, 18 },
    CandidateCase { "FolderPngBeforeLowerCasePng", "Track.mp3",
                    { { "Folder.png", Content::png, 20 }, { "folder.png", Content::png, 22 } }, 20 },
    CandidateCase { "OnlyLowerCaseFolderPng", "Track.mp3", { { "folder.png", Content::png, 22 } }, 22 },
    CandidateCase { "UndecodableFolderJpgGivesFolderPng", "Track.mp3",
                    { { "Folder.jpg", Content::garbage, 0 }, { "Folder.png", Content::png, 20 } }, 20 },
    CandidateCase { "CutOffPicturesAreSkipped", "Track.mp3",
                    { { "Track.jpg", Content::halfJpeg, 8 }, { "Track.png", Content::halfPng, 10 },
                      { "Folder.png", Content::png, 20 } }, 20 },
    CandidateCase { "PngDataNamedJpgIsNotSniffed", "Track.mp3",
                    { { "Track.jpg", Content::png, 8 }, { "Folder.jpg", Content::png, 16 } }, 0 },
    CandidateCase { "JpegDataNamedPngIsNotSniffed", "Track.mp3",
                    { { "Track.png", Content::jpeg, 10 }, { "folder.png", Content::png, 22 } }, 22 },
    CandidateCase { "DirectoryNamedFolderJpgIsSkipped", "Track.mp3",
                    { { "Folder.jpg", Content::directory, 0 }, { "Track.jpg", Content::directory, 0 },
                      { "folder.jpg", Content::jpeg, 18 } }, 18 },
    CandidateCase { "SongWithoutExtensionGetsJpgAppended", "Track", { { "Track.jpg", Content::jpeg, 8 } }, 8 },
    CandidateCase { "OnlyTheFileNamesExtensionIsReplaced", "album.v2/Track",
                    { { "album.jpg", Content::jpeg, 12 }, { "album.v2/Track.jpg", Content::jpeg, 8 } }, 8 },
    CandidateCase { "OtherSongsPictureIsNotTaken", "Track.mp3", { { "Other.jpg", Content::jpeg, 8 } }, 0 },
    // Names other programs use, after the six.
    CandidateCase { "SixNamesBeforeCoverJpg", "Track.mp3",
                    { { "folder.png", Content::png, 22 }, { "Cover.jpg", Content::jpeg, 30 } }, 22 },
    CandidateCase { "CoverNamesInOrder", "Track.mp3",
                    { { "Cover.jpg", Content::jpeg, 30 }, { "cover.jpg", Content::jpeg, 32 },
                      { "Front.jpg", Content::jpeg, 34 }, { "front.jpg", Content::jpeg, 36 },
                      { "Cover.png", Content::png, 38 }, { "cover.png", Content::png, 40 },
                      { "Front.png", Content::png, 42 }, { "front.png", Content::png, 44 } }, 30 },
    CandidateCase { "LowerCaseCoverJpg", "Track.mp3",
                    { { "cover.jpg", Content::jpeg, 32 }, { "front.jpg", Content::jpeg, 36 } }, 32 },
    CandidateCase { "FrontJpgBeforeCoverPng", "Track.mp3",
                    { { "front.jpg", Content::jpeg, 36 }, { "cover.png", Content::png, 40 } }, 36 },
    CandidateCase { "OnlyFrontPng", "Track.mp3", { { "front.png", Content::png, 44 } }, 44 },
    CandidateCase { "UndecodableCoverJpgGivesFrontPng", "Track.mp3",
                    { { "cover.jpg", Content::garbage, 0 }, { "front.png", Content::png, 44 } }, 44 },
    CandidateCase { "NoPicture", "Track.mp3", {}, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlbumCover, EachLoadReplacesOrDropsTheCover)
{
    vmtest::TempDir dir;
    ASSERT_TRUE(writePicture(dir.file("withCover/Folder.jpg"), vmtest::makeQuadrantImage(16)));
    ASSERT_TRUE(dir.file("withoutCover").createDirectory());
    ASSERT_TRUE(writePicture(dir.file("other/Folder.png"), vmtest::makeQuadrantImage(24)));

    AlbumCoverDisplay2 cover;
    EXPECT_FALSE(cover.getCoverImage().isValid());
    cover.loadCoverForSong(dir.path("withCover/a.mp3"));
    EXPECT_EQ(cover.getCoverImage().getWidth(), 16);
    cover.loadCoverForSong(dir.path("other/b.ogg"));
    EXPECT_EQ(cover.getCoverImage().getWidth(), 24);
    // Stopping playback hands over an empty path.
    cover.loadCoverForSong({});
    EXPECT_FALSE(cover.getCoverImage().isValid());
    cover.loadCoverForSong(dir.path("withCover/a.mp3"));
    ASSERT_TRUE(cover.getCoverImage().isValid());
    cover.loadCoverForSong(dir.path("withoutCover/c.wav"));
    EXPECT_FALSE(cover.getCoverImage().isValid());
}

//==== Pictures inside the song ==================================================

enum class Holder { mp3V23, mp3V24, wav, aiff, flac, ogg };
const char* const holderNames[] = { "Mp3V23", "Mp3V24", "Wav", "Aiff", "Flac", "Ogg" };

struct InsidePicture
{
    int type;          // 3 front cover, 4 back cover, 0 other...
    const char* mimeType;
    Content content;   // jpeg, png, halfJpeg or garbage
    int side;          // -1: wider than any cover may be
};

std::string pictureBytes(const InsidePicture& p)
{
    if (std::string(p.mimeType) == "-->")
        return "http://example.com/cover.jpg";
    if (p.content == Content::garbage)
        return "not a picture at all, whatever the type says";
    const bool png = p.content == Content::png || p.content == Content::halfPng;
    const auto image = p.side < 0 ? juce::Image(juce::Image::RGB, maxCoverSide + 1, 2, true)
                                  : vmtest::makeQuadrantImage(p.side);
    auto bytes = vmtest::encodePicture(image, png);
    if (p.content == Content::halfJpeg || p.content == Content::halfPng)
        bytes.resize(bytes.size() / 2);
    return bytes;
}

// A short song of the holder's kind carrying the pictures, in their order.
bool makeSongWithPictures(const juce::File& song, Holder holder, const std::vector<InsidePicture>& pictures)
{
    std::vector<vmtest::Id3Picture> id3;
    std::vector<vmtest::FlacBlock> blocks;
    std::vector<std::string> comments { "TITLE=Song" };
    for (const auto& p : pictures)
    {
        const auto bytes = pictureBytes(p);
        id3.push_back({ p.type, p.mimeType, bytes });
        blocks.push_back(vmtest::flacPictureBlock(p.type, p.mimeType, bytes));
        comments.push_back(vmtest::oggPictureComment(p.type, p.mimeType, bytes));
    }
    switch (holder)
    {
        case Holder::mp3V23:
        case Holder::mp3V24:
            return vmtest::writeMp3(song, 44100, 1, 4410)
                   && (id3.empty() || vmtest::addTagLibId3(song, {}, id3, holder == Holder::mp3V23 ? 3 : 4));
        case Holder::wav:
        case Holder::aiff:
            return vmtest::writeAudioFile(song, holder == Holder::wav ? vmtest::AudioKind::wav : vmtest::AudioKind::aiff,
                                          44100, 1, 4410)
                   && (id3.empty() || vmtest::addTagLibId3(song, {}, id3));
        case Holder::flac: return vmtest::writeFlacWithBlocks(song, blocks, 44100, 1, 4410);
        case Holder::ogg: return vmtest::writeOggVorbis(song, comments, 44100, 1, 4410);
    }
    return false;
}

const char* songNameFor(Holder holder)
{
    switch (holder)
    {
        case Holder::mp3V23:
        case Holder::mp3V24: return "Track.mp3";
        case Holder::wav: return "Track.wav";
        case Holder::aiff: return "Track.aiff";
        case Holder::flac: return "Track.flac";
        case Holder::ogg: return "Track.ogg";
    }
    return "";
}

struct InsideCase
{
    const char* name;
    std::vector<InsidePicture> pictures;
    int expectedSide; // 0: no cover
};

class EmbeddedCoverTest : public ::testing::TestWithParam<std::tuple<InsideCase, Holder>> {};

// Without a cover file, the first front cover inside the song, else its first picture,
// decoded as cover files are.
TEST_P(EmbeddedCoverTest, TakesTheFrontCoverElseTheFirstPicture)
{
    const auto& [c, holder] = GetParam();
    vmtest::TempDir dir;
    const auto song = dir.file(songNameFor(holder));
    ASSERT_TRUE(makeSongWithPictures(song, holder, c.pictures));

    AlbumCoverDisplay2 cover;
    const int openBefore = vmtest::countOpenFileDescriptors();
    EXPECT_EQ(vmtest::captureStderr([&] { cover.loadCoverForSong(song.getFullPathName()); }), "");
    EXPECT_EQ(vmtest::countOpenFileDescriptors(), openBefore);
    const auto image = cover.getCoverImage();
    if (c.expectedSide == 0)
        EXPECT_FALSE(image.isValid());
    else
    {
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.expectedSide);
        // Upright: red at the top left, yellow at the bottom right.
        EXPECT_GT(image.getPixelAt(2, 2).getRed(), 200);
        EXPECT_LT(image.getPixelAt(2, 2).getBlue(), 60);
        EXPECT_GT(image.getPixelAt(c.expectedSide - 3, c.expectedSide - 3).getGreen(), 200);
        EXPECT_LT(image.getPixelAt(c.expectedSide - 3, c.expectedSide - 3).getBlue(), 60);
    }
}

const InsideCase insideCases[] = {
    { "FrontCoverJpeg", { { 3, "image/jpeg", Content::jpeg, 20 } }, 20 },
    { "FrontCoverPng", { { 3, "image/png", Content::png, 22 } }, 22 },
    { "FrontPreferredOverAnEarlierPicture",
      { { 4, "image/jpeg", Content::jpeg, 12 }, { 0, "image/png", Content::png, 14 }, { 3, "image/png", Content::png, 20 } },
      20 },
    { "FirstPictureWithoutAFront", { { 4, "image/jpeg", Content::jpeg, 12 }, { 0, "image/png", Content::png, 14 } }, 12 },
    { "FirstOfTwoFronts", { { 3, "image/jpeg", Content::jpeg, 20 }, { 3, "image/jpeg", Content::jpeg, 24 } }, 20 },
    { "LinkIsNoPicture", { { 3, "-->", Content::jpeg, 0 }, { 5, "image/jpeg", Content::jpeg, 14 } }, 14 },
    // The data decides, not the type the file declares.
    { "PngDeclaredAsJpeg", { { 3, "image/jpeg", Content::png, 16 } }, 16 },
    { "JpegDeclaredAsNothing", { { 3, "", Content::jpeg, 18 } }, 18 },
    { "UndecodableFrontGivesNoCover", { { 3, "image/jpeg", Content::garbage, 0 }, { 0, "image/jpeg", Content::jpeg, 14 } }, 0 },
    { "CutPicture", { { 3, "image/jpeg", Content::halfJpeg, 20 } }, 0 },
    { "TooWide", { { 3, "image/png", Content::png, -1 } }, 0 },
    { "NoPictures", {}, 0 },
};

INSTANTIATE_TEST_SUITE_P(Cases, EmbeddedCoverTest,
                         ::testing::Combine(::testing::ValuesIn(insideCases),
                                            ::testing::Values(Holder::mp3V23, Holder::mp3V24, Holder::wav,
                                                              Holder::aiff, Holder::flac, Holder::ogg)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + holderNames[static_cast<int>(std::get<1>(info.param))];
                         });

// Songs tagged by the common tools: lame's MP3 with a picture added by TagLib, a FLAC with
// metaflac's picture, an Ogg Vorbis with vorbiscomment's; a cover file beside the song wins.
TEST(EmbeddedCover, ToolMadeSongsShowTheirPictureUnlessACoverFileIsBeside)
{
    vmtest::TempDir dir;
    const auto picture = dir.file("made/picture.jpg");
    ASSERT_TRUE(writePicture(picture, vmtest::makeQuadrantImage(48)));
    const auto pictureData = vmtest::fileBytes(picture);
    const auto source = dir.file("made/source.wav");
    ASSERT_TRUE(vmtest::writeAudioFile(source, vmtest::AudioKind::wav, 8000, 1, 8000));

    auto run = [](const juce::StringArray& args) {
        juce::String output;
        const int rc = vmtest::runCommand(args, &output);
        EXPECT_EQ(rc, 0) << args.joinIntoString(" ") << "\n" << output;
        return rc == 0;
    };

    // Upper-case endings too: the song is recognised by its ending in any case.
    const auto mp3 = dir.file("mp3/S.MP3");
    ASSERT_TRUE(mp3.getParentDirectory().createDirectory());
    ASSERT_TRUE(run({ "lame", "--quiet", source.getFullPathName(), mp3.getFullPathName() }));
    ASSERT_TRUE(vmtest::addTagLibId3(mp3, {}, { { 3, "image/jpeg", pictureData } }, 3));

    const auto flac = dir.file("flac/Track.flac");
    ASSERT_TRUE(flac.getParentDirectory().createDirectory());
    ASSERT_TRUE(run({ "flac", "-s", "-o", flac.getFullPathName(), source.getFullPathName() }));
    ASSERT_TRUE(run({ "metaflac", "--import-picture-from=3||||" + picture.getFullPathName(), flac.getFullPathName() }));

    const auto ogg = dir.file("ogg/UP.OGG");
    ASSERT_TRUE(ogg.getParentDirectory().createDirectory());
    ASSERT_TRUE(run({ "oggenc", "-Q", "-t", "Song", "-o", ogg.getFullPathName(), source.getFullPathName() }));
    ASSERT_TRUE(run({ "vorbiscomment", "-a", "-t", juce::String(vmtest::oggPictureComment(3, "image/jpeg", pictureData)),
                      ogg.getFullPathName() }));

    for (const auto& song : { mp3, flac, ogg })
    {
        SCOPED_TRACE(song.getFileName());
        AlbumCoverDisplay2 cover;
        cover.loadCoverForSong(song.getFullPathName());
        ASSERT_EQ(cover.getCoverImage().getWidth(), 48);

        // Any of the cover files beside it wins, the song's own picture name first.
        const auto folder = song.getParentDirectory();
        const struct { juce::File file; int side; } besides[] = {
            { folder.getChildFile("front.png"), 20 }, { folder.getChildFile("Folder.jpg"), 16 },
            { song.withFileExtension(".jpg"), 12 },
        };
        for (const auto& beside : besides)
        {
            ASSERT_TRUE(writePicture(beside.file, vmtest::makeQuadrantImage(beside.side)));
            cover.loadCoverForSong(song.getFullPathName());
            EXPECT_EQ(cover.getCoverImage().getWidth(), beside.side) << beside.file.getFileName();
        }
        for (const auto& beside : besides)
            beside.file.deleteFile();
        cover.loadCoverForSong(song.getFullPathName());
        EXPECT_EQ(cover.getCoverImage().getWidth(), 48);
    }
}

// Nothing is opened that could keep the song change waiting: a FIFO named as a song.
TEST(EmbeddedCover, AFifoNamedAsASongIsNotOpened)
{
    vmtest::TempDir dir;
    for (const char* name : { "a.mp3", "b.flac", "c.ogg", "d.wav", "e.aiff" })
    {
        const auto fifo = dir.file(name);
        ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
        auto finding = std::async(std::launch::async, [&] { return findEmbeddedPicture(fifo.getFullPathName()); });
        if (finding.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            ADD_FAILURE() << name << ": the search did not return";
            continue;
        }
        EXPECT_EQ(finding.get().getSize(), 0u) << name;
    }
}

//==== The animation =============================================================

struct GrowCase
{
    int parentWidth, parentHeight;
    R large;
};

class CoverAnimationTest : public ::testing::TestWithParam<GrowCase> {};

TEST_P(CoverAnimationTest, GrowsAndShrinksInTwentyStepsEachWay)
{
    const auto& c = GetParam();
    Stage stage(c.parentWidth, c.parentHeight);
    const auto small = stage.cover.getBounds();

    stage.click();
    ASSERT_TRUE(stage.cover.isTimerRunning());
    EXPECT_EQ(stage.cover.getTimerInterval(), 30);
    EXPECT_TRUE(stage.cover.expanding);
    EXPECT_EQ(R(stage.cover.smallX, stage.cover.smallY, stage.cover.smallSize, stage.cover.smallSize), small);
    EXPECT_EQ(R(stage.cover.largeX, stage.cover.largeY, stage.cover.largeSize, stage.cover.largeSize), c.large);

    auto steps = stage.runToRest();
    ASSERT_EQ(steps.size(), 20u);
    EXPECT_EQ(stage.cover.progress, 1.0f);
    EXPECT_EQ(stage.cover.getBounds(), c.large);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ(steps[i].getWidth(), steps[i].getHeight()) << "step " << i;
        EXPECT_GE(steps[i].getWidth(), i == 0 ? small.getWidth() : steps[i - 1].getWidth()) << "step " << i;
    }
    EXPECT_LT(steps[18].getWidth(), c.large.getWidth());

    stage.click();
    ASSERT_TRUE(stage.cover.isTimerRunning());
    EXPECT_FALSE(stage.cover.expanding);
    steps = stage.runToRest();
    ASSERT_EQ(steps.size(), 20u);
    EXPECT_EQ(stage.cover.progress, 0.0f);
    EXPECT_EQ(stage.cover.getBounds(), small);
    EXPECT_GT(steps[18].getWidth(), small.getWidth());
}

INSTANTIATE_TEST_SUITE_P(Parents, CoverAnimationTest, ::testing::Values(
    GrowCase { 800, 600, R(100, 0, 600, 600) },
    GrowCase { 300, 500, R(-100, 0, 500, 500) },
    // (300 - 501) / 2 truncates toward zero.
    GrowCase { 300, 501, R(-100, 0, 501, 501) },
    GrowCase { 801, 600, R(100, 0, 600, 600) }),
    [](const auto& info) {
        return std::to_string(info.param.parentWidth) + "x" + std::to_string(info.param.parentHeight);
    });

TEST(AlbumCover, ClicksWhileMovingAreIgnored)
{
    Stage stage(800, 600);
    const auto small = stage.cover.getBounds();

    stage.click();
    for (int i = 0; i < 3; ++i)
        stage.cover.timerCallback();
    const auto midway = stage.cover.getBounds();
    stage.click();
    EXPECT_TRUE(stage.cover.expanding);
    EXPECT_EQ(stage.cover.getBounds(), midway);
    EXPECT_EQ(stage.runToRest().size(), 17u);
    EXPECT_EQ(stage.cover.getBounds(), R(100, 0, 600, 600));

    stage.click();
    for (int i = 0; i < 5; ++i)
        stage.cover.timerCallback();
    stage.click();
    EXPECT_FALSE(stage.cover.expanding);
    EXPECT_EQ(stage.runToRest().size(), 15u);
    EXPECT_EQ(stage.cover.getBounds(), small);
    EXPECT_EQ(stage.cover.progress, 0.0f);
}

TEST(AlbumCover, EveryMouseUpCountsAsAClick)
{
    const struct { const char* what; juce::ModifierKeys buttons; bool afterDrag; } events[] = {
        { "left button", juce::ModifierKeys::leftButtonModifier, false },
        { "right button", juce::ModifierKeys::rightButtonModifier, false },
        { "middle button", juce::ModifierKeys::middleButtonModifier, false },
        { "after a drag", juce::ModifierKeys::leftButtonModifier, true },
    };
    for (const auto& e : events)
    {
        Stage stage(800, 600);
        stage.click(e.buttons, e.afterDrag);
        EXPECT_TRUE(stage.cover.isTimerRunning()) << e.what;
        EXPECT_TRUE(stage.cover.expanding) << e.what;
        stage.cover.stopTimer();
    }
}

TEST(AlbumCover, LayoutResizeWhileLargeThenClickShrinksToTheLayoutsPlace)
{
    Stage stage(800, 600);
    stage.click();
    stage.runToRest();
    ASSERT_EQ(stage.cover.getBounds(), R(100, 0, 600, 600));

    // The player's layout puts the cover back in its corner but the state stays large.
    stage.setSize(700, 500);
    EXPECT_EQ(stage.cover.getBounds(), R(636, 8, 56, 56));
    EXPECT_TRUE(stage.cover.expanding);
    EXPECT_EQ(stage.cover.progress, 1.0f);

    stage.click();
    EXPECT_FALSE(stage.cover.expanding);
    stage.cover.timerCallback();
    // The first step starts from the large square of the window as it is now (500 high),
    // not from the laid-out one nor from the old large one.
    EXPECT_GT(stage.cover.getWidth(), 400);
    EXPECT_LT(stage.cover.getWidth(), 500);
    EXPECT_EQ(stage.runToRest().size(), 19u);
    EXPECT_EQ(stage.cover.getBounds(), R(636, 8, 56, 56));
}

struct ResizeCase
{
    const char* name;
    int growStepsBeforeResize;       // -1: none, the square is large when the window changes
    std::vector<juce::Point<int>> sizes; // the window's sizes, in turn
    R small;                         // where the shrunk square must land
};

class CoverResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// The shrunk square lands where the layout puts it now, whenever the window changed.
TEST_P(CoverResizeTest, ShrinksToWhereTheLayoutPutsItNow)
{
    const auto& c = GetParam();
    Stage stage(800, 600);
    stage.click();
    for (int i = 0; i < c.growStepsBeforeResize; ++i)
        stage.cover.timerCallback();
    if (c.growStepsBeforeResize < 0)
        stage.runToRest();
    for (const auto& size : c.sizes)
        stage.setSize(size.x, size.y);
    stage.runToRest();
    ASSERT_TRUE(stage.cover.expanding);
    ASSERT_EQ(stage.cover.progress, 1.0f);

    stage.click();
    const auto steps = stage.runToRest();
    ASSERT_EQ(steps.size(), 20u);
    EXPECT_EQ(stage.cover.getBounds(), c.small);
    EXPECT_EQ(stage.cover.getBounds(), R(stage.getWidth() - 64, 8, 56, 56));

    // And the next growth starts from there.
    stage.click();
    EXPECT_EQ(R(stage.cover.smallX, stage.cover.smallY, stage.cover.smallSize, stage.cover.smallSize), c.small);
    stage.cover.stopTimer();
}

INSTANTIATE_TEST_SUITE_P(Cases, CoverResizeTest, ::testing::Values(
    ResizeCase { "NoResize", -1, {}, R(736, 8, 56, 56) },
    // The case as found: 736 would lie over the position slider of a 900-pixel window.
    ResizeCase { "WiderWhileLarge", -1, { { 900, 600 } }, R(836, 8, 56, 56) },
    ResizeCase { "NarrowerWhileLarge", -1, { { 640, 480 } }, R(576, 8, 56, 56) },
    ResizeCase { "TwiceWhileLarge", -1, { { 1000, 700 }, { 900, 600 } }, R(836, 8, 56, 56) },
    ResizeCase { "WhileGrowing", 5, { { 900, 600 } }, R(836, 8, 56, 56) }),
    [](const auto& info) { return std::string(info.param.name); });

//==== Rendering =================================================================

// Waits for a frame that began after the call. A frame in flight may have started before
// it, so the second of two frames counts.
bool drawFrame(AlbumCoverDisplay2& cover)
{
    const int before = cover.getFrameCount();
    for (int i = 1; i <= 2; ++i)
    {
        cover.repaint();
        if (! vmtest::pumpUntil([&] { return cover.getFrameCount() >= before + i; }, 20000))
            return false;
    }
    return true;
}

TEST(AlbumCover, ACoverIsScaledAndUploadedOnce)
{
    vmtest::TempDir dir;
    ASSERT_TRUE(writePicture(dir.file("a/Folder.jpg"), vmtest::makeQuadrantImage(64)));
    ASSERT_TRUE(writePicture(dir.file("b/folder.png"), vmtest::makeQuadrantImage(32, true)));

    Stage stage(200, 120);
    auto& cover = stage.cover;
    showOnScreen(stage);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getContextCount() == 1 && cover.getFrameCount() > 0; }, 20000));
    EXPECT_EQ(cover.getUploadCount(), 0);

    cover.loadCoverForSong(dir.path("a/one.mp3"));
    cover.repaint();
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getUploadCount() == 1; }, 20000));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(drawFrame(cover));
    EXPECT_EQ(cover.getUploadCount(), 1);

    cover.loadCoverForSong(dir.path("b/two.mp3"));
    cover.repaint();
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getUploadCount() == 2; }, 20000));
    ASSERT_TRUE(drawFrame(cover));
    EXPECT_EQ(cover.getUploadCount(), 2);

    cover.loadCoverForSong({});
    ASSERT_TRUE(drawFrame(cover));
    ASSERT_TRUE(drawFrame(cover));
    EXPECT_EQ(cover.getUploadCount(), 2);
}

TEST(AlbumCover, ANewContextUploadsTheCurrentCoverAgain)
{
    vmtest::TempDir dir;
    ASSERT_TRUE(vmtest::writeImage(dir.file("Folder.jpg"), vmtest::makeQuadrantImage(64)));

    Stage stage(200, 120);
    auto& cover = stage.cover;
    showOnScreen(stage);
    cover.loadCoverForSong(dir.path("one.mp3"));
    cover.repaint();
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getContextCount() == 1 && cover.getUploadCount() == 1; }, 20000));

    // Hiding the component takes its context away at once; showing it makes a new one.
    cover.setVisible(false);
    cover.setVisible(true);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getContextCount() == 2 && cover.getUploadCount() == 2; }, 20000));

    // Without a cover a new context has nothing to upload.
    cover.loadCoverForSong({});
    cover.setVisible(false);
    cover.setVisible(true);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return cover.getContextCount() == 3; }, 20000));
    ASSERT_TRUE(drawFrame(cover));
    EXPECT_EQ(cover.getUploadCount(), 2);
}

//==== The picture as a person sees it ===========================================

const Colour grey(128, 128, 128), white(255, 255, 255);
const Colour red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);
constexpr int exact = 3, lossy = 48;

enum class Picture { none, jpeg, transparentPng };

// What a square at r (screen coordinates) must show: a one-pixel grey border around the
// white square or around the picture's quadrants, the first pixel row at the top.
std::vector<PixelExpectation> squareExpectations(R r, Picture picture)
{
    const int x0 = r.getX(), y0 = r.getY(), x1 = r.getRight() - 1, y1 = r.getBottom() - 1;
    const int cx = r.getCentreX(), cy = r.getCentreY();
    std::vector<PixelExpectation> e = {
        { x0, cy, grey, exact, "left border" }, { x1, cy, grey, exact, "right border" },
        { cx, y0, grey, exact, "top border" }, { cx, y1, grey, exact, "bottom border" },
    };
    if (picture == Picture::none)
    {
        e.insert(e.end(), { { x0 + 1, cy, white, exact, "inside left" }, { x1 - 1, cy, white, exact, "inside right" },
                            { cx, y0 + 1, white, exact, "inside top" }, { cx, y1 - 1, white, exact, "inside bottom" },
                            { cx, cy, white, exact, "centre" } });
        return e;
    }
    const int qx0 = x0 + r.getWidth() / 4, qx1 = x0 + r.getWidth() * 3 / 4;
    const int qy0 = y0 + r.getHeight() / 4, qy1 = y0 + r.getHeight() * 3 / 4;
    e.insert(e.end(), { { qx0, qy0, red, lossy, "top-left quadrant" }, { qx1, qy0, green, lossy, "top-right quadrant" },
                        { qx0, qy1, blue, lossy, "bottom-left quadrant" },
                        { qx1, qy1, yellow, lossy, "bottom-right quadrant" },
                        { x0 + 1, y0 + 1, red, lossy, "first pixel inside" },
                        { x1 - 1, y1 - 1, yellow, lossy, "last pixel inside" } });
    if (picture == Picture::transparentPng)
        e.push_back({ cx, cy, white, exact, "transparent middle" });
    return e;
}

// Waits until a screenshot shows every expectation; what still differs at the end.
juce::String waitForScreen(juce::Component& window, const std::vector<PixelExpectation>& expected)
{
    vmtest::AppProcess screen;
    juce::String problems;
    vmtest::pumpUntil([&] {
        // Another test's window may have been mapped over ours.
        window.toFront(false);
        problems = vmtest::describeMismatches(screen.screenshot(), expected);
        return problems.isEmpty();
    }, 30000);
    return problems;
}

struct ScreenCase
{
    const char* name;
    Picture picture;
};

class CoverOnScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(CoverOnScreenTest, ShowsTheSquareSmallAndLarge)
{
    const auto& c = GetParam();
    vmtest::TempDir dir;
    if (c.picture == Picture::jpeg)
    {
        // Not square: the texture is the picture stretched to the square.
        ASSERT_TRUE(vmtest::writeImage(dir.file("Track.jpg"),
                                       vmtest::makeQuadrantImage(240).rescaled(240, 120, juce::Graphics::lowResamplingQuality)));
    }
    else if (c.picture == Picture::transparentPng)
    {
        auto image = vmtest::makeQuadrantImage(160, true);
        image.clear(R(60, 60, 40, 40));
        ASSERT_TRUE(vmtest::writeImage(dir.file("Track.png"), image));
        ASSERT_TRUE(juce::PNGImageFormat().loadFrom(dir.file("Track.png")).hasAlphaChannel());
    }

    // The player's size and the cover's place in it; the real player is driven below.
    Stage player(800, 600);
    showOnScreen(player);
    auto& cover = player.cover;
    cover.loadCoverForSong(dir.path("Track.mp3"));
    cover.repaint();

    auto problems = waitForScreen(player, squareExpectations(R(736, 8, 56, 56), c.picture));
    EXPECT_TRUE(problems.isEmpty()) << "small square:\n" << problems;

    cover.mouseUp(vmtest::mouseUpOn(cover));
    ASSERT_TRUE(vmtest::pumpUntil([&] { return ! cover.isTimerRunning(); }, 20000));
    ASSERT_EQ(cover.getBounds(), R(100, 0, 600, 600));
    problems = waitForScreen(player, squareExpectations(R(100, 0, 600, 600), c.picture));
    EXPECT_TRUE(problems.isEmpty()) << "large square:\n" << problems;

    if (c.picture != Picture::none)
    {
        // Stopping playback drops the cover: the white square comes back.
        cover.loadCoverForSong({});
        cover.repaint();
        problems = waitForScreen(player, squareExpectations(R(100, 0, 600, 600), Picture::none));
        EXPECT_TRUE(problems.isEmpty()) << "after dropping the cover:\n" << problems;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CoverOnScreenTest, ::testing::Values(
    ScreenCase { "NoCover", Picture::none },
    ScreenCase { "Jpeg", Picture::jpeg },
    ScreenCase { "TransparentPng", Picture::transparentPng }),
    [](const auto& info) { return std::string(info.param.name); });

// The real program: the cover follows the song (white before Play, the picture while the
// song plays, white again after Stop) and the square grows and shrinks on clicks.
TEST(AlbumCoverEndToEnd, TheCoverFollowsTheSongAndGrowsOnClicks)
{
    vmtest::TempDir dir;
    // An hour: the null output consumes it faster than real time, and the cover goes when
    // the song ends.
    ASSERT_TRUE(vmtest::writeAudioFile(dir.file("Track.wav"), vmtest::AudioKind::wav, 1000, 1, 1000 * 3600));
    ASSERT_TRUE(vmtest::writeImage(dir.file("Track.jpg"), vmtest::makeQuadrantImage(200)));

    vmtest::writeAsoundrcNull();
    vmtest::AppProcess app;
    ASSERT_TRUE(app.start({ dir.path("Track.wav") }));
    const auto window = app.waitForFirstWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    const auto waitForWindowShot = [&](const std::vector<PixelExpectation>& expected) {
        juce::String problems;
        vmtest::pumpUntil([&] {
            problems = vmtest::describeMismatches(app.windowShot(window), expected);
            return problems.isEmpty();
        }, 30000);
        return problems;
    };
    const R small(736, 8, 56, 56), large(100, 0, 600, 600);

    auto problems = waitForWindowShot(squareExpectations(small, Picture::none));
    EXPECT_TRUE(problems.isEmpty()) << "before Play:\n" << problems;

    ASSERT_TRUE(app.click(window, 33, 33));   // Play
    problems = waitForWindowShot(squareExpectations(small, Picture::jpeg));
    EXPECT_TRUE(problems.isEmpty()) << "playing:\n" << problems;

    ASSERT_TRUE(app.click(window, 33, 33));   // Pause: the cover stays
    ASSERT_TRUE(app.click(window, 764, 36));  // the cover
    problems = waitForWindowShot(squareExpectations(large, Picture::jpeg));
    EXPECT_TRUE(problems.isEmpty()) << "large while paused:\n" << problems;

    ASSERT_TRUE(app.click(window, 80, 33));   // Stop, left of the large square
    problems = waitForWindowShot(squareExpectations(large, Picture::none));
    EXPECT_TRUE(problems.isEmpty()) << "large after Stop:\n" << problems;

    ASSERT_TRUE(app.click(window, 400, 300)); // the cover again
    // Back in the corner, and the player's own background where the large square was.
    auto expected = squareExpectations(small, Picture::none);
    expected.push_back({ 163, 300, Colour(0xFFEAE2D4), exact, "background left of the song table" });
    problems = waitForWindowShot(expected);
    EXPECT_TRUE(problems.isEmpty()) << "small again:\n" << problems;

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0);
}

// The real program, started on a song and found at its full size.
struct PlayerOnScreen
{
    bool start(const juce::StringArray& args)
    {
        vmtest::writeAsoundrcNull();
        if (! app.start(args))
            return false;
        window = app.waitForFirstWindow();
        return window.isNotEmpty();
    }

    // Waits until a shot of the window shows every expectation and passes check; what
    // still differs at the end. The last shot is kept for a look.
    juce::String waitFor(const std::vector<PixelExpectation>& expected,
                         const std::function<juce::String(const juce::Image&)>& check = {})
    {
        juce::String problems;
        vmtest::pumpUntil([&] {
            lastShot = app.windowShot(window);
            problems = vmtest::describeMismatches(lastShot, expected);
            if (check && lastShot.isValid())
                problems << check(lastShot);
            return problems.isEmpty();
        }, 30000);
        return problems;
    }

    void close()
    {
        ASSERT_TRUE(app.requestClose(window));
        int exitCode = -1;
        ASSERT_TRUE(app.waitForExit(20000, exitCode));
        EXPECT_EQ(exitCode, 0);
    }

    vmtest::AppProcess app;
    juce::String window;
    juce::Image lastShot;
};

// Keeps a screenshot where the test run leaves its files, for a person to look at.
void keepShot(const juce::Image& shot, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("screenshots");
    if (shot.isValid() && folder.createDirectory())
    {
        const auto file = folder.getChildFile(name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream(shot, out);
    }
}

// An MP3 of two hours of quiet at 8 kHz, made cheaply: one second from lame without a bit
// reservoir or header frame, repeated (the null output plays far faster than real time).
bool writeLongMp3(const juce::File& file)
{
    const auto second = file.getSiblingFile("second.mp3");
    if (! vmtest::writeMp3(second, 8000, 1, 8000, { "--nores", "-t", "-b", "8" }))
        return false;
    const auto one = vmtest::fileBytes(second);
    second.deleteFile();
    std::string all;
    all.reserve(one.size() * 7200);
    for (int i = 0; i < 7200; ++i)
        all += one;
    return vmtest::writeBytes(file, all);
}

// An MP3 whose only cover is the picture inside it (written by TagLib) shows that picture,
// upright, small and large, in the real player.
TEST(EmbeddedCoverOnScreen, AnMp3sOwnPictureShowsInThePlayer)
{
    vmtest::TempDir dir;
    const auto song = dir.file("Track.mp3");
    ASSERT_TRUE(writeLongMp3(song));
    ASSERT_TRUE(vmtest::addTagLibId3(song, { { "TIT2", "Inside" } },
                                     { { 3, "image/jpeg", vmtest::encodePicture(vmtest::makeQuadrantImage(200), false) } }));
    ASSERT_FALSE(dir.file("Track.jpg").exists());

    PlayerOnScreen player;
    ASSERT_TRUE(player.start({ song.getFullPathName() })) << player.app.readOutput();
    const R small(736, 8, 56, 56), large(100, 0, 600, 600);

    auto problems = player.waitFor(squareExpectations(small, Picture::none));
    EXPECT_TRUE(problems.isEmpty()) << "before Play:\n" << problems;

    ASSERT_TRUE(player.app.click(player.window, 33, 33));   // Play
    problems = player.waitFor(squareExpectations(small, Picture::jpeg));
    EXPECT_TRUE(problems.isEmpty()) << "playing:\n" << problems;
    keepShot(player.lastShot, "embedded-cover-small");

    ASSERT_TRUE(player.app.click(player.window, 33, 33));   // Pause: the cover stays
    ASSERT_TRUE(player.app.click(player.window, 764, 36));  // the cover
    problems = player.waitFor(squareExpectations(large, Picture::jpeg));
    EXPECT_TRUE(problems.isEmpty()) << "large:\n" << problems;
    keepShot(player.lastShot, "embedded-cover-large");

    player.close();
}

// Enlarge the cover, widen the window, shrink the cover: the small square lands where the
// layout puts it in the wider window, not at its old place over the position slider.
TEST(CoverResizeOnScreen, TheShrunkSquareLandsWhereTheLayoutPutsItNow)
{
    vmtest::TempDir dir;
    ASSERT_TRUE(vmtest::writeAudioFile(dir.file("Track.wav"), vmtest::AudioKind::wav, 1000, 1, 1000 * 60));

    PlayerOnScreen player;
    ASSERT_TRUE(player.start({ dir.path("Track.wav") })) << player.app.readOutput();

    auto problems = player.waitFor(squareExpectations(R(736, 8, 56, 56), Picture::none));
    ASSERT_TRUE(problems.isEmpty()) << "at the start:\n" << problems;

    ASSERT_TRUE(player.app.click(player.window, 764, 36));
    problems = player.waitFor(squareExpectations(R(100, 0, 600, 600), Picture::none));
    ASSERT_TRUE(problems.isEmpty()) << "large:\n" << problems;

    ASSERT_TRUE(player.app.resize(player.window, 900, 600));
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        vmtest::AppProcess::Geometry g;
        return player.app.geometry(player.window, g) && g.width == 900 && g.height == 600;
    }, 20000));
    // The layout puts the square in the new corner; it is still large in its own eyes.
    problems = player.waitFor(squareExpectations(R(836, 8, 56, 56), Picture::none));
    ASSERT_TRUE(problems.isEmpty()) << "after the resize:\n" << problems;

    ASSERT_TRUE(player.app.click(player.window, 864, 36));
    // It runs from the large square down to the corner; the old place shows what the layout
    // at 900 wide puts there: the volume's bar (x 734 to 828).
    auto expected = squareExpectations(R(836, 8, 56, 56), Picture::none);
    expected.push_back({ 764, 44, juce::Colour(0xFF008000), exact, "the volume's bar where the square once was" });
    problems = player.waitFor(expected, [](const juce::Image& shot) {
        // Nothing of the white square at its old place.
        juce::String found;
        for (int y = 10; y < 62; y += 4)
            for (int x = 738; x < 790; x += 4)
                if (shot.getPixelAt(x, y) == juce::Colours::white)
                    found = "white at (" + juce::String(x) + ", " + juce::String(y) + ")\n";
        return found;
    });
    keepShot(player.lastShot, "cover-shrunk-after-resize");
    EXPECT_TRUE(problems.isEmpty()) << "shrunk:\n" << problems;

    player.close();
}
}
