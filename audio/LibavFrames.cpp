#include "audio/LibavFrames.h"
#include "audio/LibavLibrary.h"

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decoder
{
namespace
{
// Samples as floats, each format's way (the same for both read forms, so they agree to the bit).
inline float toFloat(uint8_t v) { return ((int) v - 128) * (1.0f / 128.0f); }
inline float toFloat(int16_t v) { return v * (1.0f / 32768.0f); }
inline float toFloat(int32_t v) { return (float) (v * (1.0 / 2147483648.0)); }
inline float toFloat(float v) { return v; }
inline float toFloat(double v) { return (float) v; }

// Frames [from, from + count) of a decoded frame as floats: into `out` one channel `step`
// floats apart (1 for a buffer per channel, the channel count for interleaved), or, for a
// packed stereo frame read into two buffers, both channels in one pass. The contiguous cases
// are plain loops the compiler vectorises.
template <typename Sample>
void convertFrames(const AVFrame& frame, int from, int count, float* const* out, int outCount, size_t step)
{
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av().av_sample_fmt_is_planar((AVSampleFormat) frame.format) != 0;
    if (! planar && channels == 2 && step == 1 && outCount >= 2 && out[0] != nullptr && out[1] != nullptr)
    {
        const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[0]) + (size_t) from * 2;
        float* left = out[0];
        float* right = out[1];
        int i = 0;
#if defined(__SSE2__)
        // 16-bit pairs (A-law and mu-law decode to them) split four frames at a time: the
        // compiler does not see through the interleaving. Exact: a scale by a power of two.
        if constexpr (std::is_same_v<Sample, int16_t>)
            for (const auto scale = _mm_set1_ps(1.0f / 32768.0f); i + 4 <= count; i += 4)
            {
                const auto pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
                const auto lefts = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
                const auto rights = _mm_srai_epi32(pairs, 16);
                _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(lefts), scale));
                _mm_storeu_ps(right + i, _mm_mul_ps(_mm_cvtepi32_ps(rights), scale));
            }
#endif
        for (; i < count; ++i)
        {
            left[i] = toFloat(in[2 * i]);
            right[i] = toFloat(in[2 * i + 1]);
        }
        return;
    }
    for (int c = 0; c < channels && c < outCount; ++c)
    {
        float* dest = out[c];
        if (dest == nullptr)
            continue;
        const auto* in = reinterpret_cast<const Sample*>(planar ? frame.extended_data[c] : frame.extended_data[0]);
        if (planar && step == 1)
        {
            in += from;
            for (int i = 0; i < count; ++i)
                dest[i] = toFloat(in[i]);
            continue;
        }
        const size_t stride = planar ? 1 : (size_t) channels;
        in += planar ? (size_t) from : (size_t) from * (size_t) channels + (size_t) c;
        for (int i = 0; i < count; ++i)
            dest[(size_t) i * step] = toFloat(in[(size_t) i * stride]);
    }
}

}

void convertFrames(const AVFrame& frame, int from, int count, float* const* out, int outCount, size_t step)
{
    switch (av().av_get_packed_sample_fmt((AVSampleFormat) frame.format))
    {
        case AV_SAMPLE_FMT_U8: convertFrames<uint8_t>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_S16: convertFrames<int16_t>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_S32: convertFrames<int32_t>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_FLT: convertFrames<float>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_DBL: convertFrames<double>(frame, from, count, out, outCount, step); return;
        default:
            for (int c = 0; c < outCount && c < frame.ch_layout.nb_channels; ++c)
                if (out[c] != nullptr)
                    for (int i = 0; i < count; ++i)
                        out[c][(size_t) i * step] = 0.0f;
    }
}
}
