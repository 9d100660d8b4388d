#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Opens a reader for a song file, chosen by the path's ending in any case (songFormatOfPath): ".wav", ".aif",
// ".aiff", ".flac", ".ogg" or ".mp3". The caller owns the reader; null when the ending is
// unknown, the file does not open as a regular file, or its header fails the structural
// checks of audio/HeaderChecks.h. Returns at once in every case.
juce::AudioFormatReader* createReaderForFile(const juce::String& path);
