#pragma once

#include <string>
#include <vector>

// The Unicode bidirectional algorithm for one line, through GNU FriBidi: which stretches of
// the text run right to left, and in which order they stand on screen.

// A stretch of characters at one embedding level (odd: right to left), in logical order.
struct BidiRun
{
    int start = 0;
    int length = 0;
    int level = 0;
    bool rightToLeft() const { return (level & 1) != 0; }
};

enum class ParagraphDirection { fromText, leftToRight, rightToLeft };

// The paragraph's direction from its first strong character (left to right when it has
// none), as rule P2 finds it.
bool isRightToLeftParagraph(const std::u32string& text);

// text's runs at their resolved levels, in logical order; one run of level 0 or 1 for text
// with nothing to reorder.
std::vector<BidiRun> bidiRuns(const std::u32string& text, ParagraphDirection direction = ParagraphDirection::fromText);

// The indices of runs in the order they stand from left to right (rule L2: from the highest
// level down to the lowest odd one, every sequence at that level or above is reversed).
std::vector<int> visualOrder(const std::vector<BidiRun>& runs);
