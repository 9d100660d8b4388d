#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <memory>

namespace decoder
{
// WAV, AIFF, FLAC or Ogg Vorbis data through JUCE's own reader for that kind (fileFormat),
// starting at dataStart. 8-bit data is delivered as SF_U8, everything else as SF_S16.
SampleSource* openJuceSampleSource(FileFormat fileFormat, std::unique_ptr<FdInputStream> file,
                                   juce::int64 dataStart);
}
