#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

// The settings file's <Window x="..." y="..." width="..." height="..."/>: where the window
// was on the screen and its size, in whole pixels.

// The geometry, when the element is a Window (its name in any case) holding the four
// attributes as whole numbers, a width and height of at least 1, and no child elements.
// Anything else is not ours to read (a later version's element, a hand edit).
std::optional<juce::Rectangle<int>> readWindowElement(const juce::XmlElement& element);

std::unique_ptr<juce::XmlElement> makeWindowElement(juce::Rectangle<int> window);
