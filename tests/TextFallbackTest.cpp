/*
 * Checks that text the current typeface lacks is drawn with glyphs from other installed fonts,
 * while text it has keeps the pixels JUCE gives it. The tests work outwards from the lookup: which
 * characters find a fallback family, how a string splits into runs, what the drawing functions
 * paint, and how whole components look. Drawing is judged by painting the same text into memory
 * images with and without fallbacks, then comparing pixels or counting dark ones. The results
 * depend on the installed fonts, so a missing script font makes tests fail.
 */
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "text/FontFallback.h"
#include "text/TextDrawing.h"
#include "text/TextLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

const char* const japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C";                 // 日本の歌
const char* const thai = "\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88"; // เพลงที่
const char* const hebrew = "\xD7\xA9\xD7\x99\xD7\xA8";                                          // שיר
// The literal is split before "code" because a hex escape takes in every hex digit that follows:
// joined up, \xAF would swallow the c and no longer name one byte.
const char* const latin1 = "\xC3\x9Cn\xC3\xAF" "code Caf\xC3\xA9 \xC2\xAB\xC3\x98\xC2\xBB";     // Ünïcode Café «Ø»

// The text with every character font's typeface lacks replaced by one that no installed
// font has: what the text looked like before fallbacks, box for box.
juce::String asBoxes(const juce::Font& font, const juce::String& text)
{
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Coverage is asked one character at a time, so in mixed text only the lacking ones turn
        // into boxes: "Live " before the Japanese stays and four boxes follow. The number of
        // characters does not change.
        result += FontFallback::instance().covers(font, juce::String::charToString(c)) ? c : (juce::juce_wchar) 0x10FFFD;
    }
    return result;
}

juce::Image render(int width, int height, const std::function<void(juce::Graphics&)>& paint)
{
    // Starts from white with black as the current colour, so two renders differ only by what paint
    // draws, and dark pixels can be counted as ink. The callback has to set its own font.
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    paint(g);
    return image;
}

int inkPixels(const juce::Image& image)
{
    // Antialiased edge pixels paler than mid grey do not count, so thin strokes may score less
    // than the area they touch.
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
    return count;
}

//==== Fallback lookup ===========================================================

// Needs the test fonts of scripts/install-deps.sh --test (a CJK and a Thai font).
TEST(FontFallback, MissingScriptsFindAFontAndCoveredOnesDoNot)
{
    // The two flags are separate answers: a character the own typeface has must report no
    // fallback, and one that no font has must report neither. 0x10FFFD, which asBoxes relies on,
    // is checked here as such a character.
    const struct { const char* what; juce::juce_wchar c; bool ownHasIt; bool fallbackHasIt; } cases[] = {
        { "kanji", 0x65E5, false, true },  { "hiragana", 0x306E, false, true }, { "hanzi", 0x6B4C, false, true },
        { "thai", 0x0E1E, false, true },   { "thai mark", 0x0E48, false, true },
        { "latin-1", 0x00E9, true, false }, { "hebrew", 0x05E9, true, false },  { "ascii", 'A', true, false },
        { "plane 16 private use", 0x10FFFD, false, false }, { "unassigned", 0x0378, false, false },
    };
    for (const auto& font : { juce::Font(14.0f), juce::Font(15.0f, juce::Font::bold) })
        for (const auto& c : cases)
        {
            const auto text = juce::String::charToString(c.c);
            EXPECT_EQ(FontFallback::instance().covers(font, text), c.ownHasIt) << c.what;
            EXPECT_EQ(FontFallback::instance().fallbackFamilyFor(font, c.c).isNotEmpty(), c.fallbackHasIt) << c.what;
        }
}

TEST(FontFallback, RunsCarryTheFallbackFonts)
{
    const juce::Font font(17.0f, juce::Font::bold);
    const auto runs = FontFallback::instance().runs(font, utf8("Live ") + utf8(japanese) + utf8(" ") + utf8(thai));
    // Three runs and not four: the space before the Thai joins the Japanese run, giving lengths 5,
    // 5 and 7. This has to be an ASSERT because the lines below index the runs.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "Live ");
    EXPECT_TRUE(runs[0].font == font);
    EXPECT_EQ(runs[1].text, utf8(japanese) + " ");
    EXPECT_EQ(runs[2].text, utf8(thai));
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_FALSE(runs[i].font == font) << i;
    EXPECT_NE(runs[1].font.getTypefaceName(), runs[2].font.getTypefaceName());
}

// The ink's top to bottom.
int inkHeight(const juce::Image& image)
{
    // Both stay -1 until the first dark pixel. Rows are scanned downwards, so top keeps the first
    // inked row and bottom ends at the last: rows 12 to 20 give 20 - 12 + 1 = 9, and a blank image
    // gives 0.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() < 0.5f)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Fallback letters come out as large as the own typeface's letters of the same kind, even
// from faces with much taller line metrics (Loma, the Thai test font).
TEST(FontFallback, FallbackLettersMatchTheOwnTypefacesSize)
{
    const struct { const char* what; const char* fallback; const char* own; } cases[] = {
        { "Thai pho phan beside x", "\xE0\xB8\x9E", "x" },
        { "Thai no nu beside n", "\xE0\xB8\x99", "n" },
        { "kanji beside H", "\xE6\x97\xA5", "H" },
    };
    // A large size keeps whole-pixel rounding small next to the tolerance: one pixel on a 20 pixel
    // letter is 5 percent.
    const juce::Font font(40.0f);
    for (const auto& c : cases)
    {
        // The own letter goes through the same function as the fallback one, so both share the
        // area and centring.
        const auto draw = [&](const char* text) {
            return inkHeight(render(100, 60, [&](juce::Graphics& g) {
                g.setFont(font);
                drawTextWithFallback(g, utf8(text), { 0, 0, 100, 60 }, juce::Justification::centred, false);
            }));
        };
        const int fallbackHeight = draw(c.fallback), ownHeight = draw(c.own);
        // Stops before the division when the own letter drew little or nothing. With an own height
        // of 20, a fallback letter of 15 to 25 pixels passes.
        ASSERT_GT(ownHeight, 10) << c.what;
        EXPECT_NEAR((double) fallbackHeight / ownHeight, 1.0, 0.25) << c.what << ": " << fallbackHeight << " vs " << ownHeight;
    }
}

//==== Drawing ===================================================================

struct DrawCall
{
    const char* name;
    // Both functions of an entry must use the same justification and the same ellipsis or line
    // setting, or the pixel comparisons would report differences that have nothing to do with
    // fonts.
    std::function<void(juce::Graphics&, const juce::String&, juce::Rectangle<int>)> plain, withFallback;
};

const DrawCall drawCalls[] = {
    { "drawText",
      [](auto& g, auto& t, auto r) { g.drawText(t, r, juce::Justification::centredLeft, true); },
      [](auto& g, auto& t, auto r) { drawTextWithFallback(g, t, r, juce::Justification::centredLeft, true); } },
    { "drawText centred, no ellipsis",
      [](auto& g, auto& t, auto r) { g.drawText(t, r, juce::Justification::centred, false); },
      [](auto& g, auto& t, auto r) { drawTextWithFallback(g, t, r, juce::Justification::centred, false); } },
    { "drawFittedText",
      [](auto& g, auto& t, auto r) { g.drawFittedText(t, r, juce::Justification::centredLeft, 1); },
      [](auto& g, auto& t, auto r) { drawFittedTextWithFallback(g, t, r, juce::Justification::centredLeft, 1); } },
};

// Text the default typeface has (or that no font has) takes the plain JUCE path: the same
// pixels, cut or not.
TEST(TextDrawing, TextTheFontHasDrawsExactlyAsJuceDrawsIt)
{
    // Mixes text that fits, text too long for the 156 pixel area, and the empty string. The last
    // entry puts a character no font has before a plain x: a missing glyph that no fallback can
    // supply must not change the drawing.
    const juce::String texts[] = {
        "", "Song 1", utf8(latin1), "A title far too long for the narrow cell it is drawn in",
        utf8(latin1) + utf8(latin1) + utf8(latin1), juce::String::charToString(0x10FFFD) + "x",
    };
    for (const auto& call : drawCalls)
        for (const auto& font : { juce::Font(14.0f), juce::Font(15.0f, juce::Font::bold) })
            for (const auto& text : texts)
            {
                const auto paint = [&](auto& draw) {
                    return render(160, 22, [&](juce::Graphics& g) { g.setFont(font); draw(g, text, { 2, 0, 156, 22 }); });
                };
                EXPECT_TRUE(vmtest::samePixels(paint(call.plain), paint(call.withFallback))) << call.name << ": " << text;
            }
}

// Each script draws glyphs where JUCE alone draws its missing-glyph boxes.
TEST(TextDrawing, EveryScriptDrawsGlyphsInsteadOfBoxes)
{
    const juce::String texts[] = { utf8(japanese), utf8(thai), "Live " + utf8(japanese), utf8(latin1) + utf8(thai) };
    const juce::Font font(14.0f);
    for (const auto& call : drawCalls)
        for (const auto& text : texts)
        {
            const auto boxes = asBoxes(font, text);
            const auto paint = [&](auto& draw, const juce::String& t) {
                return render(300, 22, [&](juce::Graphics& g) { g.setFont(font); draw(g, t, { 2, 0, 296, 22 }); });
            };
            const auto before = paint(call.plain, text);
            // Proves the premise before the result is judged: plain JUCE gives the same pixels for
            // the script as for characters no font has. If the own typeface had the script, the
            // difference expected below would mean nothing.
            ASSERT_TRUE(vmtest::samePixels(before, paint(call.plain, boxes))) << "JUCE alone draws boxes for " << text;
            const auto after = paint(call.withFallback, text);
            EXPECT_FALSE(vmtest::samePixels(after, before)) << call.name << ": " << text;
            // A blank image would also differ from the boxes, so a minimum of dark pixels is
            // required as well.
            EXPECT_GT(inkPixels(after), 20) << call.name << ": " << text;
        }
}

TEST(TextDrawing, CutMixedTextEndsInDotsInsideTheWidth)
{
    const juce::Font font(14.0f);
    // 5 + 4 + 4 + 7 + 4 = 24 characters, too many for either width below, so each case has to
    // leave some out.
    const auto text = "Live " + utf8(japanese) + utf8(japanese) + utf8(thai) + utf8(japanese);
    const struct { float width; bool ellipsis; } cases[] = { { 60.0f, true }, { 60.0f, false }, { 120.0f, true } };
    for (const auto& c : cases)
    {
        juce::GlyphArrangement glyphs;
        addLineWithFallback(glyphs, font, text, c.width, c.ellipsis);
        const int n = glyphs.getNumGlyphs();
        // Also makes the index n - 3 used for the dots valid.
        ASSERT_GT(n, 3);
        EXPECT_LT(n, text.length());
        EXPECT_LE(glyphs.getGlyph(n - 1).getRight(), c.width + 1.0f);
        // Checked in both directions: with the ellipsis the last three glyphs must be dots,
        // without it they must not all be.
        const bool dots = glyphs.getGlyph(n - 1).getCharacter() == '.' && glyphs.getGlyph(n - 2).getCharacter() == '.'
                          && glyphs.getGlyph(n - 3).getCharacter() == '.';
        EXPECT_EQ(dots, c.ellipsis) << c.width;
    }

    // A width that holds the whole text cuts nothing.
    const float whole = (float) textWidthWithFallback(font, text);
    juce::GlyphArrangement glyphs;
    addLineWithFallback(glyphs, font, text, whole, true);
    EXPECT_EQ(glyphs.getNumGlyphs(), text.length());
}

// A column sized to its widest text shows every text whole, whichever typefaces it takes.
TEST(TextDrawing, AutoSizedColumnsFitMixedTypefaces)
{
    Playlist playlist;
    SongList list(nullptr, playlist);
    const juce::String titles[] = { "Short", utf8(japanese) + utf8(japanese) + utf8(japanese), "Live " + utf8(thai) + utf8(thai) };
    for (const auto& title : titles)
        playlist.append({ "/" + title + ".wav", { title, "...", "", "1", 60 } });

    // The column is expected to be 8 pixels wider than its widest title; taking them off leaves
    // the width for the text itself.
    const int width = list.getColumnAutoSizeWidth(2) - 8;
    const juce::Font font(12.0f);
    int widest = 0;
    for (const auto& title : titles)
    {
        juce::GlyphArrangement glyphs;
        addLineWithFallback(glyphs, font, title, (float) width, true);
        EXPECT_EQ(glyphs.getNumGlyphs(), title.length()) << title;
        // The range 0, -1 takes in all glyphs and true counts white space, so the right edge is
        // the full width of the line.
        widest = juce::jmax(widest, juce::roundToInt(glyphs.getBoundingBox(0, -1, true).getRight()));
    }
    // Equality catches a column that is too wide as well as one that cuts its text.
    EXPECT_EQ(widest, width);
    EXPECT_EQ(textWidthWithFallback(font, "Short"), font.getStringWidth("Short"));
}

//==== The look and feel =========================================================

struct Widget
{
    const char* name;
    // Returns a new component that already has its size, because snapshot takes its area from the
    // component's bounds.
    std::function<std::unique_ptr<juce::Component>(const juce::String&)> make;
};

const Widget widgets[] = {
    { "title label", [](const juce::String& text) {
          auto label = std::make_unique<juce::Label>("title", text);
          label->setFont(juce::Font(15.0f, juce::Font::bold));
          // A colour set on the label itself takes precedence over the look and feel's, so the
          // text is black in both snapshots.
          label->setColour(juce::Label::textColourId, juce::Colours::black);
          label->setSize(300, 24);
          return std::unique_ptr<juce::Component>(std::move(label));
      } },
    { "button", [](const juce::String& text) {
          auto button = std::make_unique<juce::TextButton>(text);
          button->setSize(120, 40);
          return std::unique_ptr<juce::Component>(std::move(button));
      } },
    { "table header", [](const juce::String& text) {
          auto header = std::make_unique<juce::TableHeaderComponent>();
          header->addColumn(text, 1, 200);
          header->setSize(200, 28);
          return std::unique_ptr<juce::Component>(std::move(header));
      } },
};

juce::Image snapshot(juce::Component& c, juce::LookAndFeel& lf)
{
    c.setLookAndFeel(&lf);
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    // The component does not own the look and feel, so it must not keep pointing to it after the
    // snapshot. Detaching also leaves the component ready to be drawn with another one.
    c.setLookAndFeel(nullptr);
    return image;
}

std::unique_ptr<juce::AlertWindow> makeAlert(juce::LookAndFeel& lf, const juce::String& message)
{
    // The raw pointer from createAlertWindow belongs to the caller, so it goes straight into a
    // unique_ptr.
    return std::unique_ptr<juce::AlertWindow>(lf.createAlertWindow("Song Error", message, "OK", {}, {},
                                                                   juce::MessageBoxIconType::WarningIcon, 1, nullptr));
}

TEST(TextLookAndFeel, LatinLooksAsBeforeAndOtherScriptsDrawTheirGlyphs)
{
    juce::LookAndFeel_V4 plain;
    TextLookAndFeel withFallback;
    const struct { juce::String text; bool changes; } cases[] = {
        { "<No Song>", false }, { utf8(latin1), false }, { utf8(hebrew), true },
        { utf8(japanese), true }, { utf8(thai), true }, { "Live " + utf8(japanese), true },
    };
    for (const auto& widget : widgets)
        for (const auto& c : cases)
        {
            // One component is drawn twice, so text and size are the same in both images and only
            // the look and feel differs.
            auto component = widget.make(c.text);
            const auto before = snapshot(*component, plain);
            const auto after = snapshot(*component, withFallback);
            EXPECT_EQ(! vmtest::samePixels(before, after), c.changes) << widget.name << ": " << c.text;
        }

    for (const auto& c : cases)
    {
        const auto message = "Could not load this file type:/music/" + c.text + ".xyz";
        // Alerts need a window for each look and feel, since the look and feel itself creates the
        // window and so can affect its layout.
        auto before = makeAlert(plain, message);
        auto after = makeAlert(withFallback, message);
        // With equal bounds, a pixel difference comes from the drawing and not from a window of
        // another size.
        ASSERT_EQ(before->getBounds(), after->getBounds());
        EXPECT_EQ(! vmtest::samePixels(snapshot(*before, plain), snapshot(*after, withFallback)), c.changes) << "alert: " << c.text;
    }
}
}
