#include "library/WindowElement.h"

#include <charconv>
#include <string>

namespace
{
juce::String attribute(const juce::XmlElement& element, const char* name)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).equalsIgnoreCase(name))
            return element.getAttributeValue(i);
    return {};
}

// A whole number, blanks around it allowed; none when it is past anything a screen holds.
std::optional<int> pixels(const juce::String& text)
{
    const std::string s = text.trim().toStdString();
    const char* begin = s.data();
    const char* const end = s.data() + s.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    long long value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    constexpr long long limit = 1000000;
    if (begin == end || error != std::errc() || stop != end || value < -limit || value > limit)
        return std::nullopt;
    return (int) value;
}
}

std::optional<juce::Rectangle<int>> readWindowElement(const juce::XmlElement& element)
{
    if (! element.getTagName().equalsIgnoreCase("Window") || element.getNumChildElements() > 0)
        return std::nullopt;
    const auto x = pixels(attribute(element, "x"));
    const auto y = pixels(attribute(element, "y"));
    const auto width = pixels(attribute(element, "width"));
    const auto height = pixels(attribute(element, "height"));
    if (! x || ! y || ! width || ! height || *width < 1 || *height < 1)
        return std::nullopt;
    return juce::Rectangle<int>(*x, *y, *width, *height);
}

std::unique_ptr<juce::XmlElement> makeWindowElement(juce::Rectangle<int> window)
{
    auto element = std::make_unique<juce::XmlElement>("Window");
    element->setAttribute("x", window.getX());
    element->setAttribute("y", window.getY());
    element->setAttribute("width", window.getWidth());
    element->setAttribute("height", window.getHeight());
    return element;
}
