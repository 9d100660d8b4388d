#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vmtest
{
// A PulseAudio server of our own with a null sink, reached through XDG_RUNTIME_DIR in the
// test's HOME, and a recording of that sink's monitor. The sink does not rewind: a null
// sink that rewinds for a new stream mixes the stream's first milliseconds into audio its
// monitor has already sent, so the recording would lack them.
class PulseSink
{
public:
    PulseSink();
    ~PulseSink();

    // The server goes away as a crashed one does, and comes back as a restarted one does;
    // true once it answers again.
    void killServer();
    bool startServer();

    // The monitor, recorded with a short latency. The null sink renders up to two seconds
    // ahead while nothing asks for less, and a stream that joins then waits that long for
    // its first samples to be taken; the recorder's request brings the sink down to 20 ms.
    bool startRecording(const juce::File& file);
    std::vector<float> stopRecording();

    static void writeAsoundrc();

    bool ready = false;

private:
    juce::File runtimeDir, recording;
    juce::ChildProcess server, recorder;
};
}
