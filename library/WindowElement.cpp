/*
 * Converts the window's rectangle to and from its settings element. Reading is all or nothing: one
 * bad attribute refuses the whole element, so a caller never gets half a geometry.
 */
#include "library/WindowElement.h"
#include "library/SettingsAttribute.h"

#include <charconv>
#include <string>

namespace
{
// A whole number, blanks around it allowed; none when it is past anything a screen holds.
std::optional<int> pixels(const juce::String& text)
{
    const std::string s = text.trim().toStdString();
    const char* begin = s.data();
    const char* const end = s.data() + s.size();
    // from_chars takes a minus but no plus, so one plus is skipped here: "+12" gives 12, while "+"
    // and "+-5" keep it and are refused.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    long long value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    constexpr long long limit = 1000000;
    // Stopping short of the end refuses "12px" and "3.5"; a number too big for long long comes
    // back as an error.
    if (begin == end || error != std::errc() || stop != end || value < -limit || value > limit)
        return std::nullopt;
    return (int) value;
}
}

std::optional<juce::Rectangle<int>> readWindowElement(const juce::XmlElement& element)
{
    if (! element.getTagName().equalsIgnoreCase("Window") || element.getNumChildElements() > 0)
        return std::nullopt;
    const auto x = pixels(settingsAttribute(element, "x"));
    const auto y = pixels(settingsAttribute(element, "y"));
    const auto width = pixels(settingsAttribute(element, "width"));
    const auto height = pixels(settingsAttribute(element, "height"));
    // x and y may be negative, as on a screen left of the main one.
    if (! x || ! y || ! width || ! height || *width < 1 || *height < 1)
        return std::nullopt;
    return juce::Rectangle<int>(*x, *y, *width, *height);
}

// Nothing is checked here: a rectangle of no width is written, and readWindowElement then refuses
// it.
std::unique_ptr<juce::XmlElement> makeWindowElement(juce::Rectangle<int> window)
{
    auto element = std::make_unique<juce::XmlElement>("Window");
    element->setAttribute("x", window.getX());
    element->setAttribute("y", window.getY());
    element->setAttribute("width", window.getWidth());
    element->setAttribute("height", window.getHeight());
    return element;
}
