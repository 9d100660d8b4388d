// Xlib's macros (None, Bool, Status) break gtest's headers: those come first.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestSupport.h"

namespace
{
struct ClosableWindow : public juce::DocumentWindow
{
    ClosableWindow() : DocumentWindow("Queue", juce::Colours::black, allButtons)
    {
        setSize(200, 100);
        addToDesktop();
        setVisible(true);
    }
    ~ClosableWindow() override { removeFromDesktop(); }
    void closeButtonPressed() override { closed = true; }
    bool closed = false;
};

// Xlib reads every event the server has sent while it waits for a reply, so after a sync on
// the message thread the connection is quiet and the event sits in Xlib's queue. The message
// loop must take it from there before it sleeps: the close request is acted on with no other
// event arriving after it.
TEST(XEventQueue, AnEventXlibReadWhileWaitingForAReplyIsDispatched)
{
    ClosableWindow window;
    vmtest::pumpFor(1500);  // mapped and painted, and what that brought dispatched

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(display, nullptr);
    auto* x = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XEvent request {};
        request.xclient.type = ClientMessage;
        request.xclient.window = (::Window) window.getPeer()->getNativeHandle();
        request.xclient.message_type = x->xInternAtom(display, "WM_PROTOCOLS", False);
        request.xclient.format = 32;
        request.xclient.data.l[0] = (long) x->xInternAtom(display, "WM_DELETE_WINDOW", False);
        request.xclient.data.l[1] = CurrentTime;
        x->xSendEvent(display, request.xclient.window, False, NoEventMask, &request);
        x->xSync(display, False);
        ASSERT_GT(x->xEventsQueued(display, QueuedAlready), 0) << "the sync did not read the request";
    }

    EXPECT_TRUE(vmtest::pumpUntil([&] { return window.closed; }, 3000));
}
}
