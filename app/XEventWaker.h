#pragma once

#include <juce_events/juce_events.h>

// Xlib may read an event off the X connection while it waits for the answer to another call
// (an OpenGL swap, a sync). JUCE looks at Xlib's queue only when the connection turns
// readable, so such an event, a close request among them, would sit there until some other
// event happened to arrive. This timer notices a queue nobody is draining and wakes JUCE's
// reader by sending a no-op message to one of our own windows. Such calls come with painting
// (every paint reaches the top-level window, whose paint pokes this), so the timer looks only
// while the window paints and a moment after; an idle window leaves the process asleep.
class XEventWaker : private juce::Timer
{
public:
    explicit XEventWaker(juce::Component& topLevel);
    ~XEventWaker() override;

    // The window is busy: look at the queue for a while.
    void poke();

private:
    void timerCallback() override;

    juce::Component& window;
    int quietLooks = 0;
};
