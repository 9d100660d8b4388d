#include "support/TestSupport.h"
#include "text/BidiOrder.h"
#include "text/FontFallback.h"
#include "text/ShapedText.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

std::u32string utf32(const juce::String& text)
{
    std::u32string result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back((char32_t) p.getAndAdvance());
    return result;
}

// The characters in the order they stand from left to right.
juce::String visual(const juce::String& text)
{
    const auto chars = utf32(text);
    const auto runs = bidiRuns(chars);
    juce::String result;
    for (const auto index : visualOrder(runs))
    {
        const auto& run = runs[(size_t) index];
        for (int k = 0; k < run.length; ++k)
            result += (juce::juce_wchar) chars[(size_t) (run.start + (run.rightToLeft() ? run.length - 1 - k : k))];
    }
    return result;
}

// The first character of each glyph's cluster, from left to right.
juce::String glyphCharacters(const ShapedLine& line)
{
    juce::String result;
    for (const auto& glyph : line.glyphs)
        result += glyph.character;
    return result;
}

const char* const fairuz = "\xD9\x81\xD9\x8A\xD8\xB1\xD9\x88\xD8\xB2";  // فيروز
const char* const song = "\xD8\xA3\xD8\xBA\xD9\x86\xD9\x8A\xD8\xA9";    // أغنية
const char* const namaste = "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"; // नमस्ते
}

// Hebrew letters stand for any right-to-left ones: the rule is the script's class, not its
// letters.
TEST(BidiOrder, RunsStandInTheOrderOfTheBidirectionalAlgorithm)
{
    const struct { const char* logical; const char* visual; } cases[] = {
        { "Song 1", "Song 1" },
        { "\xD7\x90\xD7\x91\xD7\x92", "\xD7\x92\xD7\x91\xD7\x90" },                                 // אבג
        { "abc \xD7\x90\xD7\x91\xD7\x92 def", "abc \xD7\x92\xD7\x91\xD7\x90 def" },                 // a Hebrew word inside Latin
        { "\xD7\x90\xD7\x91 abc \xD7\x92\xD7\x93", "\xD7\x93\xD7\x92 abc \xD7\x91\xD7\x90" },       // Latin inside Hebrew
        { "\xD7\x90\xD7\x91 2024", "2024 \xD7\x91\xD7\x90" },                                        // digits keep their order
        { "\xD7\x90 Live 2", "Live 2 \xD7\x90" },                                                    // one right-to-left paragraph
        { "a 1. \xD7\x90\xD7\x91", "a 1. \xD7\x91\xD7\x90" },                                       // the first strong letter decides
    };
    for (const auto& c : cases)
        EXPECT_EQ(visual(utf8(c.logical)), utf8(c.visual)) << c.logical;

    EXPECT_TRUE(isRightToLeftParagraph(utf32(utf8("2024 \xD7\x90 Live"))));
    EXPECT_FALSE(isRightToLeftParagraph(utf32(utf8("Live \xD7\x90"))));
    EXPECT_FALSE(isRightToLeftParagraph(utf32("2024 ...")));
}

TEST(ShapedText, OnlyRightToLeftAndComplexScriptsAreShaped)
{
    const struct { const char* text; bool shaped; } cases[] = {
        { "Song 1", false }, { "\xC3\x9Cn\xC3\xAF" "code Caf\xC3\xA9", false }, { "\xE6\x97\xA5\xE6\x9C\xAC", false },
        { fairuz, true }, { "\xD7\xA9\xD7\x99\xD7\xA8", true }, { namaste, true },
        { "\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87", true },  // Thai
        { "Live \xE2\x80\x8F", true },                                   // a right-to-left mark
    };
    for (const auto& c : cases)
        EXPECT_EQ(needsShaping(utf8(c.text)), c.shaped) << c.text;
}

// Arabic is joined and stands right to left; a Latin word in it keeps its own order, on the
// left of a right-to-left paragraph.
TEST(ShapedText, ArabicJoinsAndMixedTextKeepsEachDirection)
{
    const juce::Font font(14.0f);
    const auto name = shapeLine(font, utf8(fairuz));
    ASSERT_EQ(name.glyphs.size(), 5u);
    EXPECT_EQ(glyphCharacters(name), visual(utf8(fairuz)));
    EXPECT_NEAR(name.glyphs.back().x + name.glyphs.back().width, name.width, 0.01f);
    // The first letter joins the next: not the glyph it has alone.
    const auto alone = shapeLine(font, utf8(fairuz).substring(0, 1));
    ASSERT_EQ(alone.glyphs.size(), 1u);
    EXPECT_NE(name.glyphs.back().glyph, alone.glyphs.front().glyph);

    const auto mixed = shapeLine(font, utf8(song) + " Live 2024");
    EXPECT_EQ(glyphCharacters(mixed), "Live 2024 " + visual(utf8(song))) << glyphCharacters(mixed);
    for (size_t i = 1; i < mixed.glyphs.size(); ++i)
        EXPECT_GE(mixed.glyphs[i].x, mixed.glyphs[i - 1].x - 2.0f) << i;

    // Devanagari from a fallback font: the conjunct and the vowel sign take fewer glyphs than
    // characters. Needs the test fonts of scripts/install-deps.sh --test.
    const auto devanagari = shapeLine(font, utf8(namaste));
    ASSERT_FALSE(devanagari.glyphs.empty());
    EXPECT_NE(devanagari.glyphs.front().font.getTypefaceName(), font.getTypefaceName());
    EXPECT_LT(devanagari.glyphs.size(), (size_t) utf8(namaste).length());
}

// Cut text ends at its logical end, dots on the right of a left-to-right paragraph and on the
// left of a right-to-left one, and always inside the width.
TEST(ShapedText, CutTextEndsInDotsAtItsLogicalEnd)
{
    const juce::Font font(14.0f);
    const auto rightToLeft = utf8(fairuz) + " " + utf8(song) + " " + utf8(fairuz) + " " + utf8(song);
    const auto leftToRight = "Live at the " + utf8(song) + " hall tonight";
    const struct { juce::String text; float width; bool ellipsis; bool dotsOnTheLeft; } cases[] = {
        { rightToLeft, 60.0f, true, true }, { rightToLeft, 60.0f, false, false }, { leftToRight, 90.0f, true, false },
        { leftToRight, 40.0f, false, false },
    };
    for (const auto& c : cases)
    {
        const auto whole = shapeLine(font, c.text);
        ASSERT_GT(whole.width, c.width);
        const auto cut = shapeLineToFit(font, c.text, c.width, c.ellipsis);
        ASSERT_GT(cut.glyphs.size(), 3u) << c.text;
        EXPECT_LE(cut.width, c.width + 1.0f) << c.text;
        const auto characters = glyphCharacters(cut);
        const auto dots = c.dotsOnTheLeft ? characters.substring(0, 3) : characters.getLastCharacters(3);
        EXPECT_EQ(dots == "...", c.ellipsis) << characters;
        // Kept: the text's first letters, so the start of a right-to-left text stays on the right.
        const auto firstKept = c.dotsOnTheLeft || ! c.text.startsWith("Live") ? cut.glyphs.back().character
                                                                              : cut.glyphs.front().character;
        EXPECT_EQ(firstKept, c.text[0]) << characters;
    }
    // A width that holds the whole text cuts nothing.
    EXPECT_EQ(shapeLineToFit(font, rightToLeft, shapeLine(font, rightToLeft).width, true).glyphs.size(),
              shapeLine(font, rightToLeft).glyphs.size());
}

// An alert's right-to-left message wraps inside the alert's width, each line in the
// paragraph's direction, its first words on the right of the first line.
TEST(ShapedText, AlertTextWrapsEachParagraphInItsDirection)
{
    juce::AttributedString text;
    const juce::Font title(17.0f, juce::Font::bold), message(15.0f);
    text.append("Song Error", title);
    const auto words = utf8(fairuz) + " " + utf8(song) + " " + utf8(fairuz) + " " + utf8(song) + " " + utf8(fairuz);
    text.append("\n\n" + words, message);
    text.setJustification(juce::Justification::topLeft);

    juce::TextLayout layout;
    layOutShaped(layout, text, 120.0f);
    ASSERT_GE(layout.getNumLines(), 3);
    EXPECT_LE(layout.getWidth(), 121.0f);
    float lastBaseline = -1.0f;
    for (int l = 0; l < layout.getNumLines(); ++l)
    {
        const auto& line = layout.getLine(l);
        EXPECT_GT(line.lineOrigin.y, lastBaseline) << l;
        lastBaseline = line.lineOrigin.y;
        EXPECT_LE(line.getLineBoundsX().getLength(), 121.0f) << l;
    }
    // The message's first line: its first word, which the paragraph begins with, ends on the right.
    const auto& first = layout.getLine(1);
    const auto& lastRun = *first.runs.getLast();
    const auto alone = shapeLine(message, utf8(fairuz));
    ASSERT_FALSE(lastRun.glyphs.isEmpty());
    EXPECT_EQ(lastRun.glyphs.getReference(lastRun.glyphs.size() - 1).glyphCode, alone.glyphs.back().glyph);
}
