/*
 * Splits text into stretches of one typeface in a single pass, choosing a face for each character
 * from what coverage reports and from the face of the run before. Each character either lengthens
 * the last run or opens a new one, so the runs follow each other without gaps or overlaps. Empty
 * text gives no runs.
 */
#include "text/TextRuns.h"

namespace
{
// The main blocks of nonspacing and spacing marks: Latin, Hebrew, Arabic, the Indic scripts,
// Thai, Lao, Tibetan, Myanmar, plus joiners and variation selectors.
constexpr CharacterRange combiningRanges[] = {
    { 0x0300, 0x036F }, { 0x0483, 0x0489 }, { 0x0591, 0x05BD }, { 0x05BF, 0x05BF }, { 0x05C1, 0x05C2 },
    { 0x05C4, 0x05C5 }, { 0x05C7, 0x05C7 }, { 0x0610, 0x061A }, { 0x064B, 0x065F }, { 0x0670, 0x0670 },
    { 0x06D6, 0x06DC }, { 0x06DF, 0x06E4 }, { 0x06E7, 0x06E8 }, { 0x06EA, 0x06ED }, { 0x0900, 0x0903 },
    { 0x093A, 0x094F }, { 0x0951, 0x0957 }, { 0x0962, 0x0963 }, { 0x0981, 0x0983 }, { 0x09BC, 0x09D7 },
    { 0x09E2, 0x09E3 }, { 0x0A01, 0x0A03 }, { 0x0A3C, 0x0A51 }, { 0x0A70, 0x0A71 }, { 0x0A75, 0x0A75 },
    { 0x0A81, 0x0A83 }, { 0x0ABC, 0x0ACD }, { 0x0AE2, 0x0AE3 }, { 0x0B01, 0x0B03 }, { 0x0B3C, 0x0B57 },
    { 0x0B62, 0x0B63 }, { 0x0B82, 0x0B82 }, { 0x0BBE, 0x0BD7 }, { 0x0C00, 0x0C04 }, { 0x0C3C, 0x0C56 },
    { 0x0C62, 0x0C63 }, { 0x0C81, 0x0C83 }, { 0x0CBC, 0x0CD6 }, { 0x0CE2, 0x0CE3 }, { 0x0D00, 0x0D03 },
    { 0x0D3B, 0x0D57 }, { 0x0D62, 0x0D63 }, { 0x0D81, 0x0D83 }, { 0x0DCA, 0x0DF3 }, { 0x0E31, 0x0E31 },
    { 0x0E34, 0x0E3A }, { 0x0E47, 0x0E4E }, { 0x0EB1, 0x0EB1 }, { 0x0EB4, 0x0EBC }, { 0x0EC8, 0x0ECD },
    { 0x0F18, 0x0F19 }, { 0x0F35, 0x0F39 }, { 0x0F71, 0x0F84 }, { 0x0F86, 0x0F87 }, { 0x0F8D, 0x0FBC },
    { 0x102B, 0x103E }, { 0x1056, 0x1059 }, { 0x1AB0, 0x1AFF }, { 0x1DC0, 0x1DFF }, { 0x200C, 0x200D },
    { 0x20D0, 0x20FF }, { 0x302A, 0x302F }, { 0x3099, 0x309A }, { 0xFE00, 0xFE0F }, { 0xFE20, 0xFE2F },
    { 0xE0100, 0xE01EF },
};

// Characters that belong to no script of their own: ASCII other than letters, the
// ideographic space, marks.
bool isNeutral(juce::juce_wchar c)
{
    if (c < 0x80)
        return ! juce::CharacterFunctions::isLetter(c);
    return c == 0x3000 || isCombiningMark(c);
}
}

bool isCombiningMark(juce::juce_wchar c)
{
    return inRanges(combiningRanges, c);
}

std::vector<TextRun> splitIntoRuns(const juce::String& text, FaceCoverage& coverage)
{
    std::vector<TextRun> runs;
    // Counts characters, not bytes: it moves in step with p, which passes over a whole character
    // at a time.
    int index = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const auto c = p.getAndAdvance();
        const int current = runs.empty() ? 0 : runs.back().face;

        int face = 0;
        // Neutrals are tested first, or a space that face 0 also has would break a fallback run in
        // two. Suppose face 0 has just ASCII and face 1 has all but B: "A日 1B" gives A to face 0,
        // then 日, the space and 1 to face 1, and B to face 0, so the runs are {0,1,0}, {1,3,1},
        // {4,1,0}.
        if (current != 0 && isNeutral(c) && coverage.has(current, c))
            face = current;
        else if (coverage.has(0, c))
            face = 0;
        else if (current != 0 && coverage.has(current, c))
            face = current;
        else
            face = coverage.fallbackFor(c);

        if (! runs.empty() && runs.back().face == face)
            ++runs.back().length;
        else
            runs.push_back({ index, 1, face });
    }
    return runs;
}
