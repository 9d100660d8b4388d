#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <memory>

namespace decoder
{
// MPEG audio (Layers I-III) through libmpg123, decoded to signed 16-bit. dataStart is where
// the data begins after any ID3v2 tags. Null when the file holds no sane MPEG stream.
SampleSource* openMpegSampleSource(std::unique_ptr<FdInputStream> file, juce::int64 dataStart);

// What the start of the stream tells of its length, without libmpg123: found is false where
// openMpegSampleSource refuses the data at once. With a believable Xing/Info header the length
// is the one the decoder gives (exact); without one it is estimated from the first frame's
// bitrate, and only a scan of every frame (as the decoder does at opening) gives it exactly.
struct MpegLength
{
    bool found = false;
    bool exact = false;
    // The stream opens with an Info frame not followed by sound frames: only libmpg123's own
    // open tells whether it finds any.
    bool decoderMustTell = false;
    juce::int64 frames = 0;
    int sampleRate = 0;
};
MpegLength readMpegLength(FdInputStream& file, juce::int64 dataStart);
}
