// Feeds arbitrary bytes to the cover decoder as a JPEG and as a PNG, and scales whatever
// decodes to a small texture; then takes them as a song (MP3, FLAC, Ogg Vorbis) and looks for
// the picture embedded in it.
#include "cover/CoverPicture.h"
#include "cover/EmbeddedPicture.h"

#include <cstdint>
#include <cstdlib>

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
    static const juce::File folder = [] {
        const juce::File shm("/dev/shm");
        const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation(juce::File::tempDirectory);
        auto dir = base.getChildFile("vm-cover-fuzz-" + juce::String((int) getpid()));
        dir.createDirectory();
        return dir;
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const auto format : { CoverFormat::jpeg, CoverFormat::png })
        checkTexture(decodeCoverPicture(data, size, format));

    for (const char* name : { "song.mp3", "song.flac", "song.ogg" })
    {
        const auto song = songFolder().getChildFile(name);
        if (! song.replaceWithData(data, size))
            std::abort();
        checkTexture(loadEmbeddedCover(song.getFullPathName()));
    }
    return 0;
}
