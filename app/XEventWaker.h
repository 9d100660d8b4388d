#pragma once

#include <juce_events/juce_events.h>

// Xlib may read an event off the X connection while it waits for the answer to another call
// (an OpenGL swap, a sync). JUCE looks at Xlib's queue only when the connection turns
// readable, so such an event, a close request among them, would sit there until some other
// event happened to arrive. This timer notices a queue nobody is draining and wakes JUCE's
// reader by sending a no-op message to one of our own windows.
class XEventWaker : private juce::Timer
{
public:
    explicit XEventWaker(juce::Component& topLevel);
    ~XEventWaker() override;

private:
    void timerCallback() override;

    juce::Component& window;
};
