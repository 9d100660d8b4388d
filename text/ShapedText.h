#pragma once

#include "text/BidiOrder.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Lines of text in the order the bidirectional algorithm gives and in the shapes HarfBuzz
// gives: right-to-left runs reordered, Arabic letters joined, Indic clusters formed, each run
// in the font FontFallback chooses for its characters.

// True when text holds a character of a right-to-left or complex script (or a directional
// control). Other text needs neither and keeps JUCE's own drawing.
bool needsShaping(const juce::String& text);

struct ShapedGlyph
{
    juce::Font font;
    int glyph = 0;                  // in font's typeface's numbering
    juce::juce_wchar character = 0; // the first of the characters it draws
    float x = 0.0f, y = 0.0f, width = 0.0f;
};

// One line from left to right, its pen starting at x = 0 on the baseline y = 0.
struct ShapedLine
{
    std::vector<ShapedGlyph> glyphs;
    float width = 0.0f;
};

ShapedLine shapeLine(const juce::Font& font, const juce::String& text,
                     ParagraphDirection direction = ParagraphDirection::fromText);

// The line cut at its logical end to fit maxWidth (unless negative), with "..." where it was
// cut when useEllipses is set: on the right of a left-to-right paragraph, on the left of a
// right-to-left one. A mark is never cut from its letter.
ShapedLine shapeLineToFit(const juce::Font& font, const juce::String& text, float maxWidth, bool useEllipses,
                          ParagraphDirection direction = ParagraphDirection::fromText);

void addShapedLine(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float maxWidth,
                   bool useEllipses);

// text wrapped at spaces to width, each paragraph in its own direction, as the lines of
// layout (which is cleared first).
void layOutShaped(juce::TextLayout& layout, const juce::AttributedString& text, float width);
