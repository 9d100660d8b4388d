#include "support/TestSupport.h"
#include "player/Alert.h"

#include <gtest/gtest.h>

// The real box, not a recorder: it is up when showAlert returns, and no message loop of its
// own ran inside the call (JUCE's Linux run loop breaks when one does).
TEST(AlertBox, IsUpWhenTheCallReturnsAndItsButtonClosesIt)
{
    auto previous = setAlertHandler({});
    // Were the box to wait for its button, this lets the call return so the test fails.
    struct Unblock : juce::Timer
    {
        void timerCallback() override
        {
            if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState(0);
        }
    } unblock;
    unblock.startTimer(5000);

    showAlert("Song Error", "Could not load this file type:/music/notes.txt");
    auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    setAlertHandler(std::move(previous));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Song Error");
    EXPECT_TRUE(box->isShowing());

    juce::Button* ok = nullptr;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            ok = button;
    ASSERT_NE(ok, nullptr);
    ok->triggerClick();
    EXPECT_TRUE(vmtest::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000));
}
