#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Opens a reader for a song file, chosen by the path's ending in any case (songFormatOfPath),
// then by the data (an Ogg stream's codec, a WAV's or AIFF's coding, an MP4's boxes): JUCE,
// libmpg123, libopusfile or FFmpeg. The caller owns the reader; null when the ending is
// unknown, the file does not open as a regular file, or its header fails the structural
// checks of audio/HeaderChecks.h. Returns at once in every case.
juce::AudioFormatReader* createReaderForFile(const juce::String& path);
