#pragma once

#include "engine/SongStream.h"
#include "engine/VolumeRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

// A song in one of the engine's two slots: its read-ahead stream and, when its rate is not
// the output's, a resampler. Made and prepared on the engine's opening thread; rendered on
// the audio thread, which neither allocates nor waits in it.
class PlayingSong : private juce::AudioSource
{
public:
    // gain: the song's loudness correction, linear.
    PlayingSong(std::unique_ptr<juce::AudioFormatReader> reader, double outputRate, int blockSize, float gain = 1.0f);
    ~PlayingSong() override;

    SongStream& getStream() { return stream; }
    const SongStream& getStream() const { return stream; }
    // The song's length at the output's rate.
    juce::int64 getOutputLength() const { return outputLength; }

    // Any thread: a new loudness correction, reached by a short ramp.
    void setGain(float linear) { gain.setTarget(linear); }
    float getGain() const { return gain.getTarget(); }

    // Audio thread: renders frames output frames into left and right, its gain applied;
    // returns how many came from the song. Fewer means the song ended or the read-ahead fell
    // behind (starved).
    int render(float* left, float* right, int frames);
    bool wasStarved() const { return starved; }
    // Audio thread: where a seek landed, in output frames, else -1.
    juce::int64 takeLandedSeek();

    // Opening thread, once the stream holds the song's first frame: settles the resampler on
    // it, so that the song starts at its first sample instead of rising from silence.
    void prime();

    // Output frames to song frames.
    juce::int64 toSongFrames(juce::int64 outputFrames) const;

private:
    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    int renderFrames(float* left, float* right, int frames);

    SongStream stream;
    const double outputRate;
    const double ratio;  // song frames per output frame
    const juce::int64 outputLength;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> resampled;
    // Up to +24 dB: loudness tags of quiet recordings ask for more than +12.
    VolumeRamp gain;
    bool starved = false;
    bool priming = false;
    float primeLeft = 0.0f, primeRight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE(PlayingSong)
};
