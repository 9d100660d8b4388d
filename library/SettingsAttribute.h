#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

// The settings file's attribute names are matched ignoring case, as hand edits write them; a
// missing attribute reads as "".
inline juce::String settingsAttribute(const juce::XmlElement& element, const char* name)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).equalsIgnoreCase(name))
            return element.getAttributeValue(i);
    return {};
}

// A number the whole text is, blanks around it allowed, read the same in every locale; none
// for anything else or a number that is not finite.
inline std::optional<double> settingsNumber(const juce::String& text)
{
    const std::string s = text.trim().toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

// The shortest text that reads back as the same number.
inline juce::String settingsNumberText(double value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return juce::String(text, (size_t) (written.ptr - text));
}
