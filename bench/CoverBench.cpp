// The cover's two costs: finding and decoding it on the message thread at a song change
// (loadCoverForSong, whose libjpeg/libpng decode checks as it goes, next to JUCE's own
// decoder alone, which does not), and the once-per-cover scaling to the 512 x 512 texture on the
// render thread. The pictures are photo-like noise, so they compress as real covers do.
// And the song change for songs whose cover is inside them (MP3 APIC, FLAC PICTURE, Ogg
// METADATA_BLOCK_PICTURE, a JPEG of about 500 KB): finding the picture alone, the whole
// loadCoverForSong, and loadCoverForSong for a song with no picture anywhere.
#include "cover/AlbumCoverDisplay2.h"
#include "cover/CoverPicture.h"
#include "cover/EmbeddedPicture.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image makePhotoLike(int side, bool withAlpha)
{
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, side, side, true);
    juce::Random random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto base = (juce::uint8) ((x * 255) / side);
            const auto noise = (juce::uint8) random.nextInt(40);
            const auto alpha = withAlpha && x < side / 8 ? (juce::uint8) 128 : (juce::uint8) 255;
            image.setPixelAt(x, y, juce::Colour((juce::uint8) (base ^ noise), (juce::uint8) ((y * 255) / side),
                                                (juce::uint8) (noise * 3), alpha));
        }
    return image;
}

struct CoverFiles
{
    CoverFiles()
    {
        for (const int side : { 500, 1400 })
        {
            const auto jpegDir = temp.file("jpeg" + juce::String(side));
            const auto pngDir = temp.file("png" + juce::String(side));
            jpegDir.createDirectory();
            pngDir.createDirectory();
            vmtest::writeImage(jpegDir.getChildFile("Folder.jpg"), makePhotoLike(side, false));
            vmtest::writeImage(pngDir.getChildFile("folder.png"), makePhotoLike(side, true));
        }
    }
    juce::String song(bool png, int side) const
    {
        return temp.path((png ? "png" : "jpeg") + juce::String(side) + "/song.mp3");
    }
    juce::File picture(bool png, int side) const
    {
        return temp.file((png ? "png" : "jpeg") + juce::String(side) + (png ? "/folder.png" : "/Folder.jpg"));
    }
    vmtest::TempDir temp;
};

const CoverFiles& files()
{
    static CoverFiles instance;
    return instance;
}

// range(0): 0 JPEG, 1 PNG with alpha; range(1): side.
void BM_LoadCoverForSong(benchmark::State& state)
{
    const bool png = state.range(0) == 1;
    const auto song = files().song(png, (int) state.range(1));
    AlbumCoverDisplay2 cover;
    for (auto _ : state)
    {
        cover.loadCoverForSong(song);
        benchmark::DoNotOptimize(cover.getCoverImage().getWidth());
    }
    if (! cover.getCoverImage().isValid())
        state.SkipWithError("no cover decoded");
}
BENCHMARK(BM_LoadCoverForSong)->ArgsProduct({ { 0, 1 }, { 500, 1400 } })->Unit(benchmark::kMillisecond);

// JUCE's decoder alone, to show what the checks cost.
void BM_FrameworkDecoderAlone(benchmark::State& state)
{
    const bool png = state.range(0) == 1;
    juce::MemoryBlock data;
    files().picture(png, (int) state.range(1)).loadFileAsData(data);
    for (auto _ : state)
    {
        juce::MemoryInputStream in(data, false);
        auto image = png ? juce::PNGImageFormat().decodeImage(in) : juce::JPEGImageFormat().decodeImage(in);
        benchmark::DoNotOptimize(image.getWidth());
    }
}
BENCHMARK(BM_FrameworkDecoderAlone)->ArgsProduct({ { 0, 1 }, { 500, 1400 } })->Unit(benchmark::kMillisecond);

// The render thread's work once per cover, before the upload.
void BM_TexturePixels(benchmark::State& state)
{
    const bool png = state.range(0) == 1;
    const auto picture = makePhotoLike((int) state.range(1), png);
    for (auto _ : state)
    {
        auto pixels = makeCoverTexturePixels(picture, AlbumCoverDisplay2::textureSide);
        benchmark::DoNotOptimize(pixels.getWidth());
    }
}
BENCHMARK(BM_TexturePixels)->ArgsProduct({ { 0, 1 }, { 500, 1400 } })->Unit(benchmark::kMillisecond);

//==== Pictures inside the song ===============================================

enum Holder { mp3, flac, ogg, none };
const char* const holderNames[] = { "Mp3Apic", "FlacPicture", "OggPicture", "NoPictureAnywhere" };

struct EmbeddedSongs
{
    EmbeddedSongs()
    {
        // Quality 1.0 keeps the noise: about 500 KB, a large real cover.
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality(1.0f);
        jpeg.writeImageToStream(makePhotoLike(700, false), out);
        picture.assign(static_cast<const char*>(out.getData()), out.getDataSize());

        const int rate = 44100;
        songs[mp3] = temp.file("mp3/song.mp3");
        songs[flac] = temp.file("flac/song.flac");
        songs[ogg] = temp.file("ogg/song.ogg");
        songs[none] = temp.file("none/song.mp3");
        for (const auto& song : songs)
            song.getParentDirectory().createDirectory();
        ok = vmtest::writeMp3(songs[mp3], rate, 2, rate * 10)
             && vmtest::addTagLibId3(songs[mp3], { { "TIT2", "Song" } }, { { 3, "image/jpeg", picture } })
             && vmtest::writeFlacWithBlocks(songs[flac], { vmtest::flacCommentBlock({ "TITLE=Song" }),
                                                           vmtest::flacPictureBlock(3, "image/jpeg", picture) },
                                            rate, 2, rate * 10)
             && vmtest::writeOggVorbis(songs[ogg], { "TITLE=Song", vmtest::oggPictureComment(3, "image/jpeg", picture) },
                                       rate, 2, rate * 10)
             && vmtest::writeMp3(songs[none], rate, 2, rate * 10)
             && vmtest::addTagLibId3(songs[none], { { "TIT2", "Song" } }, {});
    }
    vmtest::TempDir temp;
    std::string picture;
    juce::File songs[4];
    bool ok = false;
};

const EmbeddedSongs& embeddedSongs()
{
    static EmbeddedSongs instance;
    return instance;
}

// Opening the song and copying its picture out: what the search adds to a song change
// before decoding.
void BM_FindEmbeddedPicture(benchmark::State& state)
{
    const auto& songs = embeddedSongs();
    const auto path = songs.songs[state.range(0)].getFullPathName();
    size_t size = 0;
    for (auto _ : state)
    {
        const auto found = findEmbeddedPicture(path);
        size = found.getSize();
        benchmark::DoNotOptimize(size);
    }
    if (! songs.ok || (state.range(0) != none && size != songs.picture.size()))
        state.SkipWithError("the picture was not found whole");
    state.SetLabel(holderNames[state.range(0)]);
    state.counters["pictureKB"] = (double) size / 1024.0;
}
BENCHMARK(BM_FindEmbeddedPicture)->DenseRange(mp3, none)->Unit(benchmark::kMicrosecond);

// The whole song change: the fourteen cover file names missed, the picture found and decoded.
void BM_LoadCoverForSongEmbedded(benchmark::State& state)
{
    const auto& songs = embeddedSongs();
    const auto path = songs.songs[state.range(0)].getFullPathName();
    AlbumCoverDisplay2 cover;
    for (auto _ : state)
    {
        cover.loadCoverForSong(path);
        benchmark::DoNotOptimize(cover.getCoverImage().getWidth());
    }
    if (! songs.ok || cover.getCoverImage().isValid() != (state.range(0) != none))
        state.SkipWithError("unexpected cover");
    state.SetLabel(holderNames[state.range(0)]);
}
BENCHMARK(BM_LoadCoverForSongEmbedded)->DenseRange(mp3, none)->Unit(benchmark::kMillisecond);
}
