#pragma once

#include <juce_core/juce_core.h>

// The settings file's attribute names are matched ignoring case, as hand edits write them; a
// missing attribute reads as "".
inline juce::String settingsAttribute(const juce::XmlElement& element, const char* name)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName(i).equalsIgnoreCase(name))
            return element.getAttributeValue(i);
    return {};
}
