#pragma once

#include "engine/SongStream.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// The engine's read-ahead thread: keeps the ring of every stream it is given full, so that
// the audio thread only copies. It sleeps while it has no stream.
class ReadAhead : private juce::Thread
{
public:
    ReadAhead();
    ~ReadAhead() override;

    // Message thread. Once remove returns, the thread no longer touches the stream.
    void add(SongStream& stream);
    void remove(SongStream& stream);

private:
    void run() override;

    std::mutex lock;  // held while filling; the audio thread never takes it
    std::vector<SongStream*> streams;
};
