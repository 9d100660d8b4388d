/*
 * Converts the play modes and the resume point to and from their settings elements. The readers
 * give a value only when the whole element is understood; takeChild in the settings reader puts a
 * refused element among the extras, which are written back with the next save. The makers return
 * null where there is nothing worth writing.
 */
#include "library/PlayStateElements.h"
#include "library/SettingsAttribute.h"

#include <cmath>

namespace
{
// Named so, in any case, and holding no elements a later version may have put in it.
bool isBare(const juce::XmlElement& element, const char* tag)
{
    return element.getTagName().equalsIgnoreCase(tag) && element.getNumChildElements() == 0;
}
}

std::optional<SavedPlayModes> readPlayModesElement(const juce::XmlElement& element)
{
    if (! isBare(element, "PlayModes"))
        return std::nullopt;
    SavedPlayModes modes;
    const auto shuffle = settingsAttribute(element, "shuffle").trim();
    if (shuffle.isNotEmpty())
    {
        // One unknown word refuses the whole element, even if the other attribute is good, so no
        // half-read modes are applied.
        if (! shuffle.equalsIgnoreCase("on") && ! shuffle.equalsIgnoreCase("off"))
            return std::nullopt;
        modes.shuffle = shuffle.equalsIgnoreCase("on");
    }
    const auto repeat = settingsAttribute(element, "repeat").trim();
    if (repeat.isNotEmpty())
    {
        // repeatModeNamed compares exactly, so the text is put in lower case first.
        const auto mode = repeatModeNamed(repeat.toLowerCase());
        if (! mode)
            return std::nullopt;
        modes.repeat = *mode;
    }
    return modes;
}

std::optional<ResumePoint> readResumeElement(const juce::XmlElement& element)
{
    if (! isBare(element, "Resume"))
        return std::nullopt;
    // Not trimmed, unlike the modes: blanks can be part of a file's name.
    const auto path = settingsAttribute(element, "path");
    const auto seconds = settingsNumber(settingsAttribute(element, "seconds"));
    // A missing or malformed number arrives here as no value, so it needs no test of its own.
    if (path.isEmpty() || ! seconds || *seconds < 0.0)
        return std::nullopt;
    return ResumePoint { path, *seconds };
}

std::unique_ptr<juce::XmlElement> makePlayModesElement(bool shuffle, RepeatMode repeat)
{
    if (! shuffle && repeat == RepeatMode::off)
        return nullptr;
    auto element = std::make_unique<juce::XmlElement>("PlayModes");
    element->setAttribute("shuffle", shuffle ? "on" : "off");
    element->setAttribute("repeat", repeatModeName(repeat));
    return element;
}

std::unique_ptr<juce::XmlElement> makeResumeElement(const ResumePoint& resume)
{
    // readResumeElement would refuse an element with an empty path.
    if (resume.path.isEmpty())
        return nullptr;
    auto element = std::make_unique<juce::XmlElement>("Resume");
    element->setAttribute("path", resume.path);
    // -0 is written as 0 too.
    element->setAttribute("seconds", settingsNumberText(std::isfinite(resume.seconds) && resume.seconds > 0 ? resume.seconds : 0.0));
    return element;
}
