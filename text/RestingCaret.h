#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text caret that blinks for a while after each move or change of focus, then rests shown,
// as desktop text fields do: JUCE's own blinks for as long as the editor exists, waking the
// process three times a second in a window nobody touches.
class RestingCaret : public juce::CaretComponent
{
public:
    explicit RestingCaret(juce::Component* keyFocusOwner);
    ~RestingCaret() override;

    void setCaretPosition(const juce::Rectangle<int>& characterArea) override;

private:
    // The base class's own timer is private to it, and never started here.
    struct Blink : juce::Timer
    {
        explicit Blink(RestingCaret& c) : caret(c) {}
        void timerCallback() override { caret.blinkOnce(); }
        RestingCaret& caret;
    };

    void blinkOnce();
    bool shouldBeShown() const;

    juce::Component* owner;
    Blink blink { *this };
    int blinksLeft = 0;
};
