/*
 * Runs queued jobs one at a time on a thread that sleeps until post or shutDown wakes it.
 */
#include "engine/SongOpener.h"

SongOpener::SongOpener() : juce::Thread("Song opener")
{
    startThread();
}

SongOpener::~SongOpener()
{
    shutDown();
}

void SongOpener::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        jobs.push_back(std::move(job));
    }
    notify();
}

void SongOpener::shutDown()
{
    signalThreadShouldExit();
    notify();
    // No time limit: a job still running is waited for, not killed.
    stopThread(-1);
    std::lock_guard<std::mutex> hold(lock);
    jobs.clear();
}

void SongOpener::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (! jobs.empty())
            {
                job = std::move(jobs.front());
                jobs.pop_front();
            }
        }
        // A notify that came after the lock was released is kept, so wait then returns at once.
        if (job)
            job();
        else
            wait(-1);
    }
}
