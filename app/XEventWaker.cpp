#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/XEventWaker.h"

namespace
{
constexpr int lookEveryMs = 100;
// Quiet looks in a row after which the timer stops until the next poke: the calls that read
// events early come with the paint that poked.
constexpr int quietLooksToStop = 3;
}

XEventWaker::XEventWaker(juce::Component& topLevel) : window(topLevel) { poke(); }

XEventWaker::~XEventWaker() { stopTimer(); }

void XEventWaker::poke()
{
    quietLooks = 0;
    if (! isTimerRunning())
        startTimer(lookEveryMs);
}

void XEventWaker::timerCallback()
{
    if (++quietLooks >= quietLooksToStop)
        stopTimer();

    auto* peer = window.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    auto* display = system->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x->xEventsQueued(display, QueuedAlready) == 0)
        return;
    quietLooks = 0;

    // A ClientMessage of a type no handler knows: on arrival JUCE drains the whole queue.
    XEvent nudge {};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.window = (::Window) peer->getNativeHandle();
    nudge.xclient.message_type = XA_INTEGER;
    nudge.xclient.format = 32;
    x->xSendEvent(display, nudge.xclient.window, False, NoEventMask, &nudge);
    x->xFlush(display);
}
