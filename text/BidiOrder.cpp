/*
 * Splits a line of text into runs of one embedding level and works out their order on screen.
 * FriBidi resolves a level for each character, bidiRuns joins equal neighbours, and visualOrder
 * takes those runs and returns indices into them. Only whole runs are reordered: the characters
 * inside a right-to-left run keep their logical order.
 */
#include "text/BidiOrder.h"

#include <fribidi.h>

#include <algorithm>

bool isRightToLeftParagraph(const std::u32string& text)
{
    for (const auto c : text)
    {
        const auto type = fribidi_get_bidi_type((FriBidiChar) c);
        // Digits, spaces and punctuation are no letters here, so "123" before a Hebrew word still
        // gives right to left.
        if (FRIBIDI_IS_LETTER(type))
            return FRIBIDI_IS_RTL(type);
    }
    return false;
}

std::vector<BidiRun> bidiRuns(const std::u32string& text, ParagraphDirection direction)
{
    const auto n = (FriBidiStrIndex) text.size();
    if (n == 0)
        return {};
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    std::vector<FriBidiCharType> types((size_t) n);
    std::vector<FriBidiBracketType> brackets((size_t) n);
    std::vector<FriBidiLevel> levels((size_t) n);
    fribidi_get_bidi_types(chars, n, types.data());
    // Needs the types filled in by the call before.
    fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    FriBidiParType base = direction == ParagraphDirection::rightToLeft  ? FRIBIDI_PAR_RTL
                          : direction == ParagraphDirection::leftToRight ? FRIBIDI_PAR_LTR
                                                                         : FRIBIDI_PAR_ON;
    // Zero means failure; the whole text then becomes one run, at level 0 unless right to left was
    // asked for.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
        return { { 0, (int) n, direction == ParagraphDirection::rightToLeft ? 1 : 0 } };

    std::vector<BidiRun> runs;
    for (int i = 0; i < (int) n; ++i)
    {
        // Levels 0 0 1 1 0 give runs (start, length) of (0, 2), (2, 2) and (4, 1).
        if (runs.empty() || runs.back().level != levels[(size_t) i])
            runs.push_back({ i, 0, levels[(size_t) i] });
        ++runs.back().length;
    }
    return runs;
}

std::vector<int> visualOrder(const std::vector<BidiRun>& runs)
{
    std::vector<int> order(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        order[i] = (int) i;
    // 255 stays when no run is right to left, and the loop below then does nothing.
    int highest = 0, lowestOdd = 255;
    for (const auto& run : runs)
    {
        highest = std::max(highest, run.level);
        if (run.rightToLeft())
            lowestOdd = std::min(lowestOdd, run.level);
    }
    // Run levels 0 1 2 1 0: level 2 reverses a single run, level 1 the middle three, giving 0 3 2
    // 1 4.
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (size_t i = 0; i < order.size();)
        {
            if (runs[(size_t) order[i]].level < level)
            {
                ++i;
                continue;
            }
            auto end = i;
            while (end < order.size() && runs[(size_t) order[end]].level >= level)
                ++end;
            std::reverse(order.begin() + (long) i, order.begin() + (long) end);
            i = end;
        }
    return order;
}
