#pragma once

#include "library/PlayModes.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// The settings file's play modes and the place to resume at:
//   <PlayModes shuffle="on" repeat="all"/>
//   <Resume path="/music/song.mp3" seconds="83.5"/>
// Names in any case. An element with a value this version does not know, or with child
// elements, is not ours to read (a later version's, a hand edit) and reads as none.

// The song that was playing and how far into it.
struct ResumePoint
{
    juce::String path;
    double seconds = 0;
};

// What a save writes of the playing: nothing for the defaults, so the file stays as versions
// before the modes wrote it.
struct SavedPlayState
{
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
    std::optional<ResumePoint> resume;
};

// What a PlayModes element holds.
struct SavedPlayModes
{
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
};

// shuffle "on" or "off", repeat "off", "all" or "one"; a missing or empty one is its mode's
// default.
std::optional<SavedPlayModes> readPlayModesElement(const juce::XmlElement& element);
// A path that is not empty and seconds that are a finite number, 0 or more.
std::optional<ResumePoint> readResumeElement(const juce::XmlElement& element);

// Null for the default modes.
std::unique_ptr<juce::XmlElement> makePlayModesElement(bool shuffle, RepeatMode repeat);
// Null without a path. Seconds that are not a finite number, or below 0, are written as 0.
std::unique_ptr<juce::XmlElement> makeResumeElement(const ResumePoint& resume);
