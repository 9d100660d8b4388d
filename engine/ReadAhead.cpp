#include "engine/ReadAhead.h"

#include <algorithm>
#include <cerrno>

namespace
{
// Decoded per stream and turn: small enough that a new stream does not wait long for the lock.
constexpr int chunkFrames = 4096;
}

ReadAhead::ReadAhead() : juce::Thread("Read-ahead")
{
    sem_init(&wake, 0, 0);
    streams.reserve(4);
    startThread();
}

ReadAhead::~ReadAhead()
{
    signalThreadShouldExit();
    raise();
    stopThread(10000);
    sem_destroy(&wake);
}

void ReadAhead::add(SongStream& stream)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        streams.push_back(&stream);
    }
    stream.setRefillSignal(this);
    raise();
}

void ReadAhead::remove(SongStream& stream)
{
    std::lock_guard<std::mutex> hold(lock);
    stream.setRefillSignal(nullptr);
    streams.erase(std::remove(streams.begin(), streams.end(), &stream), streams.end());
}

void ReadAhead::raise() noexcept
{
    // One post until the thread takes it: the audio thread may raise once per read.
    if (! raised.exchange(true, std::memory_order_acq_rel))
        sem_post(&wake);
}

void ReadAhead::run()
{
    while (! threadShouldExit())
    {
        int decoded = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (auto* stream : streams)
                decoded += stream->fill(chunkFrames);
        }
        if (decoded > 0)
            continue;
        // Every ring is full or at its song's end. A raise after this point posts again, and
        // the next turn fills whatever it asked for.
        while (sem_wait(&wake) != 0 && errno == EINTR)
        {
        }
        raised.store(false, std::memory_order_release);
    }
}
