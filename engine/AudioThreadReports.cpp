#include "engine/AudioThreadReports.h"

#include <cstdint>

#if JUCE_LINUX
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

// Without an eventfd the message thread looks at the ring on a timer instead.
struct AudioThreadReports::PollingWake : private juce::Timer
{
    explicit PollingWake(AudioThreadReports& owner) : reports(owner) { startTimer(10); }
    ~PollingWake() override { stopTimer(); }
    void timerCallback() override { reports.drain(); }
    AudioThreadReports& reports;
};

AudioThreadReports::AudioThreadReports(std::function<void(const Report&)> onReport, std::function<void()> onLost)
    : handler(std::move(onReport)), lostHandler(std::move(onLost))
{
#if JUCE_LINUX
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd >= 0)
    {
        juce::LinuxEventLoop::registerFdCallback(wakeFd, [this](int) { drain(); });
        return;
    }
#endif
    pollingWake = std::make_unique<PollingWake>(*this);
}

AudioThreadReports::~AudioThreadReports()
{
#if JUCE_LINUX
    if (wakeFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback(wakeFd);
        close(wakeFd);
    }
#endif
}

void AudioThreadReports::wake() noexcept
{
#if JUCE_LINUX
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof(one));
    }
#endif
}

bool AudioThreadReports::push(const Report& report, int keepFree) noexcept
{
    if (fifo.getFreeSpace() <= keepFree)
        return false;
    {
        const auto scope = fifo.write(1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        ring[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = report;
    }  // published here, before the wake
    wake();
    return true;
}

void AudioThreadReports::raiseOutputLost() noexcept
{
    outputLost.store(true, std::memory_order_release);
    wake();
}

void AudioThreadReports::drain()
{
#if JUCE_LINUX
    if (wakeFd >= 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto got = read(wakeFd, &count, sizeof(count));
    }
#endif
    // One at a time, the slot given back before the handler runs: a handler that runs the
    // message loop, and so drains again, finds the ring as it should.
    for (;;)
    {
        Report report {};
        {
            const auto scope = fifo.read(1);
            if (scope.blockSize1 + scope.blockSize2 == 0)
                break;
            report = ring[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        handler(report);
    }
    if (outputLost.exchange(false, std::memory_order_acq_rel))
        lostHandler();
}
