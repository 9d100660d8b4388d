// Feeds arbitrary bytes to the cover decoder as a JPEG and as a PNG (with its chunks'
// checksums made right, so that the chunks behind them are reached), and scales whatever
// decodes to a small texture.
#include "Checksums.h"
#include "cover/CoverPicture.h"

#include <cstdint>
#include <vector>

namespace
{
void decodeAndScale(const uint8_t* data, size_t size, CoverFormat format)
{
    const auto image = decodeCoverPicture(data, size, format);
    if (image.isValid())
    {
        const auto pixels = makeCoverTexturePixels(image, 16);
        if (pixels.getFormat() != juce::Image::RGB || pixels.getWidth() != 16)
            __builtin_trap();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decodeAndScale(data, size, CoverFormat::jpeg);
    std::vector<uint8_t> png(data, data + size);
    fuzzinput::fixPngChunkCrcs(png);
    decodeAndScale(png.data(), png.size(), CoverFormat::png);
    return 0;
}
