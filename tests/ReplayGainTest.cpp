/*
 * Runs tables of tag texts through the replaygain parsers and compares the floats that come back,
 * NaN standing for a text to be ignored. The gain tables are read a second time with a German
 * locale in force, so both readings must agree. Further down, name and value pairs go one by one
 * into GainFields::take(), and result() then picks the gains, given which of the two families of
 * fields to prefer. Those results are compared with ReplayGain's own ==, which the last test pins
 * down, since plain float comparison never finds NaN equal to NaN.
 */
#include "support/LocaleTestSupport.h"
#include "tags/ReplayGain.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <locale.h>

// The gain and peak texts taggers write, read without the C locale; what is not one of those
// forms, or no believable measurement, is NaN and never applied.
namespace
{
struct ParseCase
{
    std::string text;
    float expected; // NaN: ignored
};

// Takes the parser as a function pointer so that gains, peaks and R128 values share one loop.
// Numbers are compared exactly, with no tolerance: "0.988525" has to give the very float that the
// literal 0.988525f is.
void expectParses(float (*parse)(std::string_view), const std::vector<ParseCase>& cases)
{
    for (const auto& c : cases)
    {
        // The quotes make an empty text, or blanks at either end, visible in a failure message.
        SCOPED_TRACE("\"" + c.text + "\"");
        // The string's length goes along in the string_view, so a zero byte inside the text
        // reaches the parser instead of ending it.
        const float value = parse(c.text);
        // NaN compares unequal even to itself, so an expected NaN needs a check of its own.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << value;
        else
            EXPECT_EQ(value, c.expected);
    }
}

// Point and comma both serve as the decimal mark, digits may be missing on one side of it, and the
// unit may be left out. The range takes in both of its ends, 64 and -64. For "-0.00 dB" either
// sign of zero passes, as -0.0f equals 0.0f.
const std::vector<ParseCase> gainForms = {
    { "-6.50 dB", -6.5f },
    { "+3 dB", 3.0f },
    { "-6.5dB", -6.5f },
    { "3.2", 3.2f },
    { "-6,50 dB", -6.5f },
    { "+0,25dB", 0.25f },
    { "  -6.50 dB  ", -6.5f },
    { "\t-1.00 dB\t", -1.0f },
    { "-6.50   dB", -6.5f },
    { "-6.50 db", -6.5f },
    { "-6.50 DB", -6.5f },
    { "0", 0.0f },
    { "-0.00 dB", 0.0f },
    { ".5 dB", 0.5f },
    { "-7. dB", -7.0f },
    { "0000012.125 dB", 12.125f },
    { "64 dB", 64.0f },
    { "-64.00 dB", -64.0f },
};

// Near misses of the accepted forms. 64.01 lies just past the range, and a 1 with sixty zeros is
// more than a float can hold. Spaces and tabs may surround a gain, but a newline may not. The text
// with a zero byte is built with its length, 9: without it the string would end at "-6.50", which
// is a valid gain.
const std::vector<ParseCase> gainJunk = {
    { "", NAN },
    { "   ", NAN },
    { "dB", NAN },
    { "- 6 dB", NAN },
    { "+-6 dB", NAN },
    { "--6", NAN },
    { "6.5.1 dB", NAN },
    { "6,5.1", NAN },
    { "6.5 dB extra", NAN },
    { "6.5 dB dB", NAN },
    { "6.5 dBFS", NAN },
    { "6.5 d", NAN },
    { "-6.5 LU", NAN },
    { "x-6.5 dB", NAN },
    { "1e2", NAN },
    { "1e-2 dB", NAN },
    { "0x1p3", NAN },
    { "nan", NAN },
    { "NaN dB", NAN },
    { "inf", NAN },
    { "-inf dB", NAN },
    { "infinity", NAN },
    { "64.01 dB", NAN },
    { "-100 dB", NAN },
    { "1" + std::string(60, '0') + " dB", NAN },
    { "-6.50 dB\n", NAN },
    { std::string("-6.50\0 dB", 9), NAN },
    { "\xEF\xBC\x93 dB", NAN }, // a full-width digit
};

TEST(ReplayGainParse, GainsInEveryFormTaggersWrite) { expectParses(replaygain::parseGainDb, gainForms); }

TEST(ReplayGainParse, GainsThatAreNotOneOfThoseFormsAreIgnored) { expectParses(replaygain::parseGainDb, gainJunk); }

TEST(ReplayGainParse, Peaks)
{
    // A peak is a plain factor, so a unit after it spoils it. Unlike a gain it must be above zero,
    // and 64 is again the highest value taken.
    expectParses(replaygain::parsePeak, {
        { "0.988525", 0.988525f },
        { "1.000000", 1.0f },
        { "1", 1.0f },
        { " 0,5 ", 0.5f },
        { "+0.25", 0.25f },
        { "1.5", 1.5f },        // a peak over full scale: decoders of lossy files give them
        { "64", 64.0f },
        { "0.000001", 0.000001f },
        { "0", NAN },
        { "0.000", NAN },
        { "-0.5", NAN },
        { "64.5", NAN },
        { "0.9 dB", NAN },
        { "", NAN },
        { "nan", NAN },
        { "inf", NAN },
        { "1e-3", NAN },
        { "0.5x", NAN },
    });
}

// Q7.8: the integer is dB*256 against -23 LUFS; ReplayGain's reference is 5 dB louder.
TEST(ReplayGainParse, R128GainsConvertToTheReplayGainReference)
{
    // For example, -2560 / 256 is -10 dB, and 5 more makes -5. The range of 64 dB either way is
    // checked after the 5 is added: 15104 comes to exactly 64 and stays, one step more is refused.
    // So 32767, though it fits in 16 bits, is refused at about 133 dB. The expected values are
    // exact binary fractions, so comparing without a tolerance holds.
    expectParses(replaygain::parseR128GainDb, {
        { "0", 5.0f },
        { "-2560", -5.0f },
        { "+256", 6.0f },
        { "256", 6.0f },
        { "  -512  ", 3.0f },
        { "1", 5.0f + 1.0f / 256.0f },
        { "-1", 5.0f - 1.0f / 256.0f },
        { "-1280", 0.0f },
        { "-3456", 5.0f - 13.5f },
        { "15104", 64.0f },      // 59 dB + 5
        { "15105", NAN },
        { "-17664", -64.0f },    // -69 dB + 5
        { "-17665", NAN },
        { "32767", NAN },
        { "-32768", NAN },
        { "32768", NAN },        // beyond 16 bits
        { "99999999999", NAN },
        { "-2560 dB", NAN },
        { "-10.5", NAN },
        { "-10,5", NAN },
        { "", NAN },
        { "abc", NAN },
        { "+-5", NAN },
        { "-+5", NAN },
        { "0x100", NAN },
    });
}

// strtof under a German locale reads "-6.50" as -6 and stops at the point; these parsers must not.
TEST(ReplayGainParse, TheProcessLocaleDoesNotChangeTheReading)
{
    const auto path = vmtest::compiledLocalePath("de_DE.UTF-8");
    ASSERT_TRUE(path.isNotEmpty());
    const char* held = std::getenv("LOCPATH");
    // Copied, because the pointer getenv gives may no longer be good once setenv changes the
    // variable.
    const std::string previousPath = held != nullptr ? held : "";
    // glibc looks in LOCPATH for compiled locales. It is needed just for the newlocale call and is
    // put back right after it.
    setenv("LOCPATH", path.toRawUTF8(), 1);
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t) 0);
    // A variable that was not set is removed again rather than left as an empty one.
    if (held != nullptr)
        setenv("LOCPATH", previousPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
    // Checked after LOCPATH is restored, so a failure here does not leave the changed path to
    // later tests.
    ASSERT_NE(german, (locale_t) 0);

    // uselocale changes the calling thread alone and returns what was in force before, which is
    // needed to go back.
    const locale_t previous = uselocale(german);
    ASSERT_EQ(std::strtof("-6.50", nullptr), -6.0f); // the locale is in force on this thread
    // The same tables as without the locale: a parser that leaned on strtof would lose the
    // fraction of "-6.50 dB" here.
    expectParses(replaygain::parseGainDb, gainForms);
    expectParses(replaygain::parseGainDb, gainJunk);
    expectParses(replaygain::parsePeak, { { "0.988525", 0.988525f }, { "0,5", 0.5f } });
    // The thread leaves the German locale before it is freed; a locale still in use must not be.
    uselocale(previous);
    freelocale(german);
}

//==== Choosing among a tag's fields ================================================
using Fields = std::vector<std::pair<std::string, std::string>>;
using Prefer = replaygain::GainFields::Prefer;

struct FieldsCase
{
    const char* name;
    // A list of pairs, not a map, so that a repeated name and the order of the fields survive.
    Fields fields;
    Prefer prefer;
    ReplayGain expected;
};

// GoogleTest finds this through the type's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

// Fills the four fields in the order track gain, track peak, album gain, album peak; NAN stands
// for one the tag does not give.
ReplayGain gains(float trackGain, float trackPeak, float albumGain, float albumPeak)
{
    ReplayGain gain;
    gain.trackGainDb = trackGain;
    gain.trackPeak = trackPeak;
    gain.albumGainDb = albumGain;
    gain.albumPeak = albumPeak;
    return gain;
}

// The preference is settled for each gain by itself. In BothPreferringR128, -2560 gives -5 dB and
// wins over "-2 dB", while the track peak still comes from the REPLAYGAIN field. An unreadable
// value of the preferred family falls back to the other family, but never to a later repeat of the
// same name.
const FieldsCase fieldsCases[] = {
    { "AllFourInAnyCase",
      { { "replaygain_track_gain", "-6.50 dB" }, { "ReplayGain_Track_Peak", "0.9" },
        { "REPLAYGAIN_ALBUM_GAIN", "-7.25 dB" }, { "Replaygain_album_PEAK", "1.1" } },
      Prefer::replayGain, gains(-6.5f, 0.9f, -7.25f, 1.1f) },
    { "NoneGiven", {}, Prefer::replayGain, gains(NAN, NAN, NAN, NAN) },
    { "TheFirstOfARepeatedNameCounts",
      { { "REPLAYGAIN_TRACK_GAIN", "-3 dB" }, { "replaygain_track_gain", "-9 dB" } },
      Prefer::replayGain, gains(-3.0f, NAN, NAN, NAN) },
    { "AnUnreadableFirstValueIsNotMadeGoodByALaterOne",
      { { "REPLAYGAIN_TRACK_GAIN", "loud" }, { "REPLAYGAIN_TRACK_GAIN", "-9 dB" } },
      Prefer::replayGain, gains(NAN, NAN, NAN, NAN) },
    { "OneUnreadableFieldLeavesTheOthers",
      { { "REPLAYGAIN_TRACK_GAIN", "-3 dB" }, { "REPLAYGAIN_TRACK_PEAK", "-1" },
        { "REPLAYGAIN_ALBUM_GAIN", "inf" }, { "REPLAYGAIN_ALBUM_PEAK", "0.5" } },
      Prefer::replayGain, gains(-3.0f, NAN, NAN, 0.5f) },
    { "R128AloneServesEitherWay",
      { { "R128_TRACK_GAIN", "-2560" }, { "r128_album_gain", "-1280" } },
      Prefer::replayGain, gains(-5.0f, NAN, 0.0f, NAN) },
    { "BothPreferringReplayGain",
      { { "R128_TRACK_GAIN", "-2560" }, { "REPLAYGAIN_TRACK_GAIN", "-2 dB" },
        { "R128_ALBUM_GAIN", "0" }, { "REPLAYGAIN_ALBUM_GAIN", "-4 dB" } },
      Prefer::replayGain, gains(-2.0f, NAN, -4.0f, NAN) },
    { "BothPreferringR128",
      { { "REPLAYGAIN_TRACK_GAIN", "-2 dB" }, { "R128_TRACK_GAIN", "-2560" },
        { "REPLAYGAIN_ALBUM_GAIN", "-4 dB" }, { "R128_ALBUM_GAIN", "0" }, { "REPLAYGAIN_TRACK_PEAK", "0.7" } },
      Prefer::r128, gains(-5.0f, 0.7f, 5.0f, NAN) },
    { "AnUnreadablePreferredGainGivesWayToTheOther",
      { { "R128_TRACK_GAIN", "-10.5" }, { "REPLAYGAIN_TRACK_GAIN", "-2 dB" } },
      Prefer::r128, gains(-2.0f, NAN, NAN, NAN) },
    { "NamesThatOnlyLookAlikeAreNotTaken",
      { { "REPLAYGAIN_TRACK_GAIN_OLD", "-1 dB" }, { "REPLAYGAIN_TRACK", "-1 dB" }, { " REPLAYGAIN_TRACK_GAIN", "-1 dB" },
        { "R128_TRACK_PEAK", "1" }, { "REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB" } },
      Prefer::replayGain, gains(NAN, NAN, NAN, NAN) },
};

class ReplayGainFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(ReplayGainFieldsTest, ChoosesTheGains)
{
    replaygain::GainFields fields;
    // Fields go in as the tag lists them, because the first of a repeated name is the one that
    // counts.
    for (const auto& [name, value] : GetParam().fields)
        fields.take(name, value);
    const auto result = fields.result(GetParam().prefer);
    const auto& expected = GetParam().expected;
    // EXPECT_TRUE on == lets NaN match NaN; the four values are printed by hand to show which one
    // differs.
    EXPECT_TRUE(result == expected) << result.trackGainDb << " " << result.trackPeak << " " << result.albumGainDb
                                    << " " << result.albumPeak;
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ReplayGainFieldsTest, ::testing::ValuesIn(fieldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// take() answers whether a name is a gain field: a Vorbis comment so named is not read as text.
TEST(ReplayGainFields, SaysWhichNamesAreGainFields)
{
    // The answer depends on the name alone: an unreadable or empty value under a gain name still
    // gives true.
    replaygain::GainFields fields;
    EXPECT_TRUE(fields.take("replaygain_album_peak", "junk"));
    EXPECT_TRUE(fields.take("REPLAYGAIN_ALBUM_PEAK", "0.5")); // a repeat is still one
    EXPECT_TRUE(fields.take("r128_track_gain", ""));
    EXPECT_FALSE(fields.take("TITLE", "-6 dB"));
    EXPECT_FALSE(fields.take("REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"));
    EXPECT_FALSE(fields.take("", ""));
}

TEST(ReplayGainEquality, NaNEqualsNaNFieldByField)
{
    // A number is set in one field at a time against a default ReplayGain, so each of the four has
    // to count in the comparison.
    EXPECT_TRUE(ReplayGain() == ReplayGain());
    EXPECT_TRUE(gains(-6.5f, NAN, NAN, 1.0f) == gains(-6.5f, NAN, NAN, 1.0f));
    EXPECT_FALSE(gains(-6.5f, NAN, NAN, NAN) == ReplayGain());
    EXPECT_FALSE(gains(NAN, 0.5f, NAN, NAN) == ReplayGain());
    EXPECT_FALSE(gains(NAN, NAN, -1.0f, NAN) == ReplayGain());
    EXPECT_FALSE(gains(NAN, NAN, NAN, 0.5f) == ReplayGain());
    EXPECT_FALSE(gains(-6.5f, NAN, NAN, NAN) == gains(-6.0f, NAN, NAN, NAN));
    EXPECT_TRUE(gains(-6.5f, NAN, NAN, NAN) != gains(-6.0f, NAN, NAN, NAN));
}
} // namespace
