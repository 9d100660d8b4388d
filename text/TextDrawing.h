#pragma once

#include <juce_graphics/juce_graphics.h>

// Drawing calls that take each character from a typeface that has it. Text the current
// font's own typeface covers entirely goes straight to the Graphics call of the same name,
// so it looks exactly as it did before fallback fonts existed. Text of a right-to-left or
// complex script is ordered and shaped (see ShapedText.h) on one line, cut at its logical end.

// Graphics::drawText, one line, cut with "..." when too wide and useEllipses is set.
void drawTextWithFallback(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification, bool useEllipses);

// Graphics::drawFittedText. Text that needs fallbacks is drawn on one line: squeezed down to
// minimumHorizontalScale (0: JUCE's default), then cut with "...".
void drawFittedTextWithFallback(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                juce::Justification justification, int maximumLines,
                                float minimumHorizontalScale = 0.0f);

// Font::getStringWidth with the fallbacks' widths.
int textWidthWithFallback(const juce::Font& font, const juce::String& text);

// The same text, colours and layout, with each attribute's font replaced by fallbacks where
// its typeface lacks characters.
juce::AttributedString withFallbackFonts(const juce::AttributedString& text);
bool needsFallbackFonts(const juce::AttributedString& text);

// One line of text in its runs' fonts from x = 0 on the baseline y = 0, cut to maxWidth
// (unless negative) the way Graphics::drawText cuts it.
void addLineWithFallback(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text,
                         float maxWidth, bool useEllipses);
