#pragma once

// What every audio fuzzer does with bytes: writes them to a file of a chosen ending, opens it
// as the player does, and reads what opens as playback would: straight on from the start, then
// from a few positions, as the position slider moves it. The first byte picks the ending (and
// the output rate and block size); the rest is the file. The reading goes through JUCE's
// reader and transport sources, resampled to the output rate in device-sized blocks; the
// engine's own read-ahead streams are not driven here, only the readers they read.
#include "Checksums.h"
#include "FuzzEndings.h"
#include "ScratchFolder.h"
#include "audio/AudioReaderFactory.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fuzzplay
{
// The input under a name with the given ending, in a folder of this process's own.
inline juce::File inputFile(const char* ending)
{
    return fuzzscratch::folder("vm-audio-fuzz").getChildFile(juce::String("input") + ending);
}

// Bounded, so that a header claiming hours of sound cannot stall the run.
constexpr juce::int64 maxStraightFrames = 1 << 17;
constexpr int blocksAfterSeek = 3;

inline void play(juce::AudioFormatReader& reader, double outputRate, int blockSize, const std::vector<uint8_t>& file)
{
    juce::AudioFormatReaderSource source(&reader, false);
    juce::AudioTransportSource transport;
    transport.setSource(&source, 0, nullptr, reader.sampleRate);
    transport.prepareToPlay(2048, outputRate);
    transport.start();

    juce::AudioBuffer<float> block(2, blockSize);
    const juce::AudioSourceChannelInfo info(&block, 0, blockSize);
    const juce::int64 total = transport.getTotalLength();
    for (juce::int64 played = 0; played < juce::jmin(total, maxStraightFrames); played += blockSize)
        transport.getNextAudioBlock(info);

    // Position changes to places taken from the file's first bytes, past the end included.
    for (size_t i = 0; i + 4 <= juce::jmin(file.size(), (size_t) 32); i += 4)
    {
        const uint32_t word = (uint32_t) file[i] | (uint32_t) file[i + 1] << 8 | (uint32_t) file[i + 2] << 16
                              | (uint32_t) file[i + 3] << 24;
        const juce::int64 position = total > 0 ? (juce::int64) (word % (uint64_t) (total + 10)) : 0;
        transport.setNextReadPosition(position);
        if (! transport.isPlaying())
            transport.start();
        for (int b = 0; b < blocksAfterSeek; ++b)
            transport.getNextAudioBlock(info);
    }
    // Detached as the engine does at Stop: stop() alone waits for a callback that never comes.
    transport.setSource(nullptr);

    // And a read into the middle of a buffer, as a source that mixes would make.
    if (reader.lengthInSamples > 0)
        reader.read(&block, 3, blockSize - 3, reader.lengthInSamples / 2, true, true);
}

// The whole run for one input, named as one of the kinds given (FuzzEndings.h).
template <size_t numEndings>
int run(const uint8_t* data, size_t size, const SongKind (&kinds)[numEndings])
{
    static const double outputRates[] = { 44100.0, 48000.0 };
    static const int blockSizes[] = { 2048, 512, 441, 4096 };
    if (size < 1)
        return 0;
    const int ending = data[0] % (int) numEndings;
    const double outputRate = outputRates[(data[0] / numEndings) % 2];
    const int blockSize = blockSizes[(data[0] / (numEndings * 2)) % 4];

    std::vector<uint8_t> file(data + 1, data + size);
    fuzzinput::fixOggPageCrcs(file);
    const auto path = inputFile(fuzzendings::ending(kinds, (size_t) ending));
    if (! path.replaceWithData(file.data(), file.size()))
        return 0;

    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path.getFullPathName()));
    if (reader != nullptr)
        play(*reader, outputRate, blockSize, file);
    path.deleteFile();
    return 0;
}
}
