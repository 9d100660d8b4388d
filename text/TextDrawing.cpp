/*
 * Draws and measures text by one of three routes. Text that needs shaping goes to the shaped-line
 * functions, text its own font can draw goes straight to JUCE, and the rest is laid out run by run
 * in the fonts FontFallback returns. The last route and the shaped one build glyphs from x = 0 on
 * baseline 0, cut them to the width, and let justifyLine move them into the area before they are
 * drawn. Measuring makes the same choice as drawing, so the widths belong to the glyphs that
 * appear. For attributed text, the last two functions detect the need for fallback fonts and write
 * them into a copy.
 */
#include "text/TextDrawing.h"
#include "text/FontFallback.h"
#include "text/ShapedText.h"

namespace
{
void layOutRuns(juce::GlyphArrangement& glyphs, const std::vector<FontRun>& runs)
{
    float x = 0.0f;
    juce::Array<int> ids;
    juce::Array<float> offsets;
    for (const auto& run : runs)
    {
        // The arrays are reused between runs and must be emptied, since the indices below count
        // from the start of this run.
        ids.clearQuick();
        offsets.clearQuick();
        run.font.getGlyphPositions(run.text, ids, offsets);
        auto t = run.text.getCharPointer();
        for (int i = 0; i < ids.size(); ++i)
        {
            // Read before getAndAdvance moves t on to the next character.
            const bool whitespace = t.isWhitespace();
            glyphs.addGlyph(juce::PositionedGlyph(run.font, t.getAndAdvance(), ids[i], x + offsets[i], 0.0f,
                                                  offsets[i + 1] - offsets[i], whitespace));
        }
        // The last offset is the run's full width, and the next run starts there.
        if (! offsets.isEmpty())
            x += offsets.getLast();
    }
}

// GlyphArrangement's own ellipsis: glyphs go from the end until three dots of font fit
// before maxX, and as many dots as fit take their place.
void replaceEndWithEllipsis(juce::GlyphArrangement& glyphs, const juce::Font& font, float maxX)
{
    juce::Array<int> dotGlyphs;
    juce::Array<float> dotXs;
    font.getGlyphPositions("..", dotGlyphs, dotXs);
    // The distance between two neighbouring dots, used as the width of each.
    const auto dx = dotXs[1];
    float x = 0.0f, y = 0.0f;
    while (glyphs.getNumGlyphs() > 0)
    {
        const int last = glyphs.getNumGlyphs() - 1;
        x = glyphs.getGlyph(last).getLeft();
        y = glyphs.getGlyph(last).getBaselineY();
        glyphs.removeRangeOfGlyphs(last, 1);
        // With dots 4 wide and maxX 50, a glyph starting at 44 goes and is not enough (56); the
        // one before it, at 37, goes too and leaves room (49). The dots then stand at 37, 41 and
        // 45.
        if (x + dx * 3 <= maxX)
            break;
    }
    for (int i = 3; --i >= 0;)
    {
        glyphs.addGlyph(juce::PositionedGlyph(font, '.', dotGlyphs.getFirst(), x, y, dx, false));
        x += dx;
        // Matters when every glyph has gone and three dots still do not fit.
        if (x > maxX)
            break;
    }
}

// Places the line in area as GlyphArrangement::justifyGlyphs does (blanks at the ends count
// unless the line is centred), but measured with the text's own font's ascent and height, so
// a fallback run never moves the baseline.
void justifyLine(juce::GlyphArrangement& glyphs, const juce::Font& font, juce::Rectangle<float> area,
                 juce::Justification justification)
{
    const int n = glyphs.getNumGlyphs();
    if (n == 0)
        return;
    int first = 0, last = n - 1;
    if (justification.testFlags(juce::Justification::horizontallyJustified | juce::Justification::horizontallyCentred))
    {
        // The bounds keep at least one glyph, so a line of blanks alone still has edges to
        // measure.
        while (first < last && glyphs.getGlyph(first).isWhitespace())
            ++first;
        while (last > first && glyphs.getGlyph(last).isWhitespace())
            --last;
    }
    const float left = glyphs.getGlyph(first).getLeft();
    const float right = glyphs.getGlyph(last).getRight();
    // The glyphs must still lie on baseline 0, which puts the top of the line at minus the ascent.
    // With ascent 12 and height 16, centring in an area from y = 10 and 30 high places the top at
    // 17, so the glyphs move by 29 and the baseline lands at 29.
    const juce::Rectangle<float> line(left, -font.getAscent(), right - left, font.getHeight());
    const auto placed = justification.appliedToRectangle(line, area);
    glyphs.moveRangeOfGlyphs(0, n, placed.getX() - line.getX(), placed.getY() - line.getY());
}

// True when no fallback has anything to add: the font has every character, or the ones it
// lacks no font has (they stay its missing-glyph boxes).
bool ownFontDrawsAll(const juce::Font& font, const juce::String& text)
{
    // covers is asked first, so the runs are built only for text with something missing. A single
    // run in the same font means that no fallback was chosen.
    auto& fallback = FontFallback::instance();
    if (fallback.covers(font, text))
        return true;
    const auto runs = fallback.runs(font, text);
    return runs.size() == 1 && runs.front().font == font;
}

// Right-to-left and complex scripts go through the bidirectional algorithm and HarfBuzz;
// everything else as before, so Latin text looks exactly as JUCE draws it.
bool shaped(const juce::String& text)
{
    return FontFallback::instance().isEnabled() && needsShaping(text);
}

void drawShaped(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                juce::Justification justification, bool useEllipses)
{
    // Shaping is skipped when nothing of the area would show.
    if (! g.clipRegionIntersects(area))
        return;
    const auto& font = g.getCurrentFont();
    juce::GlyphArrangement glyphs;
    addShapedLine(glyphs, font, text, (float) area.getWidth(), useEllipses);
    justifyLine(glyphs, font, area.toFloat(), justification);
    glyphs.draw(g);
}

// Counts the characters of the text before any cut, for the decision on dots.
int countCharacters(const std::vector<FontRun>& runs)
{
    int count = 0;
    for (const auto& run : runs)
        count += run.text.length();
    return count;
}
}

void addLineWithFallback(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text,
                         float maxWidth, bool useEllipses)
{
    // The shaped route does its own cutting, at the logical end, which for right-to-left text is
    // not the last glyph.
    if (shaped(text))
    {
        addShapedLine(glyphs, font, text, maxWidth, useEllipses);
        return;
    }
    const auto runs = FontFallback::instance().runs(font, text);
    layOutRuns(glyphs, runs);
    // A negative width means no limit, and the whole line is kept.
    if (maxWidth < 0.0f)
        return;

    // As GlyphArrangement::addCurtailedLineOfText: a glyph ending past maxWidth + 1 goes with
    // all after it, and dots replace the end when at least three glyphs were kept.
    const int n = glyphs.getNumGlyphs();
    // Counts from the arrangement's first glyph, so with a width limit the arrangement should be
    // empty on entry. With maxWidth 50, a glyph ending at 51 stays and one ending at 51.5 goes.
    int kept = 0;
    while (kept < n && glyphs.getGlyph(kept).getRight() <= maxWidth + 1.0f)
        ++kept;
    if (kept == n)
        return;
    glyphs.removeRangeOfGlyphs(kept, -1);
    if (useEllipses && countCharacters(runs) > 3 && kept >= 3)
        replaceEndWithEllipsis(glyphs, font, maxWidth);
}

void drawTextWithFallback(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification, bool useEllipses)
{
    if (shaped(text))
    {
        drawShaped(g, text, area, justification, useEllipses);
        return;
    }
    const auto& font = g.getCurrentFont();
    // Taken before the clip test, as this route leaves everything to JUCE.
    if (ownFontDrawsAll(font, text))
    {
        g.drawText(text, area, justification, useEllipses);
        return;
    }
    if (! g.clipRegionIntersects(area))
        return;

    juce::GlyphArrangement glyphs;
    addLineWithFallback(glyphs, font, text, (float) area.getWidth(), useEllipses);
    justifyLine(glyphs, font, area.toFloat(), justification);
    glyphs.draw(g);
}

void drawFittedTextWithFallback(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    // Shaped text is not squeezed: its one line is cut at its logical end.
    if (shaped(text))
    {
        // replaceCharacters swaps character for character, so both strings have the same length: a
        // carriage return and a line feed become one space each, leaving a single line.
        drawShaped(g, text.replaceCharacters("\r\n", "  ").trim(), area, justification, true);
        return;
    }
    const auto& font = g.getCurrentFont();
    if (ownFontDrawsAll(font, text))
    {
        g.drawFittedText(text, area, justification, maximumLines, minimumHorizontalScale);
        return;
    }
    if (area.isEmpty() || ! g.clipRegionIntersects(area))
        return;

    // Zero or less asks for JUCE's default limit.
    if (minimumHorizontalScale <= 0.0f)
        minimumHorizontalScale = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    const auto width = (float) area.getWidth();

    juce::GlyphArrangement glyphs;
    // Laid out without a limit first, since the full width decides between squeezing and cutting.
    addLineWithFallback(glyphs, font, text.replaceCharacters("\r\n", "  ").trim(), -1.0f, false);
    const int n = glyphs.getNumGlyphs();
    if (n == 0)
        return;
    const float lineWidth = glyphs.getGlyph(n - 1).getRight() - glyphs.getGlyph(0).getLeft();
    if (lineWidth > width)
    {
        // Squeezes just enough, but not below the minimum. For a width of 100 and a minimum of
        // 0.7, a line of 120 is scaled by 0.83 and fits, while one of 200 stops at 0.7, is still
        // 140 wide, and is cut.
        const float scale = juce::jmax(minimumHorizontalScale, width / lineWidth);
        glyphs.stretchRangeOfGlyphs(0, n, scale);
        // The half pixel absorbs rounding when the scale was chosen to fit exactly.
        if (lineWidth * scale > width + 0.5f)
        {
            int kept = 0;
            while (kept < n && glyphs.getGlyph(kept).getRight() <= width)
                ++kept;
            glyphs.removeRangeOfGlyphs(kept, -1);
            replaceEndWithEllipsis(glyphs, font, width);
        }
    }
    justifyLine(glyphs, font, area.toFloat(), justification);
    glyphs.draw(g);
}

int textWidthWithFallback(const juce::Font& font, const juce::String& text)
{
    if (shaped(text))
        return juce::roundToInt(shapeLine(font, text).width);
    if (ownFontDrawsAll(font, text))
        return font.getStringWidth(text);
    auto& fallback = FontFallback::instance();
    float width = 0.0f;
    for (const auto& run : fallback.runs(font, text))
        width += run.font.getStringWidthFloat(run.text);
    // Rounded once, after the sum: two runs of 10.4 give 21, where rounding each would give 20.
    return juce::roundToInt(width);
}

bool needsFallbackFonts(const juce::AttributedString& text)
{
    const auto& all = text.getText();
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute(i);
        // Each attribute is tested with its own font, and the first that needs a fallback settles
        // the answer.
        if (! ownFontDrawsAll(attribute.font, all.substring(attribute.range.getStart(), attribute.range.getEnd())))
            return true;
    }
    return false;
}

juce::AttributedString withFallbackFonts(const juce::AttributedString& text)
{
    // A new string starts with default settings, so the four that concern the whole text are
    // copied by hand.
    juce::AttributedString result;
    result.setJustification(text.getJustification());
    result.setWordWrap(text.getWordWrap());
    result.setReadingDirection(text.getReadingDirection());
    result.setLineSpacing(text.getLineSpacing());

    auto& fallback = FontFallback::instance();
    const auto& all = text.getText();
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute(i);
        const auto part = all.substring(attribute.range.getStart(), attribute.range.getEnd());
        // Splits an attribute into as many as it has runs, appended in text order. Each keeps the
        // attribute's colour and takes the run's font.
        for (const auto& run : fallback.runs(attribute.font, part))
            result.append(run.text, run.font, attribute.colour);
    }
    return result;
}
