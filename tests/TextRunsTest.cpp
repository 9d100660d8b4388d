#include "text/TextRuns.h"

#include <gtest/gtest.h>

static void PrintTo(const TextRun& run, std::ostream* os)
{
    *os << "{" << run.start << "," << run.length << ",face " << run.face << "}";
}

namespace
{
// Face 0 has ASCII, Latin-1 and Hebrew; face 1 CJK and ASCII (as CJK fonts do); face 2 Thai
// and the space.
class TableCoverage : public FaceCoverage
{
public:
    bool has(int face, juce::juce_wchar c) override
    {
        switch (face)
        {
            case 0: return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) || (c >= 0x5D0 && c <= 0x5EA);
            case 1: return (c >= 0x20 && c < 0x7F) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
            case 2: return c == ' ' || (c >= 0xE00 && c <= 0xE7F);
            default: return false;
        }
    }
    int fallbackFor(juce::juce_wchar c) override
    {
        ++lookups;
        for (int face = 1; face <= 2; ++face)
            if (has(face, c))
                return face;
        return 0;
    }
    int lookups = 0;
};

struct RunsCase
{
    const char* name;
    const char* utf8;
    std::vector<TextRun> runs;
};

class TextRunsTest : public ::testing::TestWithParam<RunsCase> {};

TEST_P(TextRunsTest, SplitsByTheTypefaceThatHasTheCharacters)
{
    const auto& c = GetParam();
    TableCoverage coverage;
    const auto text = juce::String::fromUTF8(c.utf8);
    const auto runs = splitIntoRuns(text, coverage);
    EXPECT_EQ(runs, c.runs);

    // The runs cover the text without gaps.
    int next = 0;
    for (const auto& run : runs)
    {
        EXPECT_EQ(run.start, next);
        EXPECT_GT(run.length, 0);
        next += run.length;
    }
    EXPECT_EQ(next, text.length());
}

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Texts, TextRunsTest, ::testing::Values(
    RunsCase { "Empty", "", {} },
    RunsCase { "Latin1", "\xC3\x9Cn\xC3\xAF" "code Caf\xC3\xA9", { { 0, 12, 0 } } },
    RunsCase { "HebrewInTheOwnFont", "\xD7\xA9\xD7\x99\xD7\xA8 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99", { { 0, 8, 0 } } },
    RunsCase { "Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C", { { 0, 4, 1 } } },
    // A space between two CJK words stays in the CJK run.
    RunsCase { "CjkSpaceCjk", "\xE6\x97\xA5\xE6\x9C\xAC \xE3\x81\xAE\xE6\xAD\x8C", { { 0, 5, 1 } } },
    // Latin letters go back to the own typeface even though the CJK one has them.
    RunsCase { "CjkThenLatin", "\xE6\x97\xA5\xE6\x9C\xAC Live", { { 0, 3, 1 }, { 3, 4, 0 } } },
    RunsCase { "LatinThenCjk", "Live \xE6\x97\xA5\xE6\x9C\xAC", { { 0, 5, 0 }, { 5, 2, 1 } } },
    RunsCase { "Brackets", "(\xE6\x97\xA5\xE6\x9C\xAC)", { { 0, 1, 0 }, { 1, 3, 1 } } },
    RunsCase { "DigitInsideCjk", "\xE7\xAC\xAC" "1\xE8\xA9\xB1", { { 0, 3, 1 } } },
    // Thai marks (U+0E35, U+0E48) stay with their base letter.
    RunsCase { "ThaiWithMarks", "\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88", { { 0, 3, 2 } } },
    RunsCase { "ThaiThenPunctuationItLacks", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2!", { { 0, 3, 2 }, { 3, 1, 0 } } },
    RunsCase { "TwoFallbacks", "\xE6\x97\xA5\xE6\x9C\xAC\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2",
               { { 0, 2, 1 }, { 2, 4, 2 } } },
    // Characters no typeface has stay in the own one (its missing-glyph box), splitting a run.
    RunsCase { "NoFontHasIt", "\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD", { { 0, 2, 0 } } },
    RunsCase { "MissingInsideCjk", "\xE6\x97\xA5\xF4\x8F\xBF\xBD\xE6\x9C\xAC", { { 0, 1, 1 }, { 1, 1, 0 }, { 2, 1, 1 } } },
    RunsCase { "ControlCharacter", "a\tb", { { 0, 3, 0 } } }),
    [](const auto& info) { return std::string(info.param.name); });

// Characters the own typeface has never reach the fallback lookup.
TEST(TextRuns, OwnCharactersAskNoFallback)
{
    TableCoverage coverage;
    splitIntoRuns(juce::String::fromUTF8("Plain ASCII and Latin-1: \xC3\xA9\xC3\xA0\xC3\xBC"), coverage);
    EXPECT_EQ(coverage.lookups, 0);
    splitIntoRuns(juce::String::fromUTF8("\xE6\x97\xA5\xE6\x9C\xAC"), coverage);
    EXPECT_EQ(coverage.lookups, 1) << "the second CJK character continues the run";
}

TEST(TextRuns, CombiningMarks)
{
    const struct { juce::juce_wchar c; bool mark; } cases[] = {
        { 0x0301, true }, { 0x05B8, true }, { 0x064E, true }, { 0x093F, true }, { 0x0E48, true }, { 0x200D, true },
        { 0xFE0F, true }, { 'a', false }, { 0x05D0, false }, { 0x0628, false }, { 0x0915, false }, { 0x0E01, false },
        { 0x65E5, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCombiningMark(c.c), c.mark) << std::hex << (int) c.c;
}
}
