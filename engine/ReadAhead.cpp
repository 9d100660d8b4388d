#include "engine/ReadAhead.h"

#include <algorithm>

namespace
{
// Decoded per stream and turn: small enough that a new stream does not wait long for the lock.
constexpr int chunkFrames = 4096;
// How often a full ring is looked at again: the audio thread empties 0.75 s in no less.
constexpr int idleMs = 5;
}

ReadAhead::ReadAhead() : juce::Thread("Read-ahead")
{
    streams.reserve(4);
    startThread();
}

ReadAhead::~ReadAhead()
{
    signalThreadShouldExit();
    notify();
    stopThread(10000);
}

void ReadAhead::add(SongStream& stream)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        streams.push_back(&stream);
    }
    notify();
}

void ReadAhead::remove(SongStream& stream)
{
    std::lock_guard<std::mutex> hold(lock);
    streams.erase(std::remove(streams.begin(), streams.end(), &stream), streams.end());
}

void ReadAhead::run()
{
    while (! threadShouldExit())
    {
        int decoded = 0;
        bool any = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            any = ! streams.empty();
            for (auto* stream : streams)
                decoded += stream->fill(chunkFrames);
        }
        if (decoded == 0)
            wait(any ? idleMs : -1);
    }
}
