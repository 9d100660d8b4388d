#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour of the window, in one place.
namespace palette
{
inline const juce::Colour windowBackground { 0xFFEAE2D4 };
inline const juce::Colour playGreen { 0xFF008000 };
inline const juce::Colour pauseOrange { 0xFFE79500 };
inline const juce::Colour stopBlue { 0xFF6363C6 };
inline const juce::Colour selectedRowTop { 111, 113, 214 };
inline const juce::Colour selectedRowBottom { 45, 47, 134 };
inline const juce::Colour oddRow { 240, 240, 240 };
inline const juce::Colour listBackground { juce::Colours::white };
inline const juce::Colour focusRing { 0xFF1F6FD0 };
// The hint in an empty song table: grey enough to read as a hint, not as a song.
inline const juce::Colour emptyHint { 0xFF767676 };
}
