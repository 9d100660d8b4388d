#include "support/AppProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using vmtest::AudioKind;

juce::File settingsFile()
{
    return vmtest::testHome().getChildFile(".Vellomarch");
}

struct Stored { juce::StringArray sandbox, folders; };

Stored readSettings()
{
    Stored result;
    if (auto root = juce::parseXML(settingsFile()))
        for (auto* child : root->getChildIterator())
            if (child->getTagName() != "Window")  // the window's place and size
                (child->getTagName() == "Sandbox" ? result.sandbox : result.folders).add(child->getStringAttribute("path"));
    return result;
}

void writeSettings(const juce::StringArray& sandbox, const juce::StringArray& folders)
{
    juce::XmlElement root("Vellomarch");
    for (auto& p : sandbox)
        root.createNewChildElement("Sandbox")->setAttribute("path", p);
    for (auto& p : folders)
        root.createNewChildElement("Folder")->setAttribute("path", p);
    ASSERT_TRUE(root.writeTo(settingsFile()));
}

// One run of the player as a user makes it: every alert on the way up is closed as it comes
// (and counted), the table is looked at, then the window is closed.
struct Run
{
    int alerts = -1;
    int rowsShown = -1;
    int exitCode = -1;
};

Run runPlayer(const juce::StringArray& args, int expectedRows)
{
    Run run;
    vmtest::AppProcess app;
    if (! app.start(args))
        return run;

    juce::StringArray alertsSeen;
    juce::String window;
    const bool up = vmtest::pumpUntil([&] {
        const auto alert = app.waitForWindow("^(Not Available|Song Error)$", 200);
        if (alert.isNotEmpty())
        {
            alertsSeen.addIfNotAlreadyThere(alert);
            app.requestClose(alert);
            return false;
        }
        window = app.waitForWindow("^Vellomarch$", 200);
        return window.isNotEmpty();
    }, 180000);
    if (! up)
        return run;
    // The unavailable entries are reported over the window, once it is up; nothing more may
    // come after that. (The first look waits longer: the window paints before the alert.)
    for (int limit = 5000;; limit = 1000)
    {
        const auto alert = app.waitForWindow("^(Not Available|Song Error)$", limit);
        if (alert.isEmpty())
            break;
        alertsSeen.addIfNotAlreadyThere(alert);
        app.dismiss(alert);
    }
    run.alerts = alertsSeen.size();

    juce::Image shot;
    vmtest::pumpUntil([&] {
        shot = app.windowShot(window);
        return shot.isValid() && vmtest::rowsWithText(shot) == expectedRows;
    }, 30000);
    if (shot.isValid())
        run.rowsShown = vmtest::rowsWithText(shot);
    if (auto* keep = getenv("VM_KEEP_SHOTS"); keep != nullptr && shot.isValid())
        vmtest::writeImage(juce::File(juce::String(keep)).getChildFile("settings-" + juce::String(expectedRows) + ".png"), shot);

    if (app.requestClose(window))
        app.waitForExit(60000, run.exitCode);
    return run;
}

struct SettingsEndToEnd : public ::testing::Test
{
    SettingsEndToEnd()
    {
        vmtest::writeAsoundrcNull();
        settingsFile().deleteFile();
    }
    ~SettingsEndToEnd() override
    {
        for (auto& f : vmtest::testHome().findChildFiles(juce::File::findFiles, false, ".Vellomarch.unreadable-*"))
            f.deleteFile();
    }

    juce::StringArray makeSongs(const juce::File& folder, int count)
    {
        juce::StringArray paths;
        for (int i = 1; i <= count; ++i)
            paths.add(folder.getChildFile(juce::String(i).paddedLeft('0', 4) + ".wav").getFullPathName());
        return paths;
    }

    static bool writeSongs(const juce::StringArray& paths)
    {
        const auto first = juce::File(paths[0]);
        if (! first.getParentDirectory().createDirectory()
            || ! vmtest::writeAudioFile(first, AudioKind::wav, 8000.0, 1, 8000 * 2))
            return false;
        for (int i = 1; i < paths.size(); ++i)
            if (! first.copyFileTo(juce::File(paths[i])))
                return false;
        return true;
    }

    vmtest::TempDir temp;
};

// A USB disk that is not plugged in at start: its 5 songs and its folder are not shown and
// cost one alert; the file still names them all; with the disk back they all return.
TEST_F(SettingsEndToEnd, SongsAndAFolderOnAnAbsentDriveAreKeptAndComeBack)
{
    const auto drive = temp.file("media/usb");
    const auto songs = makeSongs(drive.getChildFile("Music"), 5);
    const auto folder = drive.getChildFile("Rock").getFullPathName();
    drive.deleteRecursively();
    writeSettings(songs, { folder });

    auto run = runPlayer({}, 0);
    EXPECT_EQ(run.alerts, 1);
    EXPECT_EQ(run.rowsShown, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readSettings().sandbox, songs);
    EXPECT_EQ(readSettings().folders, juce::StringArray(folder));

    ASSERT_TRUE(writeSongs(songs));
    ASSERT_TRUE(juce::File(folder).createDirectory());
    run = runPlayer({}, 5);
    EXPECT_EQ(run.alerts, 0);
    EXPECT_EQ(run.rowsShown, 5);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readSettings().sandbox, songs);
    EXPECT_EQ(readSettings().folders, juce::StringArray(folder));
}

TEST_F(SettingsEndToEnd, TwoThousandAbsentSongsCostOneAlertAndNoneIsLost)
{
    const auto songs = makeSongs(temp.file("media/nas/Music"), 2000);
    temp.file("media").deleteRecursively();
    writeSettings(songs, {});

    const auto run = runPlayer({}, 0);
    EXPECT_EQ(run.alerts, 1);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readSettings().sandbox, songs);
}

// `cd ~/Music; vellomarch 01.wav 02.wav ...`, then a start from the home folder.
TEST_F(SettingsEndToEnd, RelativeSongNamesLoadFromAnyFolderLater)
{
    const auto music = temp.file("Music");
    const auto songs = makeSongs(music, 4);
    ASSERT_TRUE(writeSongs(songs));
    juce::StringArray names;
    for (auto& p : songs)
        names.add(juce::File(p).getFileName());

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(music.setAsCurrentWorkingDirectory());
    auto run = runPlayer(names, 4);
    EXPECT_EQ(run.alerts, 0);
    EXPECT_EQ(run.rowsShown, 4);

    ASSERT_TRUE(temp.dir().setAsCurrentWorkingDirectory());
    run = runPlayer({}, 4);
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ(run.alerts, 0);
    EXPECT_EQ(run.rowsShown, 4);

    EXPECT_EQ(readSettings().sandbox, songs);
}

TEST_F(SettingsEndToEnd, ACutShortFileIsKeptBesideItAndWhatPrecedesTheDamageLoads)
{
    const auto songs = makeSongs(temp.file("Music"), 3);
    ASSERT_TRUE(writeSongs(songs));
    const auto folder = temp.file("Jazz");
    ASSERT_TRUE(folder.createDirectory());
    writeSettings(songs, { folder.getFullPathName() });
    // A full disk cut the file in the middle of its third song.
    const auto whole = settingsFile().loadFileAsString();
    const auto cut = whole.substring(0, whole.indexOf(songs[2]) + 10);
    ASSERT_TRUE(settingsFile().replaceWithData(cut.toRawUTF8(), cut.getNumBytesAsUTF8()));

    const auto run = runPlayer({}, 2);
    EXPECT_EQ(run.alerts, 0);
    EXPECT_EQ(run.rowsShown, 2);
    EXPECT_EQ(run.exitCode, 0);

    const auto copies = vmtest::testHome().findChildFiles(juce::File::findFiles, false, ".Vellomarch.unreadable-*");
    ASSERT_EQ(copies.size(), 1);
    juce::MemoryBlock kept;
    ASSERT_TRUE(copies[0].loadFileAsData(kept));
    EXPECT_EQ(kept.toString(), cut);
    EXPECT_EQ(kept.getSize(), cut.getNumBytesAsUTF8());
    EXPECT_EQ(readSettings().sandbox, juce::StringArray(songs[0], songs[1]));
    EXPECT_TRUE(readSettings().folders.isEmpty()) << "the folder stood after the damage";
}
}

namespace
{
// The save at exit comes after the window's loop has ended, where a box could not stay up: its
// alert is one line on stderr, and what is in the file's place is left as it was.
TEST_F(SettingsEndToEnd, ASaveThatFailsAtExitIsToldOnStderr)
{
    // A folder where the file goes: the new file cannot be renamed over it.
    ASSERT_TRUE(settingsFile().createDirectory());
    ASSERT_TRUE(settingsFile().getChildFile("kept").replaceWithText("x"));
    int exitCode = -1;
    juce::String output;
    {
        vmtest::AppProcess app;
        ASSERT_TRUE(app.start());
        const auto window = app.waitForWindow();
        ASSERT_TRUE(window.isNotEmpty()) << app.readOutput();
        ASSERT_TRUE(app.waitUntilDrawn(window));
        ASSERT_TRUE(app.requestClose(window));
        ASSERT_TRUE(app.waitForExit(60000, exitCode));
        output = app.readOutput();
    }
    EXPECT_EQ(exitCode, 0);
    int told = 0;
    for (auto& line : juce::StringArray::fromLines(output))
        told += line.contains("Settings Not Saved") ? 1 : 0;
    EXPECT_EQ(told, 1) << output;
    EXPECT_TRUE(output.contains("vellomarch: Settings Not Saved: The Sandbox and the folders could not be saved to "
                                + settingsFile().getFullPathName() + " ")) << output;
    EXPECT_EQ(settingsFile().getChildFile("kept").loadFileAsString(), "x");
    EXPECT_EQ(vmtest::testHome().findChildFiles(juce::File::findFilesAndDirectories, false, ".Vellomarch*").size(), 1);
    settingsFile().deleteRecursively();
}
}
