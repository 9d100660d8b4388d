#include "support/AppProcess.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

// The lists as the player writes them: a "Vellomarch" root holding "Sandbox" and "Folder"
// elements with a "path" each, spelled exactly so; anything else but the window's place and
// size is kept as "?" so that it cannot pass for a path.
Stored readSettings()
{
    Stored result;
    const auto root = juce::parseXML(vmtest::testHome().getChildFile(".Vellomarch"));
    if (root != nullptr && root->getTagName() == "Vellomarch")
        for (auto* child : root->getChildIterator())
        {
            if (child->getTagName() == "Window")
                continue;
            const bool sandbox = child->getTagName() == "Sandbox";
            const bool folder = child->getTagName() == "Folder";
            const auto path = child->getNumAttributes() == 1 && child->hasAttribute("path")
                                  ? child->getStringAttribute("path") : juce::String("?");
            (sandbox ? result.sandbox : result.folders).add(sandbox || folder ? path : juce::String("?"));
        }
    return result;
}

// Closes the player's window as a window manager would: it must exit with 0 within the limit.
void expectExitWithZero(vmtest::AppProcess& app, const juce::String& window, int limitMs)
{
    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(limitMs, exitCode));
    EXPECT_EQ(exitCode, 0);
}

// The same lists in a form the player reads but never writes: other case, single quotes,
// spaces around "=", Sandbox and Folder entries mixed, an element closed by its own tag.
juce::String settingsInAnotherForm(const juce::StringArray& sandbox, const juce::StringArray& folders)
{
    auto attribute = [](const juce::String& path) {
        return "'" + path.replace("&", "&amp;").replace("<", "&lt;").replace("'", "&apos;") + "'";
    };
    juce::String text = "<?xml version='1.0' encoding='UTF-8'?>\n<VELLOMARCH>\n";
    text << "  <folder   PATH = " << attribute(folders[0]) << " />\n";
    text << "  <SANDBOX Path=" << attribute(sandbox[0]) << "></SANDBOX>\n";
    for (int i = 1; i < folders.size(); ++i)
        text << "\t<Folder path=" << attribute(folders[i]) << "/>\n";
    for (int i = 1; i < sandbox.size(); ++i)
        text << "  <sandbox\n      path=" << attribute(sandbox[i]) << "\n  />\n";
    return text + "</VELLOMARCH>\n";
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

    // Written in another form than the player's, so that what the test reads back at the
    // end can only be the player's own write.
    const auto settingsFile = vmtest::testHome().getChildFile(".Vellomarch");
    const auto preWritten = settingsInAnotherForm(sandbox, folders);
    ASSERT_TRUE(settingsFile.replaceWithText(preWritten));
    ASSERT_TRUE(readSettings().sandbox.isEmpty() && readSettings().folders.isEmpty());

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

    ASSERT_NO_FATAL_FAILURE(expectExitWithZero(app, window, 20000));

    EXPECT_NE(settingsFile.loadFileAsString(), preWritten) << "the player did not write its settings";
    const auto saved = readSettings();
    EXPECT_EQ(saved.sandbox, sandbox);
    EXPECT_EQ(saved.folders, folders);
}

// A big library: 20,000 songs in 200 album folders. Its first rows show while the rest are
// read, and closing in the middle of the load ends the player at once with its lists whole.
TEST(LibraryEndToEnd, ABigFolderTreeShowsRowsEarlyAndClosesMidLoad)
{
    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    const auto source = temp.file("one.wav");
    ASSERT_TRUE(vmtest::writeAudioFile(source, AudioKind::wav, 22050.0, 2, 22050));
    const auto library = temp.file("Library");
    for (int album = 0; album < 200; ++album)
    {
        const auto folder = library.getChildFile("Artist " + juce::String(album / 10))
                                .getChildFile("Album " + juce::String(album % 10));
        ASSERT_TRUE(folder.createDirectory());
        for (int track = 1; track <= 100; ++track)
        {
            const auto song = folder.getChildFile(juce::String(track) + " - Track.wav");
            ASSERT_EQ(::link(source.getFullPathName().toRawUTF8(), song.getFullPathName().toRawUTF8()), 0);
        }
    }
    const juce::StringArray sandbox(source.getFullPathName(), source.getFullPathName());
    juce::XmlElement root("Vellomarch");
    for (auto& path : sandbox)
        root.createNewChildElement("Sandbox")->setAttribute("path", path);
    root.createNewChildElement("Folder")->setAttribute("path", library.getFullPathName());
    const auto settingsFile = vmtest::testHome().getChildFile(".Vellomarch");
    ASSERT_TRUE(root.writeTo(settingsFile));

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow("^Vellomarch$", 60000);
    ASSERT_TRUE(window.isNotEmpty());
    ASSERT_TRUE(app.waitUntilDrawn(window));
    // The Sandbox's two songs: row 1 is grey.
    juce::Image shot;
    ASSERT_TRUE(vmtest::pumpUntil([&] { return greyTableRows(shot = app.windowShot(window)) == 1; }, 60000));

    ASSERT_TRUE(app.click(window, 60, 72 + 1 + 22 + 11));
    // Rows show while the load goes on: many grey rows, and the player still answers.
    ASSERT_TRUE(vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && folderRowSelected(shot, 1) && greyTableRows(shot) >= 10;
    }, 60000));
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && shot.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile("library-big-loading.png"), shot);
    // The progress line over the foot of the table (window background, not the list's white).
    EXPECT_TRUE(near(shot.getPixelAt(400, 600 - 7 - 10), juce::Colour(0xFFEAE2D4), 12))
        << shot.getPixelAt(400, 600 - 7 - 10).toString();

    ASSERT_NO_FATAL_FAILURE(expectExitWithZero(app, window, 10000));
    const auto saved = readSettings();
    EXPECT_EQ(saved.sandbox, sandbox);
    EXPECT_EQ(saved.folders, juce::StringArray(library.getFullPathName()));
}
}

namespace
{
// A Sandbox of 20,000 entries at start: the window comes up while they are read, and closing
// before the last is read still writes every entry back, in its order. Most are FLAC files
// whose stream information gives no length, so that each is decoded whole to learn it: the
// load outlasts the close by far.
TEST(LibraryEndToEnd, AHugeSandboxIsWrittenWholeWhenClosedMidLoad)
{
    vmtest::writeAsoundrcNull();
    vmtest::TempDir temp;
    const auto slow = temp.file("slow.flac"), quick = temp.file("quick.wav");
    ASSERT_TRUE(vmtest::writeFlacWithBlocks(slow, {}, 44100, 2, 44100 * 5, 0));
    ASSERT_TRUE(vmtest::writeAudioFile(quick, AudioKind::wav, 22050.0, 2, 22050));
    // Not in path order, so that an order of its own would show.
    juce::StringArray sandbox;
    juce::XmlElement root("Vellomarch");
    for (int i = 0; i < 20000; ++i)
    {
        const int n = (i * 7919) % 20000;
        const auto& source = n % 50 == 0 ? quick : slow;
        const auto song = temp.file("Songs").getChildFile(juce::String(n) + source.getFileExtension());
        song.getParentDirectory().createDirectory();
        ASSERT_EQ(::link(source.getFullPathName().toRawUTF8(), song.getFullPathName().toRawUTF8()), 0);
        sandbox.add(song.getFullPathName());
        root.createNewChildElement("Sandbox")->setAttribute("path", song.getFullPathName());
    }
    ASSERT_TRUE(root.writeTo(vmtest::testHome().getChildFile(".Vellomarch")));

    vmtest::AppProcess app;
    ASSERT_TRUE(app.start());
    const auto window = app.waitForWindow("^Vellomarch$", 60000);
    ASSERT_TRUE(window.isNotEmpty());
    ASSERT_TRUE(app.waitUntilDrawn(window));
    // Still loading: the progress line shows over the foot of the table.
    const auto shot = app.windowShot(window);
    ASSERT_TRUE(shot.isValid());
    EXPECT_TRUE(near(shot.getPixelAt(400, 600 - 7 - 10), juce::Colour(0xFFEAE2D4), 12))
        << shot.getPixelAt(400, 600 - 7 - 10).toString();

    ASSERT_NO_FATAL_FAILURE(expectExitWithZero(app, window, 10000));
    const auto saved = readSettings();
    ASSERT_EQ(saved.sandbox.size(), sandbox.size());
    EXPECT_EQ(saved.sandbox, sandbox);
    EXPECT_TRUE(saved.folders.isEmpty());
}
}
