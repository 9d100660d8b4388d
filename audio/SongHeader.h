#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// A song's length as its headers give it, read without a decoder: WAV and AIFF chunk sizes,
// FLAC's STREAMINFO and last frame, Ogg Vorbis's and Opus's first and last pages, MP3's
// Xing/Info and LAME tags, an MP4's track duration and edit list or iTunSMPB.
struct SongHeader
{
    enum Verdict
    {
        notOpened,  // createReaderForFile would refuse the file: a reader need not be tried
        exact,      // the length and rate a reader would report
        estimated,  // an MP3 without a frame count: the first frame's bitrate over its bytes
        unknown     // the headers do not say for sure: only a reader can tell
    };
    Verdict verdict = notOpened;
    juce::int64 frames = 0;
    double sampleRate = 0.0;
    // An Ogg Vorbis or Opus stream's comments, read with its length (exact Ogg headers only).
    bool hasVorbisComments = false;
    std::vector<std::string> vorbisComments;
    // Opus's comments give the loudness in its own R128 fields first.
    bool commentsAreOpus = false;
    // An MP4's movie box, read for its length: its tags are read from the same bytes.
    std::vector<uint8_t> mp4Movie;
};

// Opens the file as createReaderForFile does and reads only its headers. Any thread.
SongHeader readSongHeader(const juce::String& path);
