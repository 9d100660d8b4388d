#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <memory>
#include <string>
#include <vector>

namespace decoder
{
// Ogg Opus through libopusfile: every link of a chained file in turn, always as 48 kHz stereo
// floats (a mono link is heard on both sides), the pre-skip and the end trimming applied, so
// the length is exact to the sample. The stream at dataStart must begin with an OpusHead that
// libopusfile itself parses; null for anything else.
SampleSource* openOpusSampleSource(std::unique_ptr<FdInputStream> file, juce::int64 dataStart);

// The length (48 kHz frames) of a one-link Opus file without decoding: its last page's granule
// position less the pre-skip. False where only libopusfile can tell (a chained file, a stream
// that does not start at granule 0, a damaged header). With comments, the stream's comments
// ("NAME=value") are read on the way.
bool opusLength(FdInputStream& file, juce::int64 dataStart, juce::int64& frames,
                std::vector<std::string>* comments = nullptr);
}
