/*
 * Turns a song's tagged gain in decibels into a linear factor, choosing track or album values by
 * the mode and the neighbouring songs, and maps modes to and from their settings words. Without a
 * usable gain the factor is 1.
 */
#include "library/Loudness.h"
#include "library/Playlist.h"

#include <cmath>

namespace
{
bool given(float value) { return std::isfinite(value); }

bool sameAlbum(const Playlist& playlist, int a, int b)
{
    // b can be -1 or one past the end, so the range check must come before the lookup.
    return juce::isPositiveAndBelow(b, playlist.size()) && playlist[a].row.album == playlist[b].row.album;
}

bool playsAsAlbum(const Playlist& playlist, int song)
{
    return playlist[song].row.album.isNotEmpty() && (sameAlbum(playlist, song, song - 1) || sameAlbum(playlist, song, song + 1));
}
}

float loudnessGain(const Playlist& playlist, int song, LoudnessMode mode)
{
    if (mode == LoudnessMode::off || ! juce::isPositiveAndBelow(song, playlist.size()))
        return 1.0f;
    const auto& tags = playlist[song].gain;
    const bool album = mode == LoudnessMode::album || (mode == LoudnessMode::automatic && playsAsAlbum(playlist, song));
    float db = tags.trackGainDb;
    float peak = tags.trackPeak;
    if (album && given(tags.albumGainDb))
    {
        db = tags.albumGainDb;
        // The album's peak bounds the album's gain; any one song's peak is no higher.
        peak = given(tags.albumPeak) ? tags.albumPeak : tags.trackPeak;
    }
    if (! given(db))
        return 1.0f;
    float gain = std::pow(10.0f, db / 20.0f);
    // At +6 dB the gain is about 2.0; a peak of 0.8 cuts it to 1 / 0.8 = 1.25, which puts that
    // peak at full scale.
    if (given(peak) && peak > 0.0f)
        gain = std::min(gain, 1.0f / peak);
    return gain;
}

juce::String loudnessModeName(LoudnessMode mode)
{
    switch (mode)
    {
        case LoudnessMode::off: return "off";
        case LoudnessMode::track: return "track";
        case LoudnessMode::album: return "album";
        case LoudnessMode::automatic: break;
    }
    return "auto";
}

std::optional<LoudnessMode> loudnessModeNamed(const juce::String& name)
{
    // Compares against loudnessModeName(), so both directions share one set of words; an unknown
    // word gives nullopt.
    for (auto mode : { LoudnessMode::off, LoudnessMode::track, LoudnessMode::album, LoudnessMode::automatic })
        if (name.trim().equalsIgnoreCase(loudnessModeName(mode)))
            return mode;
    return std::nullopt;
}
