// Feeds arbitrary bytes to the cover decoder as a JPEG and as a PNG, and scales whatever
// decodes to a small texture.
#include "cover/CoverPicture.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const auto format : { CoverFormat::jpeg, CoverFormat::png })
    {
        const auto image = decodeCoverPicture(data, size, format);
        if (image.isValid())
        {
            const auto pixels = makeCoverTexturePixels(image, 16);
            if (pixels.getFormat() != juce::Image::RGB || pixels.getWidth() != 16)
                __builtin_trap();
        }
    }
    return 0;
}
