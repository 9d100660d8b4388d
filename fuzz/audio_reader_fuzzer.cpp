// Opens arbitrary bytes as a song named .mp3 (so the decoder's own detection decides what they
// are) and reads them the way playback does: straight on, then from a few places.
#include "audio/AudioReaderFactory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unistd.h>

namespace
{
const juce::File& inputFile()
{
    static const juce::File file = [] {
        const juce::File shm("/dev/shm");
        const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation(juce::File::tempDirectory);
        auto dir = base.getChildFile("vm-audio-fuzz-" + juce::String((int) getpid()));
        dir.createDirectory();
        return dir.getChildFile("input.mp3");
    }();
    return file;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& file = inputFile();
    if (! file.replaceWithData(data, size))
        return 0;

    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
    if (reader == nullptr)
        return 0;

    const int block = 4096;
    juce::AudioBuffer<float> buffer(2, block);
    float* channels[2] = { buffer.getWritePointer(0), buffer.getWritePointer(1) };
    auto* dest = reinterpret_cast<int* const*>(channels);
    const int destChannels = juce::jmin(2, (int) reader->numChannels);

    // Bounded, so that a header claiming hours of sound cannot stall the run.
    const juce::int64 straight = juce::jmin(reader->lengthInSamples + block, (juce::int64) 1 << 18);
    for (juce::int64 pos = 0; pos < straight; pos += block)
        reader->readSamples(dest, destChannels, 0, pos, block);

    for (size_t i = 0; i + 4 <= juce::jmin(size, (size_t) 32); i += 4)
    {
        const uint32_t word = (uint32_t) data[i] | (uint32_t) data[i + 1] << 8 | (uint32_t) data[i + 2] << 16
                              | (uint32_t) data[i + 3] << 24;
        const juce::int64 start = reader->lengthInSamples > 0 ? (juce::int64) (word % (uint64_t) (reader->lengthInSamples + 10)) : 0;
        reader->readSamples(dest, destChannels, (int) (word % 7), start, block - 7);
    }
    return 0;
}
