#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

// What the audio thread tells the message thread, without allocating, locking or waiting:
// reports go into a fixed ring that the message thread drains, and the message loop is woken
// through a file descriptor it watches (an eventfd: one write of eight bytes, which never
// blocks). One thread pushes; the message thread drains. A second source, the output that
// went away, is a flag of its own, since its thread is not the one that pushes.
class AudioThreadReports
{
public:
    struct Report
    {
        int id;
        int session;
        int song;
    };

    // Message thread. handler gets each report in order, on the message thread; lost() is
    // called once for each raise of the lost-output flag.
    AudioThreadReports(std::function<void(const Report&)> handler, std::function<void()> lost);
    ~AudioThreadReports();

    // The pushing thread: false when the ring had no more than keepFree places left and the
    // report was dropped.
    bool push(const Report& report, int keepFree = 0) noexcept;
    // Any thread: the output stopped on its own.
    void raiseOutputLost() noexcept;

    // Message thread: hands over whatever has come so far. The message loop calls it when
    // woken; the engine also calls it where it must see every report before it goes on.
    void drain();

private:
    void wake() noexcept;

    static constexpr int capacity = 64;
    juce::AbstractFifo fifo { capacity };
    std::array<Report, capacity> ring {};
    std::atomic<bool> outputLost { false };
    std::function<void(const Report&)> handler;
    std::function<void()> lostHandler;
    int wakeFd = -1;

    struct PollingWake;
    std::unique_ptr<PollingWake> pollingWake;  // where there is no eventfd

    JUCE_DECLARE_NON_COPYABLE(AudioThreadReports)
};
