#pragma once

#include <juce_core/juce_core.h>

// The kinds of song the player opens, told apart by the path's ending alone.
enum class SongKind { none, wav, aiff, flac, ogg, mp3 };

// The kind that the path's ending names: ".wav", ".aif", ".aiff", ".flac", ".ogg" or ".mp3",
// in any mix of ASCII upper and lower case ("S.MP3", "Track.Mp3" and "UP.WAV" are songs).
// Every place that recognises a song asks here.
SongKind songKindOfPath(const juce::String& path);
