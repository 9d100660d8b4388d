#include "support/AppProcess.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "player/MainWindow.h"
#include "views/SongList.h"
#include "text/FontFallback.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
using R = juce::Rectangle<int>;

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

// Dark pixels: the text, whatever the row's light background.
struct Ink
{
    int width = 0, height = 0;
    std::vector<bool> dark;
    R bounds;

    explicit Ink(const juce::Image& image, R area)
        : width(area.getWidth()), height(area.getHeight()), dark((size_t) (width * height))
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (image.getPixelAt(area.getX() + x, area.getY() + y).getBrightness() < 0.5f)
                {
                    dark[(size_t) (y * width + x)] = true;
                    bounds = bounds.isEmpty() ? R(x, y, 1, 1) : bounds.getUnion(R(x, y, 1, 1));
                }
    }
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && dark[(size_t) (y * width + x)]; }
    int count() const { return (int) std::count(dark.begin(), dark.end(), true); }
};

// The share of either drawing's ink with no ink of the other within a pixel, the two laid one
// on the other by their ink's top left corners.
float mismatch(const Ink& a, const Ink& b)
{
    if (a.count() == 0 || b.count() == 0)
        return 1.0f;
    const auto shift = b.bounds.getPosition() - a.bounds.getPosition();
    const auto missing = [](const Ink& from, const Ink& in, juce::Point<int> by) {
        int lost = 0;
        for (int y = 0; y < from.height; ++y)
            for (int x = 0; x < from.width; ++x)
                if (from.at(x, y))
                {
                    bool near = false;
                    for (int dy = -1; dy <= 1 && ! near; ++dy)
                        for (int dx = -1; dx <= 1 && ! near; ++dx)
                            near = in.at(x + by.x + dx, y + by.y + dy);
                    lost += near ? 0 : 1;
                }
        return lost;
    };
    return (float) (missing(a, b, shift) + missing(b, a, -shift)) / (float) (a.count() + b.count());
}

// The text as HarfBuzz's own renderer draws it in the font the player chose for it, at the
// same em: black on white.
juce::Image reference(const vmtest::TempDir& temp, const juce::Font& font, const juce::String& text,
                      const juce::String& direction = "")
{
    const auto runs = FontFallback::instance().runs(font, text);
    if (runs.empty() || runs.front().file.isEmpty())
        return {};
    const auto& run = runs.front();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float em = 0.0f;
    if (FT_Init_FreeType(&library) == 0)
    {
        if (FT_New_Face(library, run.file.toRawUTF8(), run.fileIndex, &face) == 0)
        {
            // JUCE's height spans the ascender to the descender.
            em = run.font.getHeight() * (float) face->units_per_EM / (float) (face->ascender - face->descender);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
    }
    const auto out = temp.file("reference-" + juce::String(juce::Random::getSystemRandom().nextInt()) + ".png");
    if (em <= 0.0f
        || vmtest::runCommand({ "hb-view", "--font-file=" + run.file, "--face-index=" + juce::String(run.fileIndex),
                                "--font-size=" + juce::String(em, 3), "--margin=4",
                                "--direction=" + (direction.isEmpty() ? juce::String("auto") : direction), "-O", "png",
                                "-o", out.getFullPathName(), text })
               != 0)
        return {};
    return juce::ImageFileFormat::loadFrom(out);
}

void keepShot(const juce::Image& image, const juce::String& name)
{
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && image.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile(name), image);
}
}

// Arabic, Hebrew and Devanagari titles in the real window, each drawn as a reference shaper
// draws it (joined, in order, its clusters formed), and a mixed title keeps its Latin word
// on the left of the Arabic one. A drawing letter by letter (the look before shaping) lies
// far from the reference, which the test checks too, so a match means something.
TEST(ShapedTextOnScreen, RightToLeftAndIndicTitlesLookAsAReferenceShaperDrawsThem)
{
    const auto arabic = utf8("\xD9\x81\xD9\x8A\xD8\xB1\xD9\x88\xD8\xB2 \xD9\x88\xD8\xA7\xD9\x84\xD9\x84\xD9\x8A\xD9\x84");
    const auto hebrew = utf8("\xD7\xA9\xD7\x99\xD7\xA8 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99");
    const auto devanagari = utf8("\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
                                 "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE");
    const auto arabicWord = utf8("\xD8\xA3\xD8\xBA\xD9\x86\xD9\x8A\xD8\xA9");
    const auto mixed = arabicWord + " Live";
    // On the white rows only.
    const juce::StringArray titles { arabic, "a", hebrew, "b", devanagari, "c", mixed };

    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    juce::XmlElement settings("Vellomarch");
    for (int i = 0; i < titles.size(); ++i)
    {
        const auto file = temp.file(juce::String(i + 1) + " - " + titles[i] + ".wav");
        ASSERT_TRUE(vmtest::writeAudioFile(file, vmtest::AudioKind::wav, 1000, 1, 1000));
        settings.createNewChildElement("Sandbox")->setAttribute("path", file.getFullPathName());
    }
    ASSERT_TRUE(settings.writeTo(vmtest::testHome().getChildFile(".Vellomarch")));

    // Where the title cells are, from the same window laid out here.
    std::vector<R> cells;
    {
        MainWindow player({});
        player.setSize(800, 600);
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        ASSERT_EQ(player.getNumSongs(), titles.size());
        auto* table = player.songList->table;
        for (int row = 0; row < titles.size(); ++row)
            cells.push_back(player.getLocalArea(table, table->getCellPosition(2, row, true)));
    }
    const juce::Font cellFont(14.0f);  // the table's cells draw in the default font

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForFirstWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
    ASSERT_TRUE(app.waitUntilDrawn(window));
    juce::Image shot;
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        if (! shot.isValid())
            return false;
        const auto ink = Ink(shot, cells[6]).count();
        return ink > 30 && ink < cells[6].getWidth() * cells[6].getHeight() / 4;
    }, 30000));
    keepShot(shot, "shaped-window.png");

    const struct { const char* script; int row; juce::String text; } scripts[] = {
        { "Arabic", 0, arabic }, { "Hebrew", 2, hebrew }, { "Devanagari", 4, devanagari },
    };
    for (const auto& s : scripts)
    {
        const Ink drawn(shot, cells[(size_t) s.row]);
        const auto shaped = reference(temp, cellFont, s.text);
        ASSERT_TRUE(shaped.isValid()) << s.script;
        keepShot(shaped, juce::String("shaped-reference-") + s.script + ".png");
        EXPECT_LT(mismatch(drawn, Ink(shaped, shaped.getBounds())), 0.05f) << s.script;
        EXPECT_NEAR(drawn.bounds.getWidth(), Ink(shaped, shaped.getBounds()).bounds.getWidth(), 2) << s.script;

        // Letter by letter from left to right in logical order, as before: far from it (for
        // Devanagari, where HarfBuzz still moves the vowel sign, the conjunct's broken form).
        juce::String isolated;
        for (auto p = s.text.getCharPointer(); ! p.isEmpty();)
            isolated += juce::String::charToString(p.getAndAdvance()) + juce::String::charToString(0x200C);
        const auto unshaped = reference(temp, cellFont, isolated, "ltr");
        ASSERT_TRUE(unshaped.isValid());
        EXPECT_GT(mismatch(drawn, Ink(unshaped, unshaped.getBounds())), 0.08f) << s.script;
    }

    // The mixed title: "Live" on the left, the Arabic word on the right, each as drawn alone.
    const Ink drawn(shot, cells[6]);
    const auto live = reference(temp, cellFont, "Live"), word = reference(temp, cellFont, arabicWord);
    ASSERT_TRUE(live.isValid() && word.isValid());
    const Ink liveInk(live, live.getBounds()), wordInk(word, word.getBounds());
    const auto left = R(drawn.bounds.getX(), 0, liveInk.bounds.getWidth() + 1, drawn.height);
    const auto right = R(drawn.bounds.getRight() - wordInk.bounds.getWidth() - 1, 0, wordInk.bounds.getWidth() + 1,
                         drawn.height);
    const auto cell = shot.getClippedImage(cells[6]);
    EXPECT_LT(mismatch(Ink(cell, left), liveInk), 0.05f);
    EXPECT_LT(mismatch(Ink(cell, right), wordInk), 0.05f);

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0);
}
