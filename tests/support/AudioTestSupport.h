#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace vmtest
{
// A whole file decoded straight through libmpg123 (16-bit; gapless, or untrimmed), as a
// yardstick; and the length libmpg123 finds by walking every frame, which a cut-off file's
// header cannot fool.
struct RawMpegDecode
{
    bool ok = false;
    int channels = 0;
    long sampleRate = 0;
    std::vector<int16_t> samples;  // interleaved
    juce::int64 scannedLength = -1;
    juce::int64 frames() const { return channels > 0 ? (juce::int64) samples.size() / channels : 0; }
};
RawMpegDecode decodeWithMpg123(const juce::File& file, bool gapless = true);
}
