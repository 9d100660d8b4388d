#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// Texts and file names as they travel over D-Bus.

// The text as valid UTF-8 in the strict sense sd-bus checks before it sends a string. A
// juce::String can hold bytes that are not UTF-8 (a tag or file name read as UTF-8 that was
// Latin-1); each such byte is taken as the Latin-1 character it stands for, so "caf\xE9"
// reads "café". Characters D-Bus refuses (noncharacters such as U+FFFE) become U+FFFD.
std::string busText(const juce::String& text);

// The number a track tag starts with ("7", " 07", "7/12"), or none ("A1", "", "0", "x7").
std::optional<int> trackNumberOf(const juce::String& track);

// "file://" and the path with every byte but the unreserved ones and '/' percent-encoded.
std::string fileUri(const juce::String& path);

// The local path a "file://" URI names (its host empty or "localhost"), or none for any other
// URI or a broken escape.
std::optional<juce::String> pathOfFileUri(const std::string& uri);
