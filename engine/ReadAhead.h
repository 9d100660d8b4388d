#pragma once

#include "engine/SongStream.h"

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <atomic>
#include <mutex>
#include <vector>

// The engine's read-ahead thread: keeps the ring of every stream it is given full, so that
// the audio thread only copies. It fills every ring to the top, then sleeps until a stream is
// added, a seek is asked for, or the audio thread's reads leave a ring below half: a few
// wake-ups a second while playing, none while paused or stopped.
class ReadAhead : private juce::Thread,
                  public RefillSignal
{
public:
    ReadAhead();
    ~ReadAhead() override;

    // Message thread. Once remove returns, the thread no longer touches the stream.
    void add(SongStream& stream);
    void remove(SongStream& stream);

    // Any thread, the audio thread included: look at the rings again soon. Never blocks.
    void raise() noexcept override;

private:
    void run() override;

    std::mutex lock;  // held while filling; the audio thread never takes it
    std::vector<SongStream*> streams;
    // A semaphore rather than a condition variable: posting one takes no lock.
    sem_t wake;
    std::atomic<bool> raised { false };
};
