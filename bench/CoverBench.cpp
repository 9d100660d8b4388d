// The cover's two costs: finding and decoding it on the message thread at a song change
// (loadCoverForSong, with the libjpeg/libpng read-through in front of JUCE's decoder, next
// to JUCE's decoder alone), and the once-per-cover scaling to the 512 x 512 texture on the
// render thread. The pictures are photo-like noise, so they compress as real covers do.
#include "cover/AlbumCoverDisplay2.h"
#include "cover/CoverPicture.h"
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

// JUCE's decoder alone, to show what the read-through in front of it costs.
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
}
