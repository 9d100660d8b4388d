// Polls Xlib's queue ten times a second and, when events already lie in it, sends the window a
// message so that the connection turns readable.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/XEventWaker.h"

XEventWaker::XEventWaker(juce::Component& topLevel) : window(topLevel) { startTimer(100); }

XEventWaker::~XEventWaker() { stopTimer(); }

void XEventWaker::timerCallback()
{
    auto* peer = window.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    // The lookup above does not create a window system, so a late tick cannot bring one back.
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    auto* display = system->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts what Xlib has read, without touching the connection.
    if (x->xEventsQueued(display, QueuedAlready) == 0)
        return;

    // A ClientMessage of a type no handler knows: on arrival JUCE drains the whole queue.
    XEvent nudge {};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.window = (::Window) peer->getNativeHandle();
    nudge.xclient.message_type = XA_INTEGER;
    nudge.xclient.format = 32;
    // With an empty event mask the server sends the event to the client that created the window.
    x->xSendEvent(display, nudge.xclient.window, False, NoEventMask, &nudge);
    x->xFlush(display);
}
