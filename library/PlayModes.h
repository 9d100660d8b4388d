#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What comes after the last song, or after each song.
enum class RepeatMode
{
    off,  // playback stops after the last song
    all,  // the list starts again
    one   // the song plays again
};

// What the repeat button moves on to: off, all, one, and off again.
inline RepeatMode followingRepeatMode(RepeatMode mode)
{
    return mode == RepeatMode::off ? RepeatMode::all : mode == RepeatMode::all ? RepeatMode::one : RepeatMode::off;
}

// The settings file's words for the modes: "off", "all", "one".
inline juce::String repeatModeName(RepeatMode mode)
{
    switch (mode)
    {
        case RepeatMode::all: return "all";
        case RepeatMode::one: return "one";
        case RepeatMode::off: break;
    }
    return "off";
}

inline std::optional<RepeatMode> repeatModeNamed(const juce::String& name)
{
    for (auto mode : { RepeatMode::off, RepeatMode::all, RepeatMode::one })
        if (name == repeatModeName(mode))
            return mode;
    return std::nullopt;
}
