/*
 * Parses the texts of gain and peak fields and settles which values count. Callers pass each name
 * and value to GainFields::take, which keeps the first value of a known field, and then ask result
 * for the final set. NaN means "no usable value" throughout, so malformed or out-of-range text
 * ends up like a missing field.
 */
#include "tags/ReplayGain.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace
{
// NaN is unequal to itself, so a plain == would make two unset gains differ.
bool sameOrBothNaN(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text)
{
    while (! text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (! text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? (char) (c - ('a' - 'A')) : c; }

// Only text is folded, so upperName must already be in upper case.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view upperName)
{
    if (text.size() != upperName.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upperName[i])
            return false;
    return true;
}

// Reads a sign, digits and one decimal point or comma from the front of text, which it
// leaves after them. NaN without a digit. std::from_chars does the conversion: it ignores the
// C locale, and it rounds as the compiler does.
float takeDecimal(std::string_view& text)
{
    // A copy is built because from_chars accepts only a point: "-6,5 dB" becomes "-6.5" here, and
    // " dB" stays in text.
    std::string number;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    bool digits = false, point = false;
    // A second point ends the number: "1.2.3" gives 1.2 and leaves ".3", which the callers refuse.
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (isDigit(c))
            number += c, digits = true;
        else if ((c == '.' || c == ',') && ! point)
            number += '.', point = true;
        else
            break;
    }
    if (! digits)
        return NAN;
    text.remove_prefix(i);

    // from_chars takes no plus sign.
    const bool negative = number[0] == '-';
    // A minus is skipped too and put back by the negation on return.
    const size_t start = number[0] == '+' || negative ? 1 : 0;
    float value = NAN;
    const auto [end, error] = std::from_chars(number.data() + start, number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return NAN;
    return negative ? -value : value;
}
} // namespace

bool ReplayGain::operator==(const ReplayGain& other) const
{
    return sameOrBothNaN(trackGainDb, other.trackGainDb) && sameOrBothNaN(trackPeak, other.trackPeak)
           && sameOrBothNaN(albumGainDb, other.albumGainDb) && sameOrBothNaN(albumPeak, other.albumPeak);
}

namespace replaygain
{
// The unit is optional and may follow blanks: "-7.5 dB" leaves " dB", then "dB", which matches.
// Any other remainder makes the whole text invalid.
float parseGainDb(std::string_view text)
{
    text = trimmed(text);
    const float gain = takeDecimal(text);
    while (! text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    if (! text.empty() && ! equalsIgnoringAsciiCase(text, "DB"))
        return NAN;
    // A NaN from takeDecimal fails this comparison as well, so it needs no check of its own.
    return std::fabs(gain) <= maxGainDb ? gain : NAN;
}

float parsePeak(std::string_view text)
{
    text = trimmed(text);
    const float peak = takeDecimal(text);
    if (! text.empty())
        return NAN;
    // A peak of zero or below counts as unknown.
    return peak > 0.0f && peak <= maxPeak ? peak : NAN;
}

float parseR128GainDb(std::string_view text)
{
    // The plus stays in "+-5", so that from_chars refuses it instead of reading -5.
    text = trimmed(text);
    // from_chars takes a minus sign only.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    // Wider than the 16-bit range, so 40000 still converts and is then refused by the comparison
    // with INT16_MAX.
    int32_t q78 = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), q78);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || q78 < INT16_MIN || q78 > INT16_MAX)
        return NAN;
    // The integer counts 1/256 dB, and the 5 dB lift it from the R128 reference level to the
    // ReplayGain one: -512 gives -2 + 5 = 3 dB.
    const float gain = (float) q78 / 256.0f + 5.0f;
    return std::fabs(gain) <= maxGainDb ? gain : NAN;
}

bool GainFields::take(std::string_view name, std::string_view value)
{
    static constexpr struct
    {
        std::string_view name;
        Field field;
        float (*parse)(std::string_view);
    } names[] = {
        { "REPLAYGAIN_TRACK_GAIN", trackGain, parseGainDb },
        { "REPLAYGAIN_TRACK_PEAK", trackPeak, parsePeak },
        { "REPLAYGAIN_ALBUM_GAIN", albumGain, parseGainDb },
        { "REPLAYGAIN_ALBUM_PEAK", albumPeak, parsePeak },
        { "R128_TRACK_GAIN", r128TrackGain, parseR128GainDb },
        { "R128_ALBUM_GAIN", r128AlbumGain, parseR128GainDb },
    };
    for (const auto& entry : names)
        if (equalsIgnoringAsciiCase(name, entry.name))
        {
            // The first value counts, as for the texts: taggers show the first.
            if (! given[entry.field])
            {
                // Set even when parsing gives NaN, so a malformed first value still shuts out a
                // later good one.
                given[entry.field] = true;
                values[entry.field] = entry.parse(value);
            }
            // True means the name is known, even if the value was a repeat or unusable.
            return true;
        }
    return false;
}

ReplayGain GainFields::result(Prefer prefer) const
{
    // Falls back to the other kind of gain when the preferred one is NaN. Track and album are
    // decided separately, so one may come from R128 and the other from ReplayGain.
    const auto choose = [this, prefer](Field replayGain, Field r128) {
        const float first = values[prefer == Prefer::r128 ? r128 : replayGain];
        return std::isnan(first) ? values[prefer == Prefer::r128 ? replayGain : r128] : first;
    };
    ReplayGain gain;
    gain.trackGainDb = choose(trackGain, r128TrackGain);
    gain.albumGainDb = choose(albumGain, r128AlbumGain);
    // Peaks have no R128 field in the table, so there is nothing to choose.
    gain.trackPeak = values[trackPeak];
    gain.albumPeak = values[albumPeak];
    return gain;
}
} // namespace replaygain
