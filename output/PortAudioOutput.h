#pragma once

#include "engine/AudioOutput.h"

#include <portaudio.h>

// The default output device through PortAudio (ALSA on Linux), stereo 32-bit float at
// 44100 Hz, or 48000 Hz where the device refuses 44100.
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

    PaStream* stream = nullptr;
    bool initialised = false;
    double sampleRate = 44100.0;
    int latencyFrames = 0;

    JUCE_DECLARE_NON_COPYABLE(PortAudioOutput)
};
