#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The settings file's XML, read by expat: elements, attributes and text (CDATA as text;
// comments and processing instructions skipped), the five named entities and numeric
// character references. Nothing external is loaded, and a DOCTYPE that declares anything
// (an internal subset or an external file) stops the reading. Text that is only blanks is
// dropped, as JUCE's own parser drops it.
struct XmlReading
{
    // The root element with every child completed before the end of the text or before the
    // first error; null when the text never got as far as a whole start tag of one.
    std::unique_ptr<juce::XmlElement> root;
    // True when the text was one whole element with nothing but blanks, comments and
    // processing instructions around it (and no DOCTYPE).
    bool whole = false;
};

XmlReading readXmlText(const juce::String& text);

// Gives an element with no children these, in order, in one pass: XmlElement's own append walks
// its whole list each time, which for a settings file of 20,000 songs is most of a second.
void setChildren(juce::XmlElement& parent, std::vector<std::unique_ptr<juce::XmlElement>>& children);
