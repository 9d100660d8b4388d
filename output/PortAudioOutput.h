#pragma once

#include "engine/AudioOutput.h"

#include <portaudio.h>

#include <atomic>

// The default output device through PortAudio (ALSA on Linux), stereo 32-bit float at
// 44100 Hz, or 48000 Hz where the device refuses 44100. A stream that ends without being
// stopped (its device went away) is told to the renderer as a lost output.
class PortAudioOutput : public AudioOutput
{
public:
    PortAudioOutput() = default;
    ~PortAudioOutput() override { close(); }

    juce::String open(AudioRenderer& renderer) override;
    void close() override;
    double getSampleRate() const override { return sampleRate; }
    int getLatencyFrames() const override { return latencyFrames; }
    juce::String start() override;
    juce::String stop() override;
    bool isActive() const override;

private:
    static int callback(const void* input, void* output, unsigned long frameCount,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                        void* userData);
    static void finished(void* userData);

    AudioRenderer* renderer = nullptr;
    PaStream* stream = nullptr;
    // Set while we stop or close the stream ourselves: a finish then is not a lost device.
    std::atomic<bool> stopping { false };
    // Stop's request to the callback: end the stream from the audio thread at its next call.
    std::atomic<bool> abortRequested { false };
    bool initialised = false;
    double sampleRate = 44100.0;
    int latencyFrames = 0;

    JUCE_DECLARE_NON_COPYABLE(PortAudioOutput)
};
