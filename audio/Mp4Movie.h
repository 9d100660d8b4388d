#pragma once

#include "audio/FdInputStream.h"

#include <cstdint>
#include <vector>

// An MPEG-4 file's movie box, read whole in one go: the song's length comes from it, and TagLib
// reads the tags from the same bytes, so a row opens the file's header once.
namespace decoder
{
// Where the movie box lies, from a walk of the top-level boxes: they must tile the file (a
// cut-off last box after the movie still plays), and the first must be ftyp.
struct Mp4Layout
{
    bool valid = false;
    juce::int64 movieAt = -1;
    juce::int64 movieSize = 0;
};
Mp4Layout mp4Layout(FdInputStream& file);

// The movie box's bytes, its own header included; false for a file that is no MPEG-4 or whose
// movie box is too large to be a song's.
bool readMp4Movie(FdInputStream& file, const Mp4Layout& layout, std::vector<uint8_t>& movie);

// The encoder's delay and the song's length in samples, as iTunes states them in its
// "iTunSMPB" text; -1 each where the text says nothing usable.
struct SmpbTrim
{
    juce::int64 delay = -1;
    juce::int64 frames = -1;
};
SmpbTrim parseSmpb(const char* text, size_t length);

// What FFmpeg plays of the one sound track: its rate and its length, the encoder's delay and
// padding trimmed by the edit list or, without one, by iTunSMPB. exact is false where the
// movie is anything but one plain AAC or ALAC track whose boxes agree (several edits, a rate
// an implicit SBR layer may double, durations that differ): only a decoder can tell then.
struct Mp4Timing
{
    bool exact = false;
    bool refused = false;  // not one track, of sound: FFmpeg's route refuses the file
    juce::int64 frames = 0;
    int sampleRate = 0;
    bool hasEditList = false;
    bool trimmedBySmpb = false;  // no edit list: iTunSMPB's length is the song's
    SmpbTrim smpb;  // from the tags, whether or not it is the trim used
};
Mp4Timing mp4Timing(const std::vector<uint8_t>& movie);
}
