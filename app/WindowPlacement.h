#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the window goes when it comes back where the settings file says it was. It keeps its
// place while at least a 64 x 32 px piece of its top edge lies on one of the screens, so
// that its title bar can be grabbed. Otherwise (a monitor since unplugged, a smaller screen,
// a hand edit) it moves onto the screen it overlaps most, or the first screen when it
// overlaps none, as little as it must to lie wholly on it. It is never smaller than
// `minimum` and, when it moves, never larger than that screen.
// screens: the screens' usable areas, the main one first; none: the window stays as it is.
juce::Rectangle<int> placeOnScreens(juce::Rectangle<int> wanted, juce::Point<int> minimum,
                                    const juce::Array<juce::Rectangle<int>>& screens);

// The usable areas of the displays JUCE knows now, the main one first.
juce::Array<juce::Rectangle<int>> currentScreens();
