/*
 * Presents a decoder::SampleSource to JUCE as a reader of float samples. Each factory builds an
 * MP3Reader, hands it a source through attachSource and then takes a sample rate other than 0 as
 * the sign that it worked. attachSource copies the source's format and length into the reader's
 * fields, and readSamples relies on them to size its buffer and pick a conversion. The source
 * keeps the read position between calls, so consecutive reads run on without a seek. Whatever part
 * of a request the source does not deliver is filled with zeros.
 */
#include "audio/MP3AudioFormat.h"

#include <cstdint>
#include <cstring>

namespace
{
// Room for 4096 frames of 16-bit stereo (4096 * 2 * 2 bytes); readSamples enlarges the buffer when
// a request needs more.
constexpr size_t initialBufferBytes = 16384;
constexpr float sampleScale = 1.0f / 32768.0f;  // 3.0517578125e-05, exact in a float
}

MP3AudioFormat::MP3AudioFormat() : juce::AudioFormat("MP3 file", juce::StringArray { ".mp3" }) {}
MP3AudioFormat::~MP3AudioFormat() = default;

juce::Array<int> MP3AudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> MP3AudioFormat::getPossibleBitDepths() { return {}; }
bool MP3AudioFormat::canDoStereo() { return true; }
bool MP3AudioFormat::canDoMono() { return true; }
bool MP3AudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* MP3AudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                         bool deleteStreamIfOpeningFails)
{
    auto* reader = new MP3Reader(sourceStream, getFormatName());
    // Any other kind of stream gives no path, so no source is attached and the rate stays 0, which
    // counts as failure below.
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*>(sourceStream))
    {
        // Linux file names are bytes and JUCE keeps them as UTF-8, so the UTF-8 form names the
        // file whatever the locale (a locale conversion would lose characters it cannot carry).
        const juce::String path = fileStream->getFile().getFullPathName();
        if (auto* source = decoder::openSampleSource(path.toRawUTF8()))
            reader->attachSource(source);
    }

    if (reader->sampleRate != 0)
        return reader;
    // The reader's destructor deletes its input, so the pointer is cleared first when the caller
    // is to keep the stream.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    delete reader;
    return nullptr;
}

juce::AudioFormatReader* MP3AudioFormat::createReaderFor(std::unique_ptr<decoder::FdInputStream> file)
{
    auto reader = std::make_unique<MP3Reader>(nullptr, getFormatName());
    // A null source needs no check here: attachSource accepts it and leaves the rate at 0.
    reader->attachSource(decoder::openSampleSourceOnStream(std::move(file)));
    return reader->sampleRate != 0 ? reader.release() : nullptr;
}

juce::AudioFormatReader* createSampleSourceReader(decoder::SampleSource* source, const juce::String& formatName)
{
    auto reader = std::make_unique<MP3Reader>(nullptr, formatName);
    reader->attachSource(source);
    return reader->sampleRate != 0 ? reader.release() : nullptr;
}

juce::AudioFormatWriter* MP3AudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                         const juce::StringPairArray&, int)
{
    return nullptr;
}

MP3Reader::MP3Reader(juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader(sourceStream, formatName)
{
}

MP3Reader::~MP3Reader()
{
    if (sampleSource != nullptr)
        sampleSource->unref();
}

void MP3Reader::attachSource(decoder::SampleSource* source)
{
    if (sampleSource != nullptr)
        sampleSource->unref();
    sampleSource = source;
    // Both early returns leave the format fields untouched; in a new reader that means a sample
    // rate of 0, which the factories test.
    if (sampleSource == nullptr)
        return;
    if (! sampleSource->isSeekable())
    {
        sampleSource->unref();
        sampleSource = nullptr;
        return;
    }

    int channelCount = 0, rate = 0;
    auto format = decoder::SF_S16;
    sampleSource->getFormat(channelCount, rate, format);
    // A negative count would turn into a huge one as unsigned, hence the floor of 0.
    numChannels = (unsigned int) juce::jmax(0, channelCount);
    sampleRate = (double) rate;
    // The width of the source's own samples, not of the floats handed out: readSamples sizes its
    // buffer and chooses the conversion by it.
    bitsPerSample = format == decoder::SF_U8 ? 8 : format == decoder::SF_S16 ? 16 : format == decoder::SF_F32 ? 32 : 0;
    lengthInSamples = (juce::int64) sampleSource->getLength();
    // Tells callers that the int pointers passed to readSamples receive floats.
    usesFloatingPointData = true;
    sampleBuffer.setSize(initialBufferBytes);
}

namespace
{
template <typename Sample>
float toFloat(Sample s) noexcept
{
    // Unsigned 8-bit samples are centred on 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
    // 0.9921875.
    if constexpr (std::is_same_v<Sample, uint8_t>)
        return (float) ((int) s - 128) * (1.0f / 128.0f);
    else if constexpr (std::is_same_v<Sample, float>)
        return s;
    else
        return (float) s * sampleScale;
}

// Kept branch-free inside the loops so the compiler can vectorise them.
template <typename Sample>
void convertPair(const Sample* in, int stride, float* left, float* right, int frames) noexcept
{
    // The fixed step of 2 gets a loop of its own; the other loop takes the first two channels of
    // wider frames, such as 6-channel ones.
    if (stride == 2)
        for (int j = 0; j < frames; ++j)
        {
            left[j] = toFloat(in[2 * j]);
            right[j] = toFloat(in[2 * j + 1]);
        }
    else
        for (int j = 0; j < frames; ++j)
        {
            left[j] = toFloat(in[(size_t) j * stride]);
            right[j] = toFloat(in[(size_t) j * stride + 1]);
        }
}

template <typename Sample>
void convertOne(const Sample* in, int stride, float* dest, int frames) noexcept
{
    for (int j = 0; j < frames; ++j)
        dest[j] = toFloat(in[(size_t) j * stride]);
}

// For a mono source right must be null, as in + 1 would be the next frame's sample; readSamples
// sees to that.
template <typename Sample>
void convertFrames(const void* data, int stride, float* left, float* right, int frames) noexcept
{
    const auto* in = static_cast<const Sample*>(data);
    if (left != nullptr && right != nullptr)
        convertPair(in, stride, left, right, frames);
    else if (left != nullptr)
        convertOne(in, stride, left, frames);
    else if (right != nullptr)
        convertOne(in + 1, stride, right, frames);
}
}

bool MP3Reader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                            juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0 || sampleSource == nullptr)
        return true;

    // The start offset is applied here once, so everything below counts frames from 0.
    const auto destination = [&](int channel) -> float* {
        if (channel >= numDestChannels || destChannels[channel] == nullptr)
            return nullptr;
        return reinterpret_cast<float*>(destChannels[channel]) + startOffsetInDestBuffer;
    };
    // A mono source leaves a second destination as it was.
    float* left = destination(0);
    float* right = numChannels >= 2 ? destination(1) : nullptr;

    int framesRead = 0;
    // A start at or past the end skips decoding and yields only silence. Below the length, which
    // is an int, the narrowing for setPosition cannot overflow upwards.
    if (startSampleInFile < (juce::int64) sampleSource->getLength())
    {
        // Only a read that does not continue where the last one stopped moves the decoder.
        if ((juce::int64) sampleSource->getPosition() != startSampleInFile)
            sampleSource->setPosition((int) startSampleInFile);
        // Straight into the destinations where the source can; else through the buffer.
        float* const planar[] = { left, right };
        framesRead = sampleSource->readPlanar(numSamples, planar, 2);
        // Only a negative count selects the interleaved path; 0 simply means that no frames came.
        if (framesRead < 0)
        {
            // For example, 1024 frames of 6-channel float need 1024 * 6 * 4 = 24576 bytes, so the
            // initial buffer grows; it is never shrunk.
            const size_t bytesNeeded = (size_t) numSamples * numChannels * (bitsPerSample / 8);
            if (sampleBuffer.getSize() < bytesNeeded)
                sampleBuffer.setSize(bytesNeeded);
            framesRead = juce::jlimit(0, numSamples, sampleSource->read(numSamples, sampleBuffer.getData()));
            const int stride = (int) numChannels;
            if (bitsPerSample == 8)
                convertFrames<uint8_t>(sampleBuffer.getData(), stride, left, right, framesRead);
            else if (bitsPerSample == 32)
                convertFrames<float>(sampleBuffer.getData(), stride, left, right, framesRead);
            else
                convertFrames<int16_t>(sampleBuffer.getData(), stride, left, right, framesRead);
        }
        // A count above numSamples would make the subtraction below negative, and as a size_t an
        // enormous length to clear.
        framesRead = juce::jlimit(0, numSamples, framesRead);
    }

    // With 1000 frames asked for and 600 delivered, 400 * 4 = 1600 bytes are cleared from frame
    // 600 on.
    const size_t missing = (size_t) (numSamples - framesRead) * sizeof(float);
    for (float* dest : { left, right })
        if (dest != nullptr)
            std::memset(dest + framesRead, 0, missing);
    // Channels past the second are not played; their destinations hear silence.
    for (int c = 2; c < numDestChannels; ++c)
        if (float* extra = destination(c))
            std::memset(extra, 0, (size_t) numSamples * sizeof(float));
    // A short or empty read still counts as success, its gap having been filled with silence.
    return true;
}
