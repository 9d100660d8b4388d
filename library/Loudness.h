#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class Playlist;

// How the songs' loudness tags (ReplayGain, R128) set the gain they play at.
enum class LoudnessMode
{
    off,
    track,
    album,
    // The album's gain while the songs around a song are of its album (an album played in
    // order keeps its own balance); the song's own gain where its neighbours are of others.
    automatic
};

// The gain song plays at, linear: its track or album gain as the mode says (an album gain
// missing falls back to the track gain; a song without tags plays at 0 dB), lowered where its
// peak says the gained signal would pass full scale.
float loudnessGain(const Playlist& playlist, int song, LoudnessMode mode);

// The settings file's words for the modes: "off", "track", "album", "auto".
juce::String loudnessModeName(LoudnessMode mode);
std::optional<LoudnessMode> loudnessModeNamed(const juce::String& name);
