#pragma once

#include <cstddef>

extern "C" {
struct AVFrame;
}

namespace decoder
{
// The most channels a song FFmpeg decodes may have.
constexpr int mostLibavChannels = 8;

// Frames [from, from + count) of a frame FFmpeg decoded, whatever its sample format and
// layout, as floats: into out[c] for each of the frame's first outCount channels (null ones
// skipped), `step` floats apart (1 for a buffer per channel, the channel count for
// interleaved).
void convertFrames(const AVFrame& frame, int from, int count, float* const* out, int outCount, size_t step);
}
