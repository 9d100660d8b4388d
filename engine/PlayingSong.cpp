#include "engine/PlayingSong.h"

namespace
{
// Decoded ahead of the audio thread and refilled when it falls below half, so a read-ahead
// that stalls for half a second goes unheard and wakes about every 0.7 s while a song plays.
constexpr double readAheadSeconds = 1.5;
}

PlayingSong::PlayingSong(std::unique_ptr<juce::AudioFormatReader> reader, double rate, int blockSize, float initialGain)
    : stream(std::move(reader), readAheadSeconds),
      outputRate(rate),
      ratio(stream.getSampleRate() / outputRate),
      outputLength((juce::int64) ((double) stream.getLengthInFrames() / ratio)),
      resampled(2, blockSize),
      gain(initialGain, 16.0f)
{
    if (ratio != 1.0)
    {
        resampler = std::make_unique<juce::ResamplingAudioSource>(static_cast<juce::AudioSource*>(this), false, 2);
        resampler->setResamplingRatio(ratio);
        resampler->prepareToPlay(blockSize, outputRate);
    }
}

PlayingSong::~PlayingSong() = default;

juce::int64 PlayingSong::toSongFrames(juce::int64 outputFrames) const
{
    return (juce::int64) ((double) outputFrames * ratio);
}

juce::int64 PlayingSong::takeLandedSeek()
{
    const auto landed = stream.takeLandedSeek();
    if (landed < 0)
        return -1;
    if (resampler != nullptr)
        resampler->flushBuffers();
    return (juce::int64) ((double) landed / ratio);
}

int PlayingSong::render(float* left, float* right, int frames)
{
    // Only the song's own frames: the next song's first frame, in the same block, has its own.
    const int got = renderFrames(left, right, frames);
    gain.process(left, right, got, outputRate);
    return got;
}

int PlayingSong::renderFrames(float* left, float* right, int frames)
{
    starved = false;
    if (resampler == nullptr)
    {
        const int got = stream.read(left, right, frames);
        starved = got < frames && ! stream.isAtEnd();
        return got;
    }
    // The resampler always gives whole blocks; past the song's end it resamples silence.
    if (frames > resampled.getNumSamples())
        frames = resampled.getNumSamples();
    // Short of frames, it is given only what the stream holds, so that it never resamples
    // a gap as if it were the song: the block plays short, and the rest of the song waits.
    const auto readable = stream.getReadableFrames();
    if (readable < stream.getFramesLeft())
    {
        // It takes round(frames * ratio) + 3 frames, less what it kept from the last block.
        const int feedable = (int) std::floor((double) (readable - 4) / ratio);
        if (feedable < frames)
        {
            starved = true;
            frames = juce::jmax(0, feedable);
            if (frames == 0)
                return 0;
        }
    }
    juce::AudioSourceChannelInfo info(&resampled, 0, frames);
    resampler->getNextAudioBlock(info);
    std::copy_n(resampled.getReadPointer(0), frames, left);
    std::copy_n(resampled.getReadPointer(1), frames, right);
    return frames;
}

void PlayingSong::prime()
{
    if (resampler == nullptr || ! stream.peek(primeLeft, primeRight))
        return;
    // Small pieces, so that little of the first frame is left over in the resampler: a hold
    // of a few frames at the song's first value.
    priming = true;
    for (int i = 0; i < 8; ++i)
    {
        juce::AudioSourceChannelInfo info(&resampled, 0, 32);
        resampler->getNextAudioBlock(info);
    }
    priming = false;
}

// The resampler's input: the stream, with silence where it has nothing.
void PlayingSong::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    auto* left = info.buffer->getWritePointer(0, info.startSample);
    auto* right = info.buffer->getWritePointer(1, info.startSample);
    if (priming)
    {
        std::fill(left, left + info.numSamples, primeLeft);
        std::fill(right, right + info.numSamples, primeRight);
        return;
    }
    const int got = stream.read(left, right, info.numSamples);
    if (got < info.numSamples)
    {
        std::fill(left + got, left + info.numSamples, 0.0f);
        std::fill(right + got, right + info.numSamples, 0.0f);
        starved = starved || ! stream.isAtEnd();
    }
}
