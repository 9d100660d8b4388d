#pragma once

#include <cmath>
#include <string_view>

// The loudness corrections a file's tags give: gains in dB against ReplayGain's reference
// loudness, peaks as linear sample values (1.0 = full scale). Each is NaN where the file does
// not say, or says something unreadable.
struct ReplayGain
{
    float trackGainDb = NAN;
    float trackPeak = NAN;
    float albumGainDb = NAN;
    float albumPeak = NAN;

    // Field by field, NaN equal to NaN: two files that say nothing say the same.
    bool operator==(const ReplayGain& other) const;
    bool operator!=(const ReplayGain& other) const { return ! (*this == other); }
};

namespace replaygain
{
// Gains and peaks further out than this are no real measurement: a value read as one is
// broken, and applying it would deafen or silence.
constexpr float maxGainDb = 64.0f;
constexpr float maxPeak = 64.0f;

// A ReplayGain gain as taggers write it: "-6.50 dB", "+3 dB", "-6.5dB", "3.2", "-6,50 dB",
// with spaces around. The number is a sign, digits and one decimal point or comma; the unit
// "dB" (any case) may follow. Anything else, or a gain beyond maxGainDb, is NaN. Does not
// depend on the C locale.
float parseGainDb(std::string_view text);

// A peak: the same number form without the unit, above 0 and at most maxPeak; else NaN.
float parsePeak(std::string_view text);

// An R128_TRACK_GAIN or R128_ALBUM_GAIN value: a signed 16-bit integer, dB*256 against
// -23 LUFS, given here against ReplayGain's -18 LUFS (5 dB more). NaN where unreadable.
float parseR128GainDb(std::string_view text);

// The gain fields of one tag, given one name and value at a time in the tag's order:
// REPLAYGAIN_TRACK_GAIN, _TRACK_PEAK, _ALBUM_GAIN, _ALBUM_PEAK and R128_TRACK_GAIN,
// R128_ALBUM_GAIN, names in any ASCII case. The first value of a name counts, read or not.
class GainFields
{
public:
    // Whether R128_* or REPLAYGAIN_* decides a gain both give.
    enum class Prefer { replayGain, r128 };

    // Takes the value if the name is one of the six and was not given before; returns
    // whether the name is one of them.
    bool take(std::string_view name, std::string_view value);

    // The corrections: each gain from the preferred field where that reads, else the other;
    // the peaks from REPLAYGAIN_*_PEAK.
    ReplayGain result(Prefer prefer) const;

private:
    enum Field { trackGain, trackPeak, albumGain, albumPeak, r128TrackGain, r128AlbumGain, numFields };
    float values[numFields] = { NAN, NAN, NAN, NAN, NAN, NAN };
    bool given[numFields] = {};
};
} // namespace replaygain
