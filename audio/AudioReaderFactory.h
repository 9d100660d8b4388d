#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Opens a reader for a song file, chosen by the path's ending in any case (songKindOfPath).
// The caller owns the reader; null when the ending is unknown or the file does not open.
juce::AudioFormatReader* createReaderForFile(const juce::String& path);
