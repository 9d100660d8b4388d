/*
 * Opens WAV, AIFF, FLAC and Ogg Vorbis data with JUCE and serves it as interleaved 8-bit or 16-bit
 * samples. Opening checks the header on the raw file first, then hands the file to the JUCE
 * reader, checks the fields that came back and cuts the length. Reading has JUCE fill one scratch
 * row per channel, which is then converted and interleaved into the caller's buffer. Reading and
 * seeking share one position, counted in frames and kept between 0 and the length.
 */
#include "audio/JuceSampleSource.h"

#include "audio/HeaderChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace decoder
{
namespace
{
// Frames converted per pass; the scratch block is allocated once at opening.
constexpr int scratchFrames = 2048;

class JuceSampleSource final : public SampleSource
{
public:
    JuceSampleSource(std::unique_ptr<juce::AudioFormatReader> r, int rate, int len)
        : reader(std::move(r)),
          channels((int) reader->numChannels),
          sampleRate(rate),
          length(len),
          format(reader->bitsPerSample == 8 ? SF_U8 : SF_S16),
          scratch((size_t) channels * scratchFrames),
          channelPointers((size_t) channels)
    {
        // Rows are 2048 ints apart: channel 1 starts at int 2048, channel 2 at 4096.
        for (int c = 0; c < channels; ++c)
            channelPointers[c] = scratch.get() + (size_t) c * scratchFrames;
    }

    void getFormat(int& channelCount, int& rate, SampleFormat& sampleFormat) override
    {
        channelCount = channels;
        rate = sampleRate;
        sampleFormat = format;
    }

    // Returns the frames delivered: fewer than asked for near the end, 0 at it. With enough left,
    // 5000 frames take passes of 2048, 2048 and 904.
    int read(int frameCount, void* buffer) override
    {
        const int wanted = juce::jmin(frameCount, length - position);
        int done = 0;
        while (done < wanted)
        {
            const int n = juce::jmin(scratchFrames, wanted - done);
            // The position goes with each call, so setPosition need not touch the reader. After a
            // failed pass the frames already converted are still returned.
            if (! reader->read(channelPointers.get(), channels, position, n, false))
                break;
            if (format == SF_U8)
                convert<uint8_t>(static_cast<uint8_t*>(buffer) + (size_t) done * channels, n);
            else
                convert<int16_t>(static_cast<int16_t*>(buffer) + (size_t) done * channels, n);
            done += n;
            position += n;
        }
        return done;
    }

    bool isSeekable() override { return true; }
    int getLength() override { return length; }
    int getPosition() override { return position; }
    void setPosition(int newPosition) override { position = juce::jlimit(0, length, newPosition); }

private:
    // JUCE hands integer data as full-scale 32-bit values and float data as floats in the
    // same words.
    template <typename Out>
    void convert(Out* out, int frames)
    {
        // Sample c of frame i goes to i * channels + c: in stereo, frame 3 of channel 1 lands at
        // index 7.
        for (int c = 0; c < channels; ++c)
        {
            if (reader->usesFloatingPointData)
            {
                const auto* in = reinterpret_cast<const float*>(channelPointers[c]);
                for (int i = 0; i < frames; ++i)
                    out[(size_t) i * channels + c] = fromFloat<Out>(in[i]);
            }
            else
            {
                const int* in = channelPointers[c];
                for (int i = 0; i < frames; ++i)
                    out[(size_t) i * channels + c] = fromInt<Out>(in[i]);
            }
        }
    }

    // Keeps the top bits without rounding. Unsigned 8-bit has its silence at 128, so 0x40000000
    // becomes 64 + 128 = 192; as 16-bit it is 16384.
    template <typename Out>
    static Out fromInt(int v)
    {
        if constexpr (std::is_same_v<Out, uint8_t>)
            return (uint8_t) ((v >> 24) + 128);
        else
            return (int16_t) (v >> 16);
    }

    template <typename Out>
    static Out fromFloat(float v)
    {
        // NaN and infinities become silence, as lround has no defined result for them. Full scale
        // needs the second limit below: 1.0 gives 128 + 128 = 256, cut to 255, or 32768, cut to
        // 32767.
        const float x = std::isfinite(v) ? juce::jlimit(-1.0f, 1.0f, v) : 0.0f;
        if constexpr (std::is_same_v<Out, uint8_t>)
            return (uint8_t) juce::jlimit(0, 255, (int) std::lround(x * 128.0f) + 128);
        else
            return (int16_t) juce::jlimit(-32768, 32767, (int) std::lround(x * 32768.0f));
    }

    // Stays the first member: members are built in this order, and channels, format and the
    // scratch sizes are taken from it.
    std::unique_ptr<juce::AudioFormatReader> reader;
    const int channels, sampleRate, length;
    const SampleFormat format;
    int position = 0;
    juce::HeapBlock<int> scratch;
    juce::HeapBlock<int*> channelPointers;
};

std::unique_ptr<juce::AudioFormat> formatFor(FileFormat fileFormat)
{
    switch (fileFormat)
    {
        case FF_WAV: return std::make_unique<juce::WavAudioFormat>();
        case FF_AIFF: return std::make_unique<juce::AiffAudioFormat>();
        case FF_FLAC: return std::make_unique<juce::FlacAudioFormat>();
        case FF_OGG: return std::make_unique<juce::OggVorbisAudioFormat>();
        default: return nullptr;
    }
}
}

std::unique_ptr<juce::AudioFormatReader> openCheckedJuceReader(FileFormat fileFormat,
                                                                std::unique_ptr<FdInputStream> file,
                                                                juce::int64 dataStart)
{
    auto format = formatFor(fileFormat);
    if (format == nullptr || file == nullptr)
        return nullptr;
    const auto header = checkHeader(fileFormat, *file, dataStart);
    if (! header.believable)
        return nullptr;
    // JUCE's readers parse from where the stream stands.
    file->setPosition(0);
    // From here on the stream is owned further along: the subregion deletes the file, and
    // createReaderFor, told true, deletes its stream when it cannot open it. The subregion makes
    // dataStart offset 0 for JUCE.
    juce::InputStream* stream = file.release();
    if (dataStart > 0)
        stream = new juce::SubregionStream(stream, dataStart, -1, true);
    std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream, true));
    if (reader == nullptr || ! readerFieldsArePlayable(*reader, fileFormat))
        return nullptr;
    // A song is never longer than its bytes: past them there would only be silence.
    if (header.framesHeld >= 0)
        reader->lengthInSamples = juce::jmin(reader->lengthInSamples, header.framesHeld);
    return reader;
}

SampleSource* openJuceSampleSource(FileFormat fileFormat, std::unique_ptr<FdInputStream> file,
                                   juce::int64 dataStart)
{
    auto reader = openCheckedJuceReader(fileFormat, std::move(file), dataStart);
    if (reader == nullptr)
        return nullptr;
    // Taken before the reader is moved away below. Positions are ints, so a longer song ends at
    // 2147483647 frames, about 13.5 hours at 44100 Hz.
    const int length = (int) juce::jmin(reader->lengthInSamples, (juce::int64) INT_MAX);
    const int rate = juce::roundToInt(reader->sampleRate);
    return new JuceSampleSource(std::move(reader), rate, length);
}
}
