#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

// The engine's opening thread. A song's file is opened and its first frames decoded here, so
// that a song change costs the message thread no disk work: an MP3 without an Info header is
// read whole at its open, and a slow disk or network mount can take a second. Jobs run one
// at a time, in the order they came.
class SongOpener : private juce::Thread
{
public:
    SongOpener();
    ~SongOpener() override;

    // Any thread.
    void post(std::function<void()> job);
    // Ends the thread once the job running is over; the jobs still queued are dropped. Before
    // anything a job uses goes.
    void shutDown();

private:
    void run() override;

    std::mutex lock;
    std::deque<std::function<void()>> jobs;
};
