/*
 * Reads song lengths on a worker thread and hands them over on the message thread. The worker
 * takes one queued path at a time and reads it with the lock released; a 100 ms timer passes the
 * gathered results to the callback. One mutex guards the queue, the results and the flags. The
 * timer stops when work runs out, and the next scan restarts it.
 */
#include "library/LengthScanner.h"
#include "library/BackgroundPriority.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr int timerMs = 100;
}

LengthScanner::LengthScanner(std::function<void(Lengths&)> f) : found(std::move(f)) {}

LengthScanner::~LengthScanner()
{
    stopTimer();
    {
        // Set under the lock, or the thread could miss the wake-up between testing the flag and
        // sleeping. The join then waits out a file still being read.
        const std::lock_guard<std::mutex> hold(lock);
        quitting = true;
        queue.clear();
        wake.notify_all();
    }
    if (thread.joinable())
        thread.join();
}

void LengthScanner::scan(const juce::StringArray& paths, Opener opener, bool first)
{
    if (paths.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (first)
            for (int i = paths.size(); --i >= 0;)
            {
                // Moved to the front, not read twice.
                queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Job& job) { return job.path == paths[i]; }),
                            queue.end());
                // The loop runs backwards so that paths A, B are pushed as B, then A, and A is
                // read first.
                queue.push_front({ paths[i], opener });
            }
        else
            for (const auto& path : paths)
                queue.push_back({ path, opener });
        wake.notify_all();
    }
    // Started with the first work: most libraries never need it.
    if (! thread.joinable())
        thread = std::thread([this] { run(); });
    startTimer(timerMs);
}

void LengthScanner::cancel()
{
    const std::lock_guard<std::mutex> hold(lock);
    queue.clear();
    done.clear();
    ++generation;
}

bool LengthScanner::isBusy() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return reading || ! queue.empty() || ! done.empty();
}

void LengthScanner::run()
{
    markThisThreadAsBatchWork("Length scanner");
    std::unique_lock<std::mutex> hold(lock);
    for (;;)
    {
        wake.wait(hold, [this] { return quitting || ! queue.empty(); });
        if (quitting)
            return;
        auto job = std::move(queue.front());
        queue.pop_front();
        const auto startedIn = generation;
        reading = true;
        hold.unlock();

        // Opening is the scan: the decoder walks every frame of a file without a frame count.
        std::unique_ptr<juce::AudioFormatReader> reader { job.opener(job.path) };
        Playlist::Length length;
        if (reader != nullptr)
            length = { reader->lengthInSamples, reader->sampleRate };
        reader.reset();

        hold.lock();
        reading = false;
        // A cancel during the read has changed generation, so its result is dropped; a file that
        // did not open still has rate 0.
        if (generation == startedIn && length.sampleRate > 0.0)
            done[job.path] = length;
    }
}

void LengthScanner::timerCallback()
{
    Lengths batch;
    bool idle = false;
    {
        const std::lock_guard<std::mutex> hold(lock);
        batch.swap(done);
        // Judged under the same lock as the swap, so stopping the timer strands no result.
        idle = ! reading && queue.empty();
    }
    if (idle)
        stopTimer();
    // Called with the lock released, so the callback may itself call scan or cancel.
    if (! batch.empty())
        found(batch);
}
