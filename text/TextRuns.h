#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Which typefaces have which characters. Face 0 is the text's own typeface; the others are
// fallbacks, numbered in the order they are preferred.
class FaceCoverage
{
public:
    virtual ~FaceCoverage() = default;
    virtual bool has(int face, juce::juce_wchar c) = 0;
    // The first fallback (1 or more) that has c, or 0 when none has it.
    virtual int fallbackFor(juce::juce_wchar c) = 0;
};

// A stretch of characters drawn with one typeface.
struct TextRun
{
    int start = 0;   // in characters
    int length = 0;
    int face = 0;
    bool operator==(const TextRun& other) const
    {
        return start == other.start && length == other.length && face == other.face;
    }
};

// Splits text into runs: each character goes to the text's own typeface when it has it, else
// to the run before when its typeface has it, else to the first fallback that has it. Spaces,
// ASCII digits and punctuation, and combining marks stay with the run before when they can, so
// a mark is drawn by its base letter's typeface and "日本 の歌" is one run. A character no
// typeface has stays with the text's own typeface and draws as its missing-glyph box.
std::vector<TextRun> splitIntoRuns(const juce::String& text, FaceCoverage& coverage);

// Marks and joiners drawn on or with the character before them.
bool isCombiningMark(juce::juce_wchar c);

// A block of characters, first to last; and whether c lies in one of a table of them.
struct CharacterRange
{
    juce::juce_wchar first, last;
};

template <size_t size>
bool inRanges(const CharacterRange (&ranges)[size], juce::juce_wchar c)
{
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}
