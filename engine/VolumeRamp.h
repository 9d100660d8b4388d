#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

// A gain on the audio thread's samples: the volume on the output, a song's loudness correction
// on its frames. A new target is reached by a straight ramp over rampSeconds rather than in
// one step: a jump in gain mid-waveform is a click, and many small jumps (a dragged slider)
// are zipper noise. The target may be set from any thread; process() runs on the audio thread
// only, never allocates and never locks.
class VolumeRamp
{
public:
    static constexpr double rampSeconds = 0.02;

    // Starts at initial, without a ramp; targets are clamped to [0, maxGain].
    explicit VolumeRamp(float initial = 1.0f, float maxGain = 1.0f) noexcept
        : upper(maxGain), target(std::clamp(initial, 0.0f, maxGain)), gain(target.load()), rampStart(gain), rampEnd(gain)
    {
    }

    // NaN is ignored.
    void setTarget(float wanted) noexcept
    {
        if (! std::isnan(wanted))
            target.store(std::clamp(wanted, 0.0f, upper), std::memory_order_relaxed);
    }

    float getTarget() const noexcept { return target.load(std::memory_order_relaxed); }

    // The gain the last sample processed was given (audio thread).
    float currentGain() const noexcept { return gain; }

    // Applies the gain to `frames` frames of interleaved stereo in place.
    void process(float* interleavedStereo, int frames, double sampleRate) noexcept
    {
        const int ramped = ramp(frames, sampleRate, [interleavedStereo](int frame, float g) {
            interleavedStereo[2 * frame] *= g;
            interleavedStereo[2 * frame + 1] *= g;
        });
        if (ramped < frames && gain != 1.0f)
            scale(interleavedStereo + 2 * ramped, 2 * (frames - ramped));
    }

    // The same, on the two channels apart.
    void process(float* left, float* right, int frames, double sampleRate) noexcept
    {
        const int ramped = ramp(frames, sampleRate, [left, right](int frame, float g) {
            left[frame] *= g;
            right[frame] *= g;
        });
        if (ramped < frames && gain != 1.0f)
        {
            scale(left + ramped, frames - ramped);
            scale(right + ramped, frames - ramped);
        }
    }

private:
    // Gives each frame still on the ramp its gain; the frames done.
    template <typename Apply>
    int ramp(int frames, double sampleRate, Apply apply) noexcept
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
            apply(frame, gain);
        }
        return frame;
    }

    void scale(float* samples, int count) const noexcept
    {
        const float g = gain;
        for (int i = 0; i < count; ++i)
            samples[i] *= g;
    }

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

    const float upper;
    std::atomic<float> target;
    // Audio thread only.
    float gain;
    float rampStart;
    float rampEnd;
    float rampStep = 0.0f;
    int rampLength = 1;
    int rampDone = 1;
};
