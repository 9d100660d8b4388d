#pragma once

#include <juce_core/juce_core.h>

// What an output calls on its own thread for every block it needs.
class AudioRenderer
{
public:
    virtual ~AudioRenderer() = default;
    // Fills frames of interleaved stereo floats. Must not block or allocate.
    virtual void renderNextBlock(float* output, int frames) = 0;
    // The device played silence for want of a block in time.
    virtual void deviceUnderflowed() {}
    // The output stopped on its own and renders no more (its device went away). Called once,
    // on any thread, never from inside renderNextBlock.
    virtual void outputLost() {}
    // For an output that does not keep time (rendering as fast as it can): waits until the
    // next frames can be rendered without starving; false after timeoutMs.
    virtual bool waitUntilReady(int frames, int timeoutMs) { return true; }
};

// The sound device, as the engine sees it: PortAudio in the program, a fake in the tests
// that renders only when the test asks. Every call comes from the message thread; an error
// comes back as the text to show the user (empty: it worked).
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    virtual juce::String open(AudioRenderer& renderer) = 0;
    virtual void close() = 0;
    virtual double getSampleRate() const = 0;
    // What the device may still hold when the renderer has filled its last block.
    virtual int getLatencyFrames() const = 0;

    virtual juce::String start() = 0;
    // Once it returns without error, no render call is running or will run until start().
    virtual juce::String stop() = 0;
    // False only when the output is known to be stopped.
    virtual bool isActive() const = 0;
};
