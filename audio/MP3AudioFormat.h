#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Reads MP3 files (and whatever else the decoder recognises in a file named .mp3) as float
// samples. Never writes.
class MP3AudioFormat : public juce::AudioFormat
{
public:
    MP3AudioFormat();
    ~MP3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream,
                                             bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                             unsigned int numberOfChannels, int bitsPerSample,
                                             const juce::StringPairArray& metadataValues,
                                             int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;

    // A reader over a file already opened (decoder::openRegularFileStream), which it takes
    // over; the reader needs no stream of its own. Null when the data does not decode.
    juce::AudioFormatReader* createReaderFor(std::unique_ptr<decoder::FdInputStream> file);
};

// The decoder opens the file by name; the stream the reader is created on only tells the name
// (and there may be none).
class MP3Reader : public juce::AudioFormatReader
{
public:
    MP3Reader(juce::InputStream* sourceStream, const juce::String& formatName);
    ~MP3Reader() override;

    // Takes over one reference to an open source and fills the reader's fields from it. A
    // source that cannot seek is given back and leaves the reader unopened (sample rate 0).
    void attachSource(decoder::SampleSource* source);

    // Fills the first destination with the left (or only) channel and the second, when there
    // is one and the source has two channels or more, with the right one; further
    // destinations get silence. What the decoder does not deliver is silence too.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    size_t getSampleBufferSize() const noexcept { return sampleBuffer.getSize(); }

private:
    decoder::SampleSource* sampleSource = nullptr;
    juce::MemoryBlock sampleBuffer;

    JUCE_DECLARE_NON_COPYABLE(MP3Reader)
};

// A reader over any source of ours (Opus, the formats FFmpeg decodes), taking over its one
// reference: the MP3 reader's adapter, which needs no stream. Null when source is null.
juce::AudioFormatReader* createSampleSourceReader(decoder::SampleSource* source, const juce::String& formatName);
