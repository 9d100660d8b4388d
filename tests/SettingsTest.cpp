#include "support/TestSupport.h"
#include "library/FolderList.h"
#include "library/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>

namespace
{
using vmtest::AudioKind;

struct SettingsTest : public ::testing::Test
{
    SettingsTest() { vmtest::writeAsoundrcNull(); }

    juce::File settings() const { return MainWindow::getSettingsFile(); }

    juce::String song(const juce::String& name)
    {
        const auto file = temp.file(name);
        EXPECT_TRUE(vmtest::writeAudioFile(file, AudioKind::wav, 8000.0, 1, 800));
        return file.getFullPathName();
    }

    juce::String folder(const juce::String& name)
    {
        const auto dir = temp.file(name);
        EXPECT_TRUE(dir.createDirectory());
        return dir.getFullPathName();
    }

    struct Stored { juce::StringArray sandbox, folders; };

    // What the file holds, read back element by element.
    Stored stored() const
    {
        Stored result;
        auto root = juce::parseXML(settings());
        EXPECT_NE(root, nullptr);
        if (root == nullptr)
            return result;
        EXPECT_EQ(root->getTagName(), "Vellomarch");
        for (auto* child : root->getChildIterator())
            (child->getTagName() == "Sandbox" ? result.sandbox : result.folders).add(child->getStringAttribute("path"));
        return result;
    }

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
        MainWindow player({});
        EXPECT_EQ(player.getNumSongs(), 0);
        EXPECT_EQ(player.sourceSelection->folderPaths.size(), 0);
    }
    const auto text = settings().loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE(text.contains("DOCTYPE"));
    auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "Vellomarch");
    EXPECT_EQ(root->getNumChildElements(), 0);
    EXPECT_EQ(root->getNumAttributes(), 0);
}

TEST_F(SettingsTest, ListsSurviveARestartInOrderWithoutWhatVanished)
{
    const auto a = song("a.wav"), b = song("b.wav"), c = song("c.wav");
    const auto f1 = folder("f1"), f2 = folder("f2"), gone = folder("gone");
    {
        MainWindow player(a + " " + b);
        player.songList->filesDropped({ c, a }, 0, 0);
        player.sourceSelection->filesDropped({ f2, gone, f1, f2 }, 0, 0);
    }
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, b, c, a));
    EXPECT_EQ(stored().folders, juce::StringArray(f2, gone, f1, f2));

    juce::File(b).deleteFile();
    juce::File(gone).deleteRecursively();
    {
        vmtest::AlertRecorder alerts;
        MainWindow player({});
        EXPECT_EQ(alerts.count(), 1);
        EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + b));
        EXPECT_EQ(player.songPaths, juce::StringArray(a, c, a));
        EXPECT_EQ(player.sandboxPaths, juce::StringArray(a, c, a));
        EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(f2, f1, f2));
    }
    EXPECT_EQ(stored().sandbox, juce::StringArray(a, c, a));
    EXPECT_EQ(stored().folders, juce::StringArray(f2, f1, f2));
}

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
    EXPECT_EQ(player.songPaths, juce::StringArray(a, b));
    EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(f1, f2));
}

TEST_F(SettingsTest, ASandboxElementWithoutPathGivesOneAlertForTheEmptyPath)
{
    const auto a = song("a.wav");
    settings().replaceWithText("<Vellomarch><Sandbox/>" + element("Sandbox", a) + "</Vellomarch>");
    vmtest::AlertRecorder alerts;
    MainWindow player({});
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:"));
    EXPECT_EQ(player.songPaths, juce::StringArray(a));
}

TEST_F(SettingsTest, UnreadableFilesRestoreNothingAndAreReplacedAtTheNextSave)
{
    const auto a = song("a.wav");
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
        EXPECT_TRUE(stored().sandbox.isEmpty());
    }

    settings().deleteFile();
    settings().createDirectory(); // a folder in the settings file's place
    MainWindow player({});
    EXPECT_EQ(player.getNumSongs(), 0);
}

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
        player.addToSandbox(paths);
        ASSERT_EQ(player.sourceSelection->folderPaths, paths);
    }
    EXPECT_EQ(stored().folders, paths);
    EXPECT_EQ(stored().sandbox, paths);

    vmtest::AlertRecorder alerts; // the folders are not songs: one alert each
    MainWindow player({});
    EXPECT_EQ(player.sourceSelection->folderPaths, paths);
    EXPECT_EQ(alerts.count(), paths.size());
}

TEST_F(SettingsTest, AFailedSaveLeavesThePreviousFileWhole)
{
    const auto f = folder("f");
    MainWindow player({});
    player.sourceSelection->filesDropped({ f }, 0, 0);
    player.saveSettings();
    const auto before = settings().loadFileAsString();
    ASSERT_TRUE(before.contains("Folder"));

    // A full disk: writes past a few bytes fail (EFBIG instead of a signal).
    for (int i = 0; i < 2000; ++i)
        player.addToSandbox({ "/music/song number " + juce::String(i) + ".mp3" });
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    player.saveSettings();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(settings().loadFileAsString(), before);

    // A settings file marked read-only is left as it is.
    ASSERT_TRUE(settings().setReadOnly(true));
    player.saveSettings();
    EXPECT_EQ(settings().loadFileAsString(), before);
    settings().setReadOnly(false);

    // No temporary file is left behind.
    EXPECT_EQ(vmtest::testHome().findChildFiles(juce::File::findFilesAndDirectories, false, ".Vellomarch*").size(), 1);
}

// The child side of the kill test: saves two different Sandbox lists in turn, forever.
juce::StringArray killTestList(char which)
{
    juce::StringArray list;
    for (int i = 0; i < 3000; ++i)
        list.add(juce::String("/music/") + which + "/song " + juce::String(i) + ".mp3");
    return list;
}

TEST(SettingsKillChild, DISABLED_SavesForever)
{
    vmtest::writeAsoundrcNull();
    MainWindow player({});
    const juce::File marker(juce::String(getenv("VM_KILL_MARKER")));
    for (int round = 0;; ++round)
    {
        player.sandboxPaths = killTestList(round % 2 == 0 ? 'a' : 'b');
        player.saveSettings();
        if (round == 0)
            marker.create();
    }
}

TEST_F(SettingsTest, AProcessKilledAtAnyMomentOfASaveLeavesTheOldOrTheNewFile)
{
    const auto listA = killTestList('a'), listB = killTestList('b');
    const auto marker = temp.file("saving");
    setenv("VM_TEST_HOME", vmtest::testHome().getFullPathName().toRawUTF8(), 1);
    setenv("VM_KILL_MARKER", marker.getFullPathName().toRawUTF8(), 1);
    std::mt19937 random(12345);

    for (int run = 0; run < 20; ++run)
    {
        settings().deleteFile();
        marker.deleteFile();
        juce::ChildProcess child;
        ASSERT_TRUE(child.start(juce::StringArray {
            juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_also_run_disabled_tests", "--gtest_filter=SettingsKillChild.DISABLED_SavesForever" }, 0));
        ASSERT_TRUE(vmtest::pumpUntil([&] { return marker.exists() || ! child.isRunning(); }, 60000));
        ASSERT_TRUE(child.isRunning());
        juce::Thread::sleep((int) (random() % 40));
        child.kill();
        child.waitForProcessToFinish(10000);

        const auto saved = stored();
        EXPECT_TRUE(saved.sandbox == listA || saved.sandbox == listB) << "run " << run << ": " << saved.sandbox.size();
        EXPECT_TRUE(saved.folders.isEmpty());
    }
    unsetenv("VM_TEST_HOME");
    unsetenv("VM_KILL_MARKER");
}
}
