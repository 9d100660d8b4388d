#pragma once

#include <cmath>

// The loudness corrections a file's tags give: gains in dB against ReplayGain's reference
// loudness, peaks as linear sample values (1.0 = full scale). Each is NaN where the file does
// not say, or says something unreadable.
struct ReplayGain
{
    float trackGainDb = NAN;
    float trackPeak = NAN;
    float albumGainDb = NAN;
    float albumPeak = NAN;
};
