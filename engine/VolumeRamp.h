#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

// The volume as a gain on the audio thread's output. A new target is reached by a straight
// ramp over rampSeconds rather than in one step: a jump in gain mid-waveform is a click, and
// many small jumps (a dragged slider) are zipper noise. The target may be set from any thread;
// process() runs on the audio thread only, never allocates and never locks.
class VolumeRamp
{
public:
    static constexpr double rampSeconds = 0.02;

    // Clamped to [0, 1]; NaN is ignored.
    void setTarget(float gain) noexcept
    {
        if (! std::isnan(gain))
            target.store(std::clamp(gain, 0.0f, 1.0f), std::memory_order_relaxed);
    }

    float getTarget() const noexcept { return target.load(std::memory_order_relaxed); }

    // The gain the last sample processed was given (audio thread).
    float currentGain() const noexcept { return gain; }

    // Applies the gain to `frames` frames of interleaved stereo in place.
    void process(float* interleavedStereo, int frames, double sampleRate) noexcept
    {
        const float wanted = target.load(std::memory_order_relaxed);
        if (wanted != rampEnd)
            startRamp(wanted, sampleRate);

        int frame = 0;
        for (; frame < frames && rampDone < rampLength; ++frame)
        {
            ++rampDone;
            // From the start each time, not by adding steps: no rounding drift, and the end is exact.
            gain = rampDone == rampLength ? rampEnd : rampStart + rampStep * (float) rampDone;
            interleavedStereo[2 * frame] *= gain;
            interleavedStereo[2 * frame + 1] *= gain;
        }

        if (frame == frames || gain == 1.0f)
            return;
        float* samples = interleavedStereo + 2 * frame;
        const int count = 2 * (frames - frame);
        const float g = gain;
        for (int i = 0; i < count; ++i)
            samples[i] *= g;
    }

private:
    void startRamp(float wanted, double sampleRate) noexcept
    {
        rampStart = gain;
        rampEnd = wanted;
        // A rate that is not a sane number still ends the ramp, at once.
        const double length = rampSeconds * sampleRate;
        rampLength = length >= 1.0 ? (int) std::lround(std::min(length, 1.0e6)) : 1;
        rampStep = (rampEnd - rampStart) / (float) rampLength;
        rampDone = 0;
    }

    std::atomic<float> target { 1.0f };
    // Audio thread only.
    float gain = 1.0f;
    float rampStart = 1.0f;
    float rampEnd = 1.0f;
    float rampStep = 0.0f;
    int rampLength = 1;
    int rampDone = 1;
};
