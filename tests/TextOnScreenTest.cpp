#include "support/AppProcess.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/MainWindow.h"
#include "text/FontFallback.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

// Each character replaced by one no installed font has: how JUCE alone draws a text whose
// typeface lacks every character, box for box.
juce::String boxes(const juce::String& text)
{
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += p.getAndAdvance() == ' ' ? (juce::juce_wchar) ' ' : (juce::juce_wchar) 0x10FFFD;
    return result;
}

juce::Image crop(const juce::Image& image, R area) { return image.getClippedImage(area).createCopy(); }

// Pixels that differ outside the excluded areas, with the first one described.
int differingPixels(const juce::Image& a, const juce::Image& b, const std::vector<R>& excluded, juce::String& first)
{
    if (a.getBounds() != b.getBounds())
    {
        first = "sizes differ";
        return -1;
    }
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            if (std::any_of(excluded.begin(), excluded.end(), [&](R r) { return r.contains(x, y); }))
                continue;
            const auto pa = a.getPixelAt(x, y).withAlpha(1.0f), pb = b.getPixelAt(x, y).withAlpha(1.0f);
            if (pa != pb && count++ == 0)
                first = juce::String(x) + "," + juce::String(y) + ": " + pa.toDisplayString(false) + " vs "
                        + pb.toDisplayString(false);
        }
    return count;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    juce::String ignored;
    return differingPixels(a, b, {}, ignored) == 0;
}

int inkPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getBrightness() < 0.5f ? 1 : 0;
    return count;
}

void keepShot(const juce::Image& image, const char* name)
{
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && image.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile(name), image);
}

// The real player with songs titled in Japanese, Hebrew, Thai and Latin-1, and beside each
// script a title of as many characters no font has. Titles sit on the white rows only (the
// ones between are grey), so a script and its boxes are compared on the same background.
// The reference is the same player drawn in this process by JUCE alone, without fallbacks:
// the look before them.
TEST(TextOnScreen, EveryScriptDrawsItsGlyphsAndLatinLooksAsBefore)
{
    const auto japanese = utf8("\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C");
    const auto hebrew = utf8("\xD7\xA9\xD7\x99\xD7\xA8 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99");
    const auto thai = utf8("\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88");
    const auto latin1 = utf8("\xC3\x9Cn\xC3\xAF" "code Caf\xC3\xA9 \xC2\xAB\xC3\x98\xC2\xBB");
    const juce::StringArray titles { japanese, "a", boxes(japanese), "b", hebrew, "c", boxes(hebrew), "d",
                                     thai, "e", boxes(thai), "f", latin1 };
    enum { japaneseRow = 0, japaneseBoxRow = 2, hebrewRow = 4, hebrewBoxRow = 6, thaiRow = 8, thaiBoxRow = 10 };

    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    juce::XmlElement settings("Vellomarch");
    for (int i = 0; i < titles.size(); ++i)
    {
        const auto file = temp.file(juce::String(i + 1) + " - " + titles[i] + ".wav");
        // The first plays while the title label is looked at: an hour, which the null output
        // gets through faster than real time but not within the test.
        ASSERT_TRUE(vmtest::writeAudioFile(file, vmtest::AudioKind::wav, 1000, 1, i == 0 ? 1000 * 3600 : 1000));
        settings.createNewChildElement("Sandbox")->setAttribute("path", file.getFullPathName());
    }
    // Folders in the list: Japanese on row 1 and its boxes on row 3, both grey.
    const juce::StringArray folders { japanese, "g", boxes(japanese) };
    for (const auto& name : folders)
    {
        ASSERT_TRUE(temp.file(name).createDirectory());
        settings.createNewChildElement("Folder")->setAttribute("path", temp.path(name));
    }
    const auto folderRow = [](int row) { return R(9, 72 + 1 + row * 22, 148, 22); };
    ASSERT_TRUE(settings.writeTo(vmtest::testHome().getChildFile(".Vellomarch")));

    juce::Image reference, referencePlaying;
    std::vector<R> titleCells;
    const R cover(736, 8, 56, 56), titleLabel(136, 10, 580, 24);
    {
        FontFallback::instance().setEnabled(false);
        MainWindow player({});
        player.setSize(800, 600);
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        ASSERT_EQ(player.getNumSongs(), titles.size());
        reference = player.createComponentSnapshot(player.getLocalBounds(), true, 1.0f);
        auto* table = player.songList->table;
        for (int row = 0; row < titles.size(); ++row)
            titleCells.push_back(player.getLocalArea(table, table->getCellPosition(2, row, true)));
        // What the title label showed before fallbacks while the first song plays.
        player.songList->selectSong(japaneseRow);
        player.songTitleLabel->setText(player.songList->getSelectedArtist() + ": " + player.songList->getSelectedTitle(),
                                       juce::dontSendNotification);
        referencePlaying = player.createComponentSnapshot(player.getLocalBounds(), true, 1.0f);
        FontFallback::instance().setEnabled(true);
    }
    keepShot(reference, "text-reference.png");

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForFirstWindow();
    ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();

    // Everything but the cover and the Japanese, Hebrew and Thai texts is pixel for pixel
    // JUCE's own drawing: header, Latin-1 and box titles, the other folders, labels, buttons. The
    // window has the keyboard focus, on the song table, whose ring the reference (in no window)
    // lacks.
    const std::vector<R> changed { cover, titleCells[japaneseRow], titleCells[hebrewRow], titleCells[thaiRow], folderRow(1),
                                   R(166, 100, 628, 2), R(166, 593, 628, 2), R(166, 100, 2, 495), R(792, 100, 2, 495) };
    juce::Image shot;
    juce::String first;
    int differing = -1;
    vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        differing = shot.isValid() ? differingPixels(shot, reference, changed, first) : -1;
        return differing == 0;
    }, 30000);
    keepShot(shot, "text-window.png");
    ASSERT_EQ(differing, 0) << "first difference at " << first;

    const struct { const char* script; int row, boxRow; bool changedFromBefore; } scripts[] = {
        { "Japanese", japaneseRow, japaneseBoxRow, true },
        { "Hebrew", hebrewRow, hebrewBoxRow, true },
        { "Thai", thaiRow, thaiBoxRow, true },
    };
    for (const auto& s : scripts)
    {
        const auto cell = crop(shot, titleCells[(size_t) s.row]);
        EXPECT_FALSE(samePixels(cell, crop(shot, titleCells[(size_t) s.boxRow]))) << s.script << " draws boxes";
        EXPECT_GT(inkPixels(cell), 30) << s.script;
        EXPECT_EQ(! samePixels(cell, crop(reference, titleCells[(size_t) s.row])), s.changedFromBefore) << s.script;
    }

    const auto folder = crop(shot, folderRow(1));
    EXPECT_FALSE(samePixels(folder, crop(shot, folderRow(3)))) << "the Japanese folder draws boxes";
    EXPECT_FALSE(samePixels(folder, crop(reference, folderRow(1))));
    EXPECT_GT(inkPixels(folder), 30);

    // The title label while the Japanese song plays.
    const auto titleCell = titleCells[japaneseRow];
    ASSERT_TRUE(app.click(window, titleCell.getCentreX(), titleCell.getCentreY()));
    ASSERT_TRUE(app.click(window, 33, 33));  // Play
    juce::Image label;
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        label = crop(app.windowShot(window), titleLabel);
        return label.isValid() && ! samePixels(label, crop(reference, titleLabel));
    }, 30000)) << "the title label still shows <No Song>";
    keepShot(label, "text-title-label.png");
    EXPECT_FALSE(samePixels(label, crop(referencePlaying, titleLabel))) << "the title label draws boxes";

    ASSERT_TRUE(app.click(window, 96, 33));  // Stop
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0);
}
}
