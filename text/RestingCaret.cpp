#include "text/RestingCaret.h"

namespace
{
constexpr int blinkMs = 500;
// Ten seconds of blinking, counted in shows and hides; it rests shown.
constexpr int blinks = 10'000 / blinkMs;
}

RestingCaret::RestingCaret(juce::Component* keyFocusOwner) : juce::CaretComponent(keyFocusOwner), owner(keyFocusOwner) {}

RestingCaret::~RestingCaret() { blink.stopTimer(); }

void RestingCaret::setCaretPosition(const juce::Rectangle<int>& characterArea)
{
    // The base class would start its own endless blink: only its place is taken from it.
    setVisible(shouldBeShown());
    setBounds(characterArea.withWidth(2));
    blinksLeft = shouldBeShown() ? blinks : 0;
    if (blinksLeft > 0)
        blink.startTimer(blinkMs);
    else
        blink.stopTimer();
}

void RestingCaret::blinkOnce()
{
    if (! shouldBeShown())
    {
        setVisible(false);
        blink.stopTimer();
        return;
    }
    setVisible(--blinksLeft <= 0 || ! isVisible());
    if (blinksLeft <= 0)
        blink.stopTimer();
}

bool RestingCaret::shouldBeShown() const
{
    return owner == nullptr || (owner->hasKeyboardFocus(false) && ! owner->isCurrentlyBlockedByAnotherModalComponent());
}
