#include "support/AppProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using vmtest::AudioKind;

const juce::Colour oddRow(240, 240, 240);

bool near(juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Rows of the song table (x inside the "Title" column) painted with the odd-row grey.
int greyTableRows(const juce::Image& shot)
{
    int rows = 0;
    bool inRow = false;
    for (int y = 100; y < 590; ++y)
    {
        const bool grey = near(shot.getPixelAt(400, y), oddRow, 1);
        if (grey && ! inRow)
            ++rows;
        inRow = grey;
    }
    return rows;
}

// Whether the folder list's row (22 pixels high, below a 1-pixel outline) has the selection gradient.
bool folderRowSelected(const juce::Image& shot, int row)
{
    const auto c = shot.getPixelAt(150, 72 + 1 + row * 22 + 11);
    return c.getBlue() > c.getRed() + 60;
}

struct Stored { juce::StringArray sandbox, folders; };

Stored readSettings()
{
    Stored result;
    if (auto root = juce::parseXML(vmtest::testHome().getChildFile(".Vellomarch")))
        for (auto* child : root->getChildIterator())
            (child->getTagName() == "Sandbox" ? result.sandbox : result.folders).add(child->getStringAttribute("path"));
    return result;
}

// A user's second run: the Sandbox and folders come back from the settings file, picking a
// folder shows its songs, and closing writes the same lists again.
TEST(LibraryEndToEnd, StoredSourcesComeBackAndAFolderCanBePicked)
{
    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    auto makeSongs = [&](const juce::String& folder, int count) {
        temp.file(folder).createDirectory();
        juce::StringArray paths;
        for (int i = 1; i <= count; ++i)
        {
            const auto file = temp.file(folder + "/0" + juce::String(i) + " - Song " + juce::String(i) + ".wav");
            EXPECT_TRUE(vmtest::writeAudioFile(file, AudioKind::wav, 22050.0, 2, 22050 * (i + 1)));
            paths.add(file.getFullPathName());
        }
        return paths;
    };
    const auto sandbox = makeSongs("mine", 2);
    makeSongs("Jazz", 4);
    makeSongs("Rock", 3);
    const juce::StringArray folders(temp.path("Jazz"), temp.path("Rock"));

    juce::XmlElement root("Vellomarch");
    for (auto& p : sandbox)
        root.createNewChildElement("Sandbox")->setAttribute("path", p);
    for (auto& p : folders)
        root.createNewChildElement("Folder")->setAttribute("path", p);
    ASSERT_TRUE(root.writeTo(vmtest::testHome().getChildFile(".Vellomarch")));

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow("^Vellomarch$", 60000);
    ASSERT_TRUE(window.isNotEmpty());

    // Two Sandbox songs: row 1 of the table is grey; the Sandbox row is selected, and the
    // list has two folder rows under it.
    juce::Image shot;
    const bool shown = vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && greyTableRows(shot) == 1 && folderRowSelected(shot, 0);
    }, 60000);
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && shot.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile("library-sandbox.png"), shot);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(folderRowSelected(shot, 1));
    EXPECT_TRUE(near(shot.getPixelAt(150, 72 + 1 + 22 + 11), oddRow, 1)) << "folder row 1 is the odd grey";

    // Click the first folder: its four songs show (rows 1 and 3 are grey).
    ASSERT_TRUE(app.click(window, 60, 72 + 1 + 22 + 11));
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && folderRowSelected(shot, 1);
    }, 60000));
    EXPECT_FALSE(folderRowSelected(shot, 0));
    EXPECT_TRUE(vmtest::pumpUntil([&] { return greyTableRows(shot = app.windowShot(window)) == 2; }, 10000));
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && shot.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile("library-folder.png"), shot);

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, 0);

    const auto saved = readSettings();
    EXPECT_EQ(saved.sandbox, sandbox);
    EXPECT_EQ(saved.folders, folders);
}
}
