#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <memory>

namespace decoder
{
// MPEG audio (Layers I-III) through libmpg123, decoded to signed 16-bit. dataStart is where
// the data begins after any ID3v2 tags. Null when the file holds no sane MPEG stream.
SampleSource* openMpegSampleSource(std::unique_ptr<FdInputStream> file, juce::int64 dataStart);
}
