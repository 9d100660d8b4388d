// Feeds arbitrary bytes to the cover decoder as a JPEG and as a PNG (with its chunks'
// checksums made right, so that the chunks behind them are reached), and scales whatever
// decodes to a small texture; then takes them as a song (MP3, FLAC, Ogg Vorbis with its pages'
// checksums made right) and looks for the picture embedded in it.
#include "Checksums.h"
#include "ScratchFolder.h"
#include "cover/CoverPicture.h"
#include "cover/EmbeddedPicture.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace
{
void checkTexture(const juce::Image& image)
{
    if (! image.isValid())
        return;
    const auto pixels = makeCoverTexturePixels(image, 16);
    if (pixels.getFormat() != juce::Image::RGB || pixels.getWidth() != 16)
        __builtin_trap();
}

const juce::File& songFolder()
{
    return fuzzscratch::folder("vm-cover-fuzz");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkTexture(decodeCoverPicture(data, size, CoverFormat::jpeg));
    std::vector<uint8_t> png(data, data + size);
    fuzzinput::fixPngChunkCrcs(png);
    checkTexture(decodeCoverPicture(png.data(), png.size(), CoverFormat::png));

    std::vector<uint8_t> ogg(data, data + size);
    fuzzinput::fixOggPageCrcs(ogg);

    for (const char* name : { "song.mp3", "song.flac", "song.ogg" })
    {
        const auto song = songFolder().getChildFile(name);
        const bool isOgg = song.hasFileExtension("ogg");
        if (! song.replaceWithData(isOgg ? ogg.data() : data, isOgg ? ogg.size() : size))
            std::abort();
        checkTexture(loadEmbeddedCover(song.getFullPathName()));
    }
    return 0;
}
