#pragma once

#include "desktop/MediaControls.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the MPRIS2 Player interface's properties say of the player's state: the values the
// bus service hands to clients, and which of them a new state changes.

// "Playing", "Paused", "Stopped".
const char* playbackStatusName(PlaybackStatus status);

// "None", "Track", "Playlist".
const char* loopStatusName(LoopStatus status);
// Only the exact names: the property's values are fixed words, not a user's text.
std::optional<LoopStatus> loopStatusNamed(const std::string& name);

// The song's metadata under the track id that stands for it; only the track id when there
// is no song.
std::map<std::string, sdbus::Variant> metadataOf(const MediaState& state, const std::string& trackId);

// The names of the Player properties that differ between two states, for PropertiesChanged.
// newTrack: the song is another one even if its texts are the same.
std::vector<std::string> changedProperties(const MediaState& was, const MediaState& now, bool newTrack);
