#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// A small, strict reader for the XML of the settings file: elements, attributes, text, CDATA,
// comments and processing instructions (both skipped), the five named entities and numeric
// character references; any other ampersand is read as itself. No DOCTYPE. JUCE's own parser reads past the end
// of some damaged texts and follows a DOCTYPE to other files; this one checks every step and
// says no instead. Text that is only blanks is dropped, as JUCE's parser drops it.
// Null when the text is not one whole element with nothing but blanks, comments and processing
// instructions around it.
std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text);

// Gives an element with no children these, in order, in one pass: XmlElement's own append walks
// its whole list each time, which for a settings file of 20,000 songs is most of a second.
void setChildren(juce::XmlElement& parent, std::vector<std::unique_ptr<juce::XmlElement>>& children);
