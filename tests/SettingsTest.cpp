/*
 * Drives MainWindow through whole runs and checks the settings file it reads at start and writes
 * on saveSettings() and when the window is destroyed. A typical test puts a file in place or drops
 * songs and folders on a window, lets an inner block end that run, then reads the file back and
 * often opens a second window on it. Tests share one settings file in the test home, while songs
 * and folders live in each fixture's own temp directory. The later part makes saves fail or kills
 * a child process during them, and checks that a complete file is still there.
 */
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <sys/resource.h>

namespace
{
using vmtest::AudioKind;

// Fixture for tests that touch the real settings file. The block around a MainWindow matters in
// them: the save at exit happens in its destructor, so the file must be read after the closing
// brace.
struct SettingsTest : public ::testing::Test
{
    SettingsTest() { vmtest::writeAsoundrcNull(); }
    ~SettingsTest() override
    {
        // The copies lie in the test home and not under temp, so they would outlast the test and
        // upset the counts of the next one.
        for (auto& copy : keptCopies())
            copy.deleteFile();
    }

    // Copies of unreadable settings files kept beside the settings file.
    static juce::Array<juce::File> keptCopies()
    {
        // The pattern needs the ".unreadable-" part, so the settings file itself is not among the
        // results. Subfolders are not searched.
        auto copies = vmtest::testHome().findChildFiles(juce::File::findFiles, false, ".Vellomarch.unreadable-*");
        // A directory search promises no order, so sort by path to get the same order on each
        // call.
        copies.sort();
        return copies;
    }

    juce::File settings() const { return MainWindow::getSettingsFile(); }

    juce::String song(const juce::String& name) { return vmtest::writeShortSong(temp, name); }
    juce::String folder(const juce::String& name) { return vmtest::makeFolder(temp, name); }

    // The paths of the two kinds of element, each in file order with duplicates kept. How the two
    // kinds were interleaved is lost.
    struct Stored { juce::StringArray sandbox, folders; };

    // What the file holds, read back element by element.
    Stored stored() const
    {
        // gtest's ASSERT macros need a function returning void, so a file that does not parse is
        // recorded with EXPECT and an empty result goes back to the caller.
        Stored result;
        auto root = juce::parseXML(settings());
        EXPECT_NE(root, nullptr);
        if (root == nullptr)
            return result;
        EXPECT_EQ(root->getTagName(), "Vellomarch");
        // Any element not spelled exactly "Sandbox" counts as a folder. Use this only on files the
        // player has rewritten with just the two lists; a foreign element would turn up among the
        // folders.
        for (auto* child : root->getChildIterator())
            (child->getTagName() == "Sandbox" ? result.sandbox : result.folders).add(child->getStringAttribute("path"));
        return result;
    }

    // Goes through XmlElement so that characters such as & or quotes in a path are escaped as in a
    // real file. Without header or line breaks the result can be pasted into a larger text.
    static juce::String element(const juce::String& tag, const juce::String& path)
    {
        juce::XmlElement e(tag);
        e.setAttribute("path", path);
        return e.toString(juce::XmlElement::TextFormat().withoutHeader().singleLine());
    }

    vmtest::TempDir temp;
};

TEST_F(SettingsTest, AFirstRunWritesAnEmptyRootAtExit)
{
    {
        // Nothing is added in this run, so the file checked below comes from the save at exit
        // alone.
        MainWindow player({});
        EXPECT_EQ(player.getNumSongs(), 0);
        EXPECT_EQ(player.sourceSelection->folderPaths.size(), 0);
    }
    // The raw text is checked before parsing, since a parsed tree no longer shows the header or a
    // DOCTYPE.
    const auto text = settings().loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE(text.contains("DOCTYPE"));
    auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "Vellomarch");
    EXPECT_EQ(root->getNumChildElements(), 0);
    EXPECT_EQ(root->getNumAttributes(), 0);
}

// An entry that cannot be found and one that cannot be read are treated differently: the first
// stays in the file though it is not shown, the second is dropped from both.
TEST_F(SettingsTest, ListsSurviveARestartInOrderKeepingWhatIsMissing)
{
    const auto a = song("a.wav"), b = song("b.wav"), c = song("c.wav"), d = song("d.wav");
    const auto f1 = folder("f1"), f2 = folder("f2"), gone = folder("gone");
    {
        MainWindow player(a + " " + b);
        // Drops go to the end and duplicates stay: a, b followed by c, a, d gives a, b, c, a, d.
        player.songList->filesDropped({ c, a, d }, 0, 0);
        player.sourceSelection->filesDropped({ f2, gone, f1, f2 }, 0, 0);
    }
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, b, c, a, d));
    EXPECT_EQ(stored().folders, juce::StringArray(f2, gone, f1, f2));

    // b and the folder vanish: kept, with one alert for both. d is no longer a song: reported
    // and dropped.
    juce::File(b).deleteFile();
    // From here b and this folder are absent from disk, while d still exists but with content that
    // is no audio.
    juce::File(gone).deleteRecursively();
    juce::File(d).replaceWithText("not a song");
    {
        vmtest::AlertRecorder alerts;
        MainWindow player({});
        // The unavailable ones are reported once the window is up, after the song error.
        EXPECT_EQ(alerts.countAfterPosted(2), 2);
        // One song (b) and one folder are counted. d is not, as it is on disk and has its own
        // alert.
        EXPECT_TRUE(alerts.contains("Not Available", MainWindow::unavailableMessage(1, 1)));
        EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + d));
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, c, a));
        EXPECT_EQ(player.sandboxPaths(), juce::StringArray(a, c, a));
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(f2, f1, f2));
    }
    // b is back between a and c although the window never listed it, so the save merges the hidden
    // entries into the visible ones. d is gone for good.
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, b, c, a));
    EXPECT_EQ(stored().folders, juce::StringArray(f2, gone, f1, f2));
}

// A drive that is not mounted: its songs and folder are not shown, and the lists the user
// edits meanwhile are saved with them in their places; once the drive is back, they are.
TEST_F(SettingsTest, AbsentEntriesKeepTheirPlacesThroughEditsUntilTheyComeBack)
{
    const auto a = song("a.wav"), c = song("c.wav"), e = song("e.wav"), added = song("added.wav");
    // Nothing is created under this path until the drive "comes back" below, so m1, m2 and the
    // Rock folder are absent in the first run.
    const auto drive = temp.file("usb");
    const auto m1 = drive.getChildFile("m1.wav").getFullPathName();
    const auto m2 = drive.getChildFile("deep/m2.wav").getFullPathName();
    const auto gone = drive.getChildFile("Rock").getFullPathName();
    const auto f1 = folder("f1"), f2 = folder("f2");
    const auto b = song("b.wav");

    // Written by hand because the absent entries must sit between present ones: a, m1, b, m2, c, e
    // and f1, gone, f2.
    juce::XmlElement root("Vellomarch");
    for (auto& p : { a, m1, b, m2, c, e })
        root.createNewChildElement("Sandbox")->setAttribute("path", p);
    for (auto& p : { f1, gone, f2 })
        root.createNewChildElement("Folder")->setAttribute("path", p);
    ASSERT_TRUE(root.writeTo(settings()));
    {
        vmtest::AlertRecorder alerts;
        MainWindow player({});
        ASSERT_EQ(alerts.countAfterPosted(1), 1);
        EXPECT_TRUE(alerts.contains("Not Available", MainWindow::unavailableMessage(2, 1)));
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, b, c, e));
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(f1, f2));

        // Saved at once, as leaving the Sandbox does: everything where it was.
        player.saveSettings();
        // A save without edits must give back the same order, hidden entries included.
        EXPECT_EQ(stored().sandbox, juce::StringArray(a, m1, b, m2, c, e));
        EXPECT_EQ(stored().folders, juce::StringArray(f1, gone, f2));

        // The user removes b and e, adds a song, and deletes the first folder.
        juce::SparseSet<int> rows;
        // Ranges leave out their end, so these are the single rows 1 and 3. The visible list is a,
        // b, c, e, which makes them b and e; the row numbers do not count the hidden m1 and m2.
        rows.addRange({ 1, 2 });
        rows.addRange({ 3, 4 });
        player.songList->table->setSelectedRows(rows);
        player.songList->deleteKeyPressed(3);
        player.songList->filesDropped({ added }, 0, 0);
        // Row 0 is the Sandbox, so row 1 is the first visible folder, f1.
        player.sourceSelection->deleteKeyPressed(1);
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, c, added));
    }
    // Taking b and e out of a, m1, b, m2, c, e leaves a, m1, m2, c, and the new song follows at
    // the end. m1 and m2 become neighbours because the entry between them was removed.
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, m1, m2, c, added));
    EXPECT_EQ(stored().folders, juce::StringArray(gone, f2));

    // The drive is back.
    ASSERT_TRUE(drive.getChildFile("deep").createDirectory());
    // The "deep" directory made just above brought its parent "usb" with it, so m1 has a place to
    // go too.
    ASSERT_TRUE(vmtest::writeAudioFile(juce::File(m1), AudioKind::wav, 8000.0, 1, 800));
    ASSERT_TRUE(vmtest::writeAudioFile(juce::File(m2), AudioKind::wav, 8000.0, 1, 800));
    ASSERT_TRUE(juce::File(gone).createDirectory());
    {
        MainWindow player({}); // an alert would fail the test
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        // The former absentees are now ordinary rows at the places the file kept for them.
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, m1, m2, c, added));
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(gone, f2));
    }
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, m1, m2, c, added));
    EXPECT_EQ(stored().folders, juce::StringArray(gone, f2));
}

// Guards against one alert per missing entry, which would bury the user when a large collection is
// on an unplugged drive.
TEST_F(SettingsTest, ThousandsOfAbsentSongsGiveOneAlertAndAreAllSavedBack)
{
    juce::XmlElement root("Vellomarch");
    juce::StringArray songs;
    for (int i = 0; i < 2000; ++i)
    {
        // The number makes each path different, so the comparison at the end also catches lost,
        // doubled or reordered entries.
        songs.add("/media/vm-not-mounted/Music/" + juce::String(i) + " - song.mp3");
        root.createNewChildElement("Sandbox")->setAttribute("path", songs[i]);
    }
    ASSERT_TRUE(root.writeTo(settings()));
    {
        vmtest::AlertRecorder alerts;
        MainWindow player({});
        ASSERT_EQ(alerts.countAfterPosted(1), 1);
        EXPECT_EQ(alerts.alerts[0].message, MainWindow::unavailableMessage(2000, 0));
        EXPECT_EQ(player.getNumSongs(), 0);
        EXPECT_EQ(player.songList->getNumRows(), 0);
    }
    // The window had no rows at all, so the whole saved list comes from the entries it held back.
    EXPECT_EQ(stored().sandbox, songs);
}

// One row of the table: the two counts given to unavailableMessage() and the full sentence
// expected.
struct MessageCase { int songs, folders; const char* text; };

// Separate from SettingsTest because unavailableMessage() is static and needs no window or file.
class UnavailableMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(UnavailableMessage, CountsWhatIsMissingInOneSentence)
{
    const auto& c = GetParam();
    EXPECT_EQ(MainWindow::unavailableMessage(c.songs, c.folders), juce::String(c.text));
}

// Each noun follows its own count, while the verb and the second sentence follow the total. With 1
// and 2 that gives "1 song" and "2 folders", but "are" and "They stay" for three things. A kind
// with count 0 is left out.
INSTANTIATE_TEST_SUITE_P(Table, UnavailableMessage, ::testing::Values(
    MessageCase { 0, 0, "" },
    MessageCase { 1, 0, "1 song of the Sandbox is not available (not on disk, or on a drive that is not connected). "
                        "It stays in the list and comes back once it can be found." },
    MessageCase { 0, 1, "1 folder is not available (not on disk, or on a drive that is not connected). "
                        "It stays in the list and comes back once it can be found." },
    MessageCase { 5, 1, "5 songs of the Sandbox and 1 folder are not available (not on disk, or on a drive that is "
                        "not connected). They stay in the list and come back once they can be found." },
    MessageCase { 1, 2, "1 song of the Sandbox and 2 folders are not available (not on disk, or on a drive that is "
                        "not connected). They stay in the list and come back once they can be found." },
    MessageCase { 2000, 0, "2000 songs of the Sandbox are not available (not on disk, or on a drive that is not "
                           "connected). They stay in the list and come back once they can be found." }));

// Root, element and attribute names match in any case. Only direct children of the root count, so
// the nested Sandbox is skipped, and so is the unknown element. That one carries b's path on
// purpose: if it were read, b would appear twice.
TEST_F(SettingsTest, NamesInAnyCaseAndKindsInAnyOrderAreRead)
{
    const auto a = song("a.wav"), b = song("b.wav");
    const auto f1 = folder("f1"), f2 = folder("f2");
    settings().replaceWithText("<?xml version=\"1.0\"?>\n<VELLOMARCH>\n"
                               "  <FOLDER PATH=\"" + f1 + "\"/>\n"
                               "  <sandbox Path=\"" + a + "\"><Sandbox path=\"ignored\"/></sandbox>\n"
                               "  <Other path=\"" + b + "\"/>\n"
                               "  <folder path=\"" + f2 + "\"/>\n"
                               "  <SANDBOX path=\"" + b + "\"/>\n"
                               "</VELLOMARCH>\n");
    MainWindow player({});
    ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    EXPECT_EQ(player.songPaths(), juce::StringArray(a, b));
    EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(f1, f2));
}

TEST_F(SettingsTest, ASandboxElementWithoutPathGivesOneAlertForTheEmptyPath)
{
    const auto a = song("a.wav");
    // The faulty element comes first, to show that it does not stop the entry after it from
    // loading.
    settings().replaceWithText("<Vellomarch><Sandbox/>" + element("Sandbox", a) + "</Vellomarch>");
    vmtest::AlertRecorder alerts;
    MainWindow player({});
    ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    ASSERT_EQ(alerts.countAfterPosted(1), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:"));
    EXPECT_EQ(player.songPaths(), juce::StringArray(a));
}

TEST_F(SettingsTest, UnreadableFilesRestoreNothingAndAreReplacedAtTheNextSave)
{
    const auto a = song("a.wav");
    // In the third text the Sandbox element itself is never closed, so not even its path is
    // restored. The fourth is well formed but has a foreign root, and the last nests 5000 unclosed
    // elements to try the parser with depth.
    const juce::String contents[] = { "", "not xml at all", "<Vellomarch><Sandbox path=\"" + a + "\">",
                                      "<Other>" + element("Sandbox", a) + "</Other>",
                                      juce::String::repeatedString("<a>", 5000) };
    for (auto& text : contents)
    {
        settings().replaceWithText(text);
        {
            MainWindow player({});
            EXPECT_EQ(player.getNumSongs(), 0) << text.substring(0, 40);
        }
        // stored() also expects the file to parse with the right root, so this checks that the
        // save replaced the bad content.
        EXPECT_TRUE(stored().sandbox.isEmpty());
        // Whatever held something is kept beside the file as it was.
        const auto copies = keptCopies();
        // An empty file has nothing worth keeping, so no copy is made of it.
        EXPECT_EQ(copies.size(), text.isEmpty() ? 0 : 1) << text.substring(0, 40);
        if (copies.size() == 1)
            EXPECT_EQ(copies[0].loadFileAsString(), text);
        // Cleared in each round, or the next text would find two copies where one is expected.
        for (auto& copy : copies)
            copy.deleteFile();
    }

    settings().deleteFile();
    settings().createDirectory(); // a folder in the settings file's place
    MainWindow player({});
    EXPECT_EQ(player.getNumSongs(), 0);
}

// A file cut off in the middle still yields the elements that were complete. As it did not parse
// as a whole, the original is also kept once a save is about to overwrite it.
TEST_F(SettingsTest, ACutShortFileIsKeptAsItWasAndItsCompleteEntriesLoad)
{
    const auto a = song("a.wav"), b = song("b.wav");
    const auto f = folder("f");
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Vellomarch>\n  " + element("Sandbox", a) + "\n  "
                      + element("Folder", f) + "\n  " + element("Sandbox", b) + "\n  <Sandbox path=\"/music/thi";
    // Written as raw bytes because replaceWithText() changes line endings, and the copy is
    // compared with this text below.
    ASSERT_TRUE(settings().replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    {
        MainWindow player({});
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, b));
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(f));
        EXPECT_TRUE(keptCopies().isEmpty()) << "nothing is written before the first save";
    }
    const auto copies = keptCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].loadFileAsString(), text);
    // The half-written last element leaves no trace in the new file; only the complete entries
    // were carried over.
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, b));
    EXPECT_EQ(stored().folders, juce::StringArray(f));

    // The file the save wrote reads: no further copy.
    {
        MainWindow player({});
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, b));
    }
    // The second run saved at its exit too, but over a readable file, so the count stays at one.
    EXPECT_EQ(keptCopies().size(), 1);
}

TEST_F(SettingsTest, EachUnreadableFileGetsACopyOfItsOwnAndOneRunMakesOne)
{
    // Three kinds of unreadable: cut inside a tag, well formed with a foreign root, and no XML at
    // all with a character outside ASCII. The entry in the first is incomplete, so /x is not
    // restored.
    const juce::String texts[] = { "<Vellomarch><Sandbox path=\"/x\"/", "<Settings version=\"2\"/>", juce::String::fromUTF8("caf\xc3\xa9 < not xml") };
    for (auto& text : texts)
    {
        ASSERT_TRUE(settings().replaceWithText(text));
        MainWindow player({});
        player.saveSettings(); // leaving the Sandbox, then the end of the run: one copy
    }
    const auto copies = keptCopies();
    // Three texts and two saves each make six saves but three copies: the first save of a run
    // leaves a readable file for the second. Copies from earlier runs must not be overwritten.
    ASSERT_EQ(copies.size(), 3);
    juce::StringArray kept;
    for (auto& copy : copies)
        kept.add(copy.loadFileAsString());
    // The order of the copies' names need not follow the order of the texts, so both lists are
    // sorted and compared by content.
    kept.sort(false);
    juce::StringArray expected(texts, 3);
    expected.sort(false);
    EXPECT_EQ(kept, expected);
}

TEST_F(SettingsTest, AnUnreadableFileMarkedReadOnlyIsNeitherCopiedNorReplaced)
{
    const juce::String text = "<Vellomarch><Sandbox path=\"/x\"/>";
    ASSERT_TRUE(settings().replaceWithText(text));
    ASSERT_TRUE(settings().setReadOnly(true));
    {
        vmtest::AlertRecorder alerts; // "/x" is not there
        MainWindow player({});
        // Here the Sandbox element is complete and only the root is left open, so its path is
        // restored, as an entry that is not on disk.
        EXPECT_EQ(player.storedSandbox(), juce::StringArray("/x"));
    }
    // Only undone after the window has gone, so that the save at its exit meets the read-only file
    // as well.
    settings().setReadOnly(false);
    EXPECT_EQ(settings().loadFileAsString(), text);
    EXPECT_TRUE(keptCopies().isEmpty());
}

// Attributes and elements the player does not know must pass through load and save with their
// children and text intact. They keep their order among themselves but move behind the two lists.
TEST_F(SettingsTest, ElementsOfALaterVersionSurviveASaveAfterTheLists)
{
    const auto a = song("a.wav"), b = song("b.wav");
    const auto f = folder("f");
    ASSERT_TRUE(settings().replaceWithText("<Vellomarch version=\"4\">\n"
                                           "  <Window x=\"10\" y=\"20\"/>\n"
                                           "  " + element("Sandbox", a) + "\n"
                                           "  <Playlist name=\"Road\"><Song path=\"/m/1.mp3\" rating=\"5\"/>"
                                           "<Song path=\"/m/2.mp3\"/></Playlist>\n"
                                           "  " + element("Folder", f) + "\n"
                                           "  <Equalizer bass=\"3\">warm</Equalizer>\n"
                                           "</Vellomarch>\n"));
    {
        MainWindow player({});
        // A changed list makes sure that the file compared below was really written anew.
        player.songList->filesDropped({ b }, 0, 0);
    }
    auto root = juce::parseXML(settings());
    ASSERT_NE(root, nullptr);
    // Compared on a single line, so indentation does not matter but the order of elements and
    // attributes does.
    EXPECT_EQ(root->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine()),
              "<Vellomarch version=\"4\">" + element("Sandbox", a) + element("Sandbox", b) + element("Folder", f)
                  + "<Window x=\"10\" y=\"20\"/><Playlist name=\"Road\"><Song path=\"/m/1.mp3\" rating=\"5\"/>"
                    "<Song path=\"/m/2.mp3\"/></Playlist><Equalizer bass=\"3\">warm</Equalizer></Vellomarch>");
    // Unknown content does not make a file unreadable, so no copy is kept.
    EXPECT_TRUE(keptCopies().isEmpty());
}

// `cd ~/Music; vellomarch *.wav`, and later a start from elsewhere.
TEST_F(SettingsTest, RelativeCommandLinePathsAreStoredAbsolute)
{
    // The blank in the name stays out of the command line, where blanks separate the songs, but it
    // does end up in the stored absolute paths.
    const auto music = temp.file("My Music");
    ASSERT_TRUE(music.getChildFile("sub").createDirectory());
    juce::StringArray absolute;
    for (auto name : { "a.wav", "sub/b.wav", "c.wav" })
    {
        ASSERT_TRUE(vmtest::writeAudioFile(music.getChildFile(name), AudioKind::wav, 8000.0, 1, 800));
        absolute.add(music.getChildFile(name).getFullPathName());
    }
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(music.setAsCurrentWorkingDirectory());
    {
        // A plain name, one in a subfolder and one with a leading "./", which must give the same
        // path as the name without it.
        MainWindow player("a.wav sub/b.wav ./c.wav");
        EXPECT_EQ(player.songPaths(), absolute);
        player.sourceSelection->filesDropped({ "sub" }, 0, 0);
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(music.getChildFile("sub").getFullPathName()));
    }
    EXPECT_EQ(stored().sandbox, absolute);

    // With another working directory, a path stored as it was typed would no longer lead to its
    // file.
    ASSERT_TRUE(temp.dir().setAsCurrentWorkingDirectory());
    {
        MainWindow player({}); // an alert would fail the test
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        EXPECT_EQ(player.songPaths(), absolute);
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(music.getChildFile("sub").getFullPathName()));
    }
    EXPECT_EQ(stored().sandbox, absolute);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    previous.setAsCurrentWorkingDirectory();
}

// Covers text outside ASCII, XML markup characters, outer blanks and control characters. Line
// breaks and tabs in an attribute turn into blanks on parsing unless escaped, and XML 1.0 cannot
// hold some of the control characters at all, so plain attribute text would not bring these names
// back.
TEST_F(SettingsTest, UnusualPathsRoundTripExactly)
{
    // Folder names carry the characters: a folder must exist to be restored.
    const char* names[] = { "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x8e\xb5 emoji",
                            "a & b <c> \"d\" 'e'", "  blanks  ", "tab\there", "new\nline", "bell\x07",
                            "esc\x1b[0m", "cr\rret" };
    juce::StringArray paths;
    for (auto* name : names)
        paths.add(folder(juce::String::fromUTF8(name)));
    {
        MainWindow player({});
        player.sourceSelection->filesDropped(paths, 0, 0);
        // Kept as given while a folder is on screen (on screen, the Sandbox takes songs only).
        player.sourceSelection->listBox->selectRow(1);
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        player.addToSandbox(paths);
        ASSERT_EQ(player.sourceSelection->folderPaths, paths);
    }
    EXPECT_EQ(stored().folders, paths);
    // The same paths went into both lists, so both are checked for exact storage.
    EXPECT_EQ(stored().sandbox, paths);

    vmtest::AlertRecorder alerts; // the folders are not songs: one alert names them all
    MainWindow player({});
    ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    EXPECT_EQ(player.sourceSelection->folderPaths, paths);
    ASSERT_EQ(alerts.countAfterPosted(1), 1);
    // The paths exist, so they are reported as not opened and not as unavailable.
    EXPECT_EQ(alerts.alerts[0].message, MainWindow::notOpenedMessage(paths));
}

// Ways a save fails: the disk is full, or the folder cannot be written.
struct SaveFailure
{
    // Becomes the end of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    // Calls the save it is given while the failure is in force and lifts the failure before
    // returning, so the checks afterwards run under normal conditions.
    std::function<void(const std::function<void()>&)> during;
};

void withFullDisk(const std::function<void()>& save)
{
    // Writes past a few bytes fail (EFBIG instead of a signal).
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    rlimit small = old;
    // The 2000 songs of the test take at least 24 bytes each for the path alone, 48000 in all, so
    // the save breaks off partway.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save();
    // Limit and signal handler hold for the whole process, so both are restored before anything
    // else writes a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

void inFolderNotWritable(const std::function<void()>& save)
{
    // The home folder is root's and closed to others: as nobody, no file can be made in it.
    vmtest::AsNobody nobody;
    save();
}

// TestWithParam would bring in a second ::testing::Test base next to the one of SettingsTest, so
// only the parameter interface is added.
class SettingsSaveFailure : public SettingsTest, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(SettingsSaveFailure, LeavesThePreviousFileWholeAndIsToldOnce)
{
    const auto& failure = GetParam();
    const auto f = folder("f");
    vmtest::AlertRecorder alerts;
    MainWindow player({});
    // A first save that works gives a small valid file, the one each failed save has to leave
    // untouched.
    player.sourceSelection->filesDropped({ f }, 0, 0);
    player.saveSettings();
    const auto before = settings().loadFileAsString();
    ASSERT_TRUE(before.contains("Folder"));
    ASSERT_EQ(alerts.count(), 0);

    // Kept as given while a folder is on screen (on screen, the Sandbox takes songs only).
    player.sourceSelection->listBox->selectRow(1);
    ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    // Makes the unsaved list differ from the file and pushes it well over the size limit of the
    // full-disk case.
    for (int i = 0; i < 2000; ++i)
        player.addToSandbox({ "/music/song number " + juce::String(i) + ".mp3" });
    // Each source switch saves: a failure that lasts is told at the first.
    for (int attempt = 0; attempt < 3; ++attempt)
        failure.during([&] { player.saveSettings(); });
    EXPECT_EQ(settings().loadFileAsString(), before);
    // Three failed saves, one alert: the failure is remembered until a save succeeds.
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts[0].title, "Settings Not Saved");
    EXPECT_EQ(alerts.alerts[0].message, MainWindow::saveFailedMessage(settings()));
    // No temporary file is left behind.
    EXPECT_EQ(vmtest::testHome().findChildFiles(juce::File::findFilesAndDirectories, false, ".Vellomarch*").size(), 1);

    // Once saves work again the lists are written, and a later failure is told again.
    player.saveSettings();
    EXPECT_EQ(stored().sandbox.size(), 2000);
    EXPECT_EQ(alerts.count(), 1);
    // Nothing changed since the last save, yet a write is attempted and its failure told, because
    // the good save in between ended the silence.
    failure.during([&] { player.saveSettings(); });
    EXPECT_EQ(alerts.count(), 2);
}

// The last argument names the cases after their failure, so a report ends in FullDisk or
// FolderNotWritable and not in a number.
INSTANTIATE_TEST_SUITE_P(Ways, SettingsSaveFailure, ::testing::Values(
    SaveFailure { "FullDisk", withFullDisk },
    SaveFailure { "FolderNotWritable", inFolderNotWritable }),
    [](const auto& info) { return std::string(info.param.name); });

// A settings file the user marked read-only is left as it is, without a word: that was asked.
TEST_F(SettingsTest, AFileMarkedReadOnlyIsLeftAloneSilently)
{
    const auto f = folder("f");
    MainWindow player({});
    player.sourceSelection->filesDropped({ f }, 0, 0);
    // Saved once while still writable, so there is a file to mark and a known content to compare
    // with.
    player.saveSettings();
    const auto before = settings().loadFileAsString();
    ASSERT_TRUE(before.contains("Folder"));

    // Kept as given while a folder is on screen (on screen, the Sandbox takes songs only).
    player.sourceSelection->listBox->selectRow(1);
    ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    player.addToSandbox({ "/music/a.mp3" });
    ASSERT_TRUE(settings().setReadOnly(true));
    player.saveSettings();
    EXPECT_EQ(settings().loadFileAsString(), before);
    // The window is still open here, so its save at exit finds a writable file again.
    settings().setReadOnly(false);
}

// The child side of the kill test: saves two different Sandbox lists in turn, forever.
juce::StringArray killTestList(char which)
{
    // Both lists have the same length and differ in one letter of each path, so a file mixed from
    // two saves equals neither.
    juce::StringArray list;
    for (int i = 0; i < 3000; ++i)
        list.add(juce::String("/music/") + which + "/song " + juce::String(i) + ".mp3");
    return list;
}

// The DISABLED_ prefix keeps gtest from running this endless test in a normal run. The kill test
// starts it by name in a process of its own, and only the kill ends it.
TEST(SettingsKillChild, DISABLED_SavesForever)
{
    // No sound device: a kill inside PortAudio's start-up (which opens JACK's database, shared
    // by the whole machine, under a lock a killed process never lets go) would hang every
    // later output opening on the machine.
    vmtest::FakeOutput* output = nullptr;
    auto window = vmtest::makeWindowWithFakeOutput(output);
    auto& player = *window;
    const juce::File marker(juce::String(getenv("VM_KILL_MARKER")));
    for (int round = 0;; ++round)
    {
        // The whole Sandbox replaced: every entry removed, the other list put in as rows (the
        // paths name no files, so they are not read as a drop would read them).
        juce::SparseSet<int> all;
        // The end is left out, so this covers every row; in round 0 the set is empty.
        all.addRange({ 0, player.sandboxPaths().size() });
        player.removeSongs(all);
        for (const auto& path : killTestList(round % 2 == 0 ? 'a' : 'b'))
        {
            Playlist::Song song;
            song.path = path;
            player.getPlaylist().append(std::move(song));
        }
        player.saveSettings();
        // Set after the first save has finished, so once the parent sees the marker a complete
        // file exists, and each later save replaces one list with the other.
        if (round == 0)
            marker.create();
    }
}

TEST_F(SettingsTest, AProcessKilledAtAnyMomentOfASaveLeavesTheOldOrTheNewFile)
{
    const auto listA = killTestList('a'), listB = killTestList('b');
    const auto marker = temp.file("saving");
    // Set before the child starts, because it inherits the environment: the parent and the child
    // must work on the same settings file and marker.
    setenv("VM_TEST_HOME", vmtest::testHome().getFullPathName().toRawUTF8(), 1);
    setenv("VM_KILL_MARKER", marker.getFullPathName().toRawUTF8(), 1);
    // A fixed seed repeats the same delays on each run, though the moment the kill hits still
    // depends on scheduling.
    std::mt19937 random(12345);

    for (int run = 0; run < 20; ++run)
    {
        // Both are removed so that neither a file nor a marker from the previous round can pass
        // for this one's.
        settings().deleteFile();
        marker.deleteFile();
        juce::ChildProcess child;
        // This same test program is started again with a filter for the child test. The final 0
        // asks for no output pipes, which nobody here would empty.
        ASSERT_TRUE(child.start(juce::StringArray {
            juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_also_run_disabled_tests", "--gtest_filter=SettingsKillChild.DISABLED_SavesForever" }, 0));
        ASSERT_TRUE(vmtest::pumpUntil([&] { return marker.exists() || ! child.isRunning(); }, 60000));
        // The wait above also ends when the child dies early; this tells that apart from a marker
        // that appeared.
        ASSERT_TRUE(child.isRunning());
        // 0 to 39 milliseconds, to spread the kills over different points of the save loop.
        juce::Thread::sleep((int) (random() % 40));
        child.kill();
        // The file is read only once the child has gone, so nothing can still be writing to it.
        child.waitForProcessToFinish(10000);

        // A half-written file would already fail inside stored(), which expects it to parse.
        const auto saved = stored();
        EXPECT_TRUE(saved.sandbox == listA || saved.sandbox == listB) << "run " << run << ": " << saved.sandbox.size();
        EXPECT_TRUE(saved.folders.isEmpty());
    }
    // Removed so that later tests and their child processes do not inherit them.
    unsetenv("VM_TEST_HOME");
    unsetenv("VM_KILL_MARKER");
}
}
