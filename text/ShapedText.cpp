/*
 * Turns a string into positioned glyphs, and cuts, wraps or stacks such lines. shape does the core
 * work: FontFallback picks the fonts, bidiRuns gives the levels, itemsOf splits the text where
 * font, level or script changes, visualOrder puts the items in drawing order, and addShaped or
 * addUnshaped appends each one at the line's width so far, which serves as the pen. The functions
 * that fit or wrap call it again for each candidate, because a cut can change the shapes beside
 * it. Positions count whole characters, so the UTF-32 copy and the JUCE string share their
 * indices.
 */
#include "text/ShapedText.h"
#include "text/FontFallback.h"
#include "text/GlyphFace.h"
#include "text/TextRuns.h"

#include <hb.h>

namespace
{
// Right-to-left scripts, the scripts HarfBuzz has shapers for (Indic, Thai, Lao, Tibetan,
// Myanmar, Khmer, Mongolian), the directional controls and the Arabic and Hebrew
// presentation forms.
constexpr CharacterRange shapedRanges[] = {
    { 0x0590, 0x08FF }, { 0x0900, 0x0DFF }, { 0x0E00, 0x0FFF }, { 0x1000, 0x109F }, { 0x1780, 0x18AF },
    { 0x200E, 0x200F }, { 0x202A, 0x202E }, { 0x2066, 0x2069 }, { 0xA8E0, 0xA8FF }, { 0xA9E0, 0xA9FF },
    { 0xAA60, 0xAA7F }, { 0xFB1D, 0xFDFF }, { 0xFE70, 0xFEFF }, { 0x10800, 0x10FFF }, { 0x1E800, 0x1EFFF },
};

// The first comparison settles Latin text without a search of the ranges, which relies on the
// lowest range standing first: é is 0xE9, below 0x0590.
bool isShaped(juce::juce_wchar c)
{
    return c >= shapedRanges[0].first && inRanges(shapedRanges, c);
}

std::u32string toUtf32(const juce::String& text)
{
    std::u32string result;
    result.reserve((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result.push_back((char32_t) p.getAndAdvance());
    return result;
}

// Spaces, digits and marks shared between scripts have no script of their own, so they must not
// split an item.
bool isRealScript(hb_script_t script)
{
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

// A stretch of one font, one level and one script: what HarfBuzz shapes at once.
struct Item
{
    int start = 0, length = 0, level = 0;
    size_t fontRun = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
};

std::vector<Item> itemsOf(const std::u32string& text, const std::vector<BidiRun>& levels,
                          const std::vector<FontRun>& fonts)
{
    // Font and level are spread out per character so that the loop below can compare neighbours.
    // Font runs carry no start position and are matched to text by adding up their lengths, so
    // they must come in the text's order and keep its length.
    std::vector<int> fontOf(text.size()), levelOf(text.size());
    size_t i = 0;
    for (size_t f = 0; f < fonts.size(); ++f)
        for (int n = fonts[f].text.length(); n > 0 && i < text.size(); --n)
            fontOf[i++] = (int) f;
    for (const auto& run : levels)
        for (int k = run.start; k < run.start + run.length; ++k)
            levelOf[(size_t) k] = run.level;

    auto* unicode = hb_unicode_funcs_get_default();
    std::vector<Item> items;
    for (i = 0; i < text.size(); ++i)
    {
        const auto script = hb_unicode_script(unicode, (hb_codepoint_t) text[i]);
        auto* last = items.empty() ? nullptr : &items.back();
        const bool sameRun = last != nullptr && last->fontRun == (size_t) fontOf[i] && last->level == levelOf[i];
        // A neutral character joins whatever stands before it. In one font at one level, a Latin
        // letter, a space and a Cyrillic letter give two items: the space goes with the Latin
        // letter, and the Cyrillic one starts anew.
        if (sameRun && (! isRealScript(script) || ! isRealScript(last->script) || script == last->script))
        {
            // An item that opened with neutrals takes the first real script that follows, so a
            // space before an Arabic letter is shaped as Arabic.
            if (! isRealScript(last->script))
                last->script = script;
            ++last->length;
            continue;
        }
        items.push_back({ (int) i, 1, levelOf[i], (size_t) fontOf[i], script });
    }
    return items;
}

// The item in JUCE's own typeface, character by character: for a font no file is known for.
void addUnshaped(ShapedLine& line, const std::u32string& text, const Item& item, const juce::Font& font)
{
    juce::String part;
    for (int k = 0; k < item.length; ++k)
    {
        // Odd levels run right to left, so their characters are taken from the end: an item with
        // start 4 and length 3 is read as 6, 5, 4. The pen can then move rightward for both
        // directions.
        const auto c = text[(size_t) (item.start + (item.level & 1 ? item.length - 1 - k : k))];
        part += (juce::juce_wchar) c;
    }
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions(part, glyphs, offsets);
    auto p = part.getCharPointer();
    // offsets holds one entry more than glyphs, so k + 1 is valid for the last glyph and gives its
    // right edge.
    for (int k = 0; k < glyphs.size(); ++k)
        line.glyphs.push_back({ font, glyphs[k], p.getAndAdvance(), line.width + offsets[k], 0.0f,
                                offsets[k + 1] - offsets[k] });
    if (! offsets.isEmpty())
        line.width += offsets.getLast();
}

void addShaped(ShapedLine& line, const std::u32string& text, const Item& item, const juce::Font& runFont,
               GlyphFace& face, juce::Typeface::Ptr typeface)
{
    // One buffer is reused for all items and never destroyed, so this function must not run on two
    // threads at once. Clearing it also drops the direction and script of the item before.
    static hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    // The whole text as context, so letters at an item's edge join as they should.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), (int) text.size(),
                        (unsigned int) item.start, item.length);
    hb_buffer_set_direction(buffer, item.level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (isRealScript(item.script))
        hb_buffer_set_script(buffer, item.script);
    // Fills in only what is still unset, such as the language, and the script when the item has no
    // real one. The direction set above stays.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.shaper(), buffer, nullptr, 0);

    juce::Font font(typeface);
    font.setHeight(runFont.getHeight());
    font.setHorizontalScale(runFont.getHorizontalScale());
    // From font units to the drawn size: at height 16 with a unit scale of 1/1200, an advance of
    // 600 becomes 8, and a horizontal scale of 0.5 makes it 4. Vertical offsets take no horizontal
    // scale.
    const float ky = runFont.getHeight() * face.unitScale();
    const float kx = ky * runFont.getHorizontalScale();

    unsigned int count = 0;
    const auto* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const auto* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned int g = 0; g < count; ++g)
    {
        const auto advance = (float) positions[g].x_advance * kx;
        // Clusters index the whole text that was handed over, not the item, so item.start is not
        // added.
        const auto cluster = juce::jmin((size_t) infos[g].cluster, text.size() - 1);
        // The offsets displace this glyph alone, while the pen moves by the advance. HarfBuzz
        // returns right-to-left glyphs already in left-to-right drawing order, so no reversal is
        // needed here.
        line.glyphs.push_back({ font, (int) infos[g].codepoint, (juce::juce_wchar) text[cluster],
                                line.width + (float) positions[g].x_offset * kx, -(float) positions[g].y_offset * ky,
                                advance });
        line.width += advance;
    }
}

// chars must be the UTF-32 form of text: fonts are chosen from one and levels and items from the
// other, and their indices have to agree.
ShapedLine shape(const juce::Font& font, const juce::String& text, const std::u32string& chars,
                 ParagraphDirection direction)
{
    ShapedLine line;
    if (chars.empty())
        return line;
    const auto fonts = FontFallback::instance().runs(font, text);
    const auto items = itemsOf(chars, bidiRuns(chars, direction), fonts);

    // Built parallel to items, so an index from visualOrder selects the item directly.
    std::vector<BidiRun> levels;
    for (const auto& item : items)
        levels.push_back({ item.start, item.length, item.level });
    for (const auto index : visualOrder(levels))
    {
        const auto& item = items[(size_t) index];
        const auto& run = fonts[item.fontRun];
        auto typeface = run.file.isEmpty() ? nullptr : GlyphFace::forFile(run.file, run.fileIndex);
        // The cast gives null both when no file is known and when the file could not be loaded;
        // either way JUCE's typeface draws the item.
        if (auto* face = dynamic_cast<GlyphFace*>(typeface.get()))
            addShaped(line, chars, item, run.font, *face, typeface);
        else
            addUnshaped(line, chars, item, run.font);
    }
    return line;
}

// Settles the direction before any cutting. A shortened text, or the dots alone, might otherwise
// be judged differently from the whole.
ParagraphDirection resolved(ParagraphDirection direction, const std::u32string& chars)
{
    if (direction != ParagraphDirection::fromText)
        return direction;
    return isRightToLeftParagraph(chars) ? ParagraphDirection::rightToLeft : ParagraphDirection::leftToRight;
}
}

bool needsShaping(const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (isShaped(p.getAndAdvance()))
            return true;
    return false;
}

ShapedLine shapeLine(const juce::Font& font, const juce::String& text, ParagraphDirection direction)
{
    return shape(font, text, toUtf32(text), direction);
}

ShapedLine shapeLineToFit(const juce::Font& font, const juce::String& text, float maxWidth, bool useEllipses,
                          ParagraphDirection direction)
{
    const auto chars = toUtf32(text);
    // The cut text keeps the whole text's direction, so its dots stand where the text goes on.
    direction = resolved(direction, chars);
    auto line = shape(font, text, chars, direction);
    // As JUCE's own lines: a glyph may end one pixel past the width.
    if (maxWidth < 0.0f || line.width <= maxWidth + 1.0f)
        return line;

    const juce::String dots = useEllipses ? "..." : "";
    // The dots are shaped together with the prefix, so the measured width already includes them.
    const auto cut = [&](int length) {
        const auto part = text.substring(0, length) + dots;
        return shape(font, part, toUtf32(part), direction);
    };
    // The longest prefix that fits, found by halving: widths grow with the prefix but for
    // shaping's small differences at the cut.
    int low = 0, high = (int) chars.size() - 1;
    while (low < high)
    {
        // Rounded up, so the candidate lies above low: with low 3 and high 4, length 4 is tried.
        int middle = (low + high + 1) / 2;
        // chars[middle] would be the first character cut off. While it is a mark, the cut moves
        // back to leave the mark and its letter on the same side.
        while (middle > low && isCombiningMark((juce::juce_wchar) chars[(size_t) middle]))
            --middle;
        if (middle == low)
        {
            high = (low + high + 1) / 2 - 1;
            continue;
        }
        if (cut(middle).width <= maxWidth + 1.0f)
            low = middle;
        else
            high = middle - 1;
    }
    if (low == 0)
    {
        // With no prefix kept, the dots stand alone, and when even they are too wide the line is
        // empty.
        line = cut(0);
        if (line.width > maxWidth + 1.0f)
            line = {};
        return line;
    }
    return cut(low);
}

void addShapedLine(juce::GlyphArrangement& glyphs, const juce::Font& font, const juce::String& text, float maxWidth,
                   bool useEllipses)
{
    // Glyphs are appended as shapeLineToFit placed them, from x = 0 on the baseline y = 0; moving
    // them into an area is left to the caller.
    for (const auto& glyph : shapeLineToFit(font, text, maxWidth, useEllipses).glyphs)
        glyphs.addGlyph(juce::PositionedGlyph(glyph.font, glyph.character, glyph.glyph, glyph.x, glyph.y, glyph.width,
                                              juce::CharacterFunctions::isWhitespace(glyph.character)));
}

namespace
{
// The longest stretches of paragraph from its start that fit width, each ending before a space
// where it can; a word wider than width stands alone on its line.
juce::StringArray wrap(const juce::Font& font, const juce::String& paragraph, float width, ParagraphDirection direction)
{
    juce::StringArray lines;
    auto rest = paragraph;
    while (rest.isNotEmpty())
    {
        int end = rest.length();
        if (shapeLine(font, rest, direction).width > width)
        {
            int fits = -1;
            // Tries ever longer prefixes, each ending before a space, until one is too wide. If
            // "one two" fits but "one two three" does not, the spaces at 3 and 7 leave fits at 7.
            for (int space = rest.indexOfChar(' '); space > 0; space = rest.indexOfChar(space + 1, ' '))
            {
                if (shapeLine(font, rest.substring(0, space), direction).width > width)
                    break;
                fits = space;
            }
            const int firstSpace = rest.indexOfChar(' ');
            end = fits > 0 ? fits : firstSpace > 0 ? firstSpace : rest.length();
        }
        lines.add(rest.substring(0, end));
        // The blanks at the break belong to neither line. Each round takes at least one character,
        // so the loop ends.
        rest = rest.substring(end).trimStart();
    }
    return lines;
}
}

void layOutShaped(juce::TextLayout& layout, const juce::AttributedString& text, float width)
{
    // An empty layout carries the text's justification, which TextLayout keeps to itself.
    juce::AttributedString justificationOnly;
    justificationOnly.setJustification(text.getJustification());
    layout.createLayout(justificationOnly, width);

    const auto justification = text.getJustification();
    const auto& all = text.getText();
    float baseline = 0.0f;
    bool firstLine = true;
    for (int a = 0; a < text.getNumAttributes(); ++a)
    {
        const auto& attribute = text.getAttribute(a);
        const auto& font = attribute.font;
        const auto paragraphs = juce::StringArray::fromLines(
            all.substring(attribute.range.getStart(), attribute.range.getEnd()));
        for (int p = 0; p < paragraphs.size(); ++p)
        {
            if (p > 0 || ! firstLine)
                baseline += font.getDescent();
            const auto paragraph = paragraphs[p];
            // Decided once per paragraph and passed on to every line, so a wrapped line that
            // begins with a word of the other direction keeps the paragraph's order.
            const auto direction = isRightToLeftParagraph(toUtf32(paragraph)) ? ParagraphDirection::rightToLeft
                                                                              : ParagraphDirection::leftToRight;
            auto lines = wrap(font, paragraph, width, direction);
            // An empty paragraph still needs one pass below to move the baseline down by a line.
            if (lines.isEmpty())
                lines.add({});
            for (int l = 0; l < lines.size(); ++l)
            {
                if (l > 0)
                    baseline += font.getDescent();
                // Within one font, lines stand ascent plus descent apart: with 12 and 4 the
                // baselines fall at 12, 28 and 44.
                baseline += font.getAscent();
                firstLine = false;
                const auto shaped = shapeLine(font, lines[l], direction);
                float x = 0.0f;
                if (justification.testFlags(juce::Justification::horizontallyCentred))
                    x = (width - shaped.width) / 2.0f;
                else if (justification.testFlags(juce::Justification::right))
                    x = width - shaped.width;
                auto line = std::make_unique<juce::TextLayout::Line>(juce::Range<int>(), juce::Point<float>(x, baseline),
                                                                     font.getAscent(), font.getDescent(), 0.0f, 1);
                juce::TextLayout::Run* run = nullptr;
                for (const auto& glyph : shaped.glyphs)
                {
                    // Glyph numbers mean something only in their own typeface, so a run holds one
                    // font and a change of font opens the next. The line owns its runs.
                    if (run == nullptr || ! (run->font == glyph.font))
                    {
                        run = new juce::TextLayout::Run();
                        run->font = glyph.font;
                        run->colour = attribute.colour;
                        line->runs.add(run);
                    }
                    run->glyphs.add({ glyph.glyph, { glyph.x, glyph.y }, glyph.width });
                }
                // A blank line has no runs and is not added, but the baseline has already moved
                // past it.
                if (! line->runs.isEmpty())
                    layout.addLine(std::move(line));
            }
        }
    }
    layout.recalculateSize();
}
