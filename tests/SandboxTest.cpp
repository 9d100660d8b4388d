/*
 * Brings songs into the Sandbox of a MainWindow by each route and compares what is on screen, what
 * the window holds and what the settings file keeps. Each test starts with the settings file
 * deleted, and a window that must save before the file is read lives in a block of its own, so
 * that it is destroyed first. The OpenUri tests add a private session bus and a fake output, call
 * the player over D-Bus, and pump messages until the effect shows.
 */
#include "support/DBusTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "desktop/MprisService.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

// The Sandbox's songs however they come in: a drag from the table, files dropped on the
// source list, the desktop's OpenUri; and what is kept of them through source switches,
// restarts and deletions.
namespace
{

// Reads the settings file itself, in file order, where MainWindow::storedSandbox() asks a living
// window. A file that is missing or does not parse gives an empty list.
juce::StringArray storedSandbox()
{
    juce::StringArray paths;
    if (auto root = juce::parseXML(MainWindow::getSettingsFile()))
        for (auto* child : root->getChildIterator())
            if (child->getTagName() == "Sandbox")
                paths.add(child->getStringAttribute("path"));
    return paths;
}

class SandboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vmtest::writeAsoundrcNull();
        // Has to come before a window is made, or the window would start with the songs of an
        // earlier test.
        MainWindow::getSettingsFile().deleteFile();
    }

    juce::String song(const juce::String& name) { return vmtest::writeShortSong(temp, name); }
    juce::String folder(const juce::String& name) { return vmtest::makeFolder(temp, name); }

    // Row 0 is the Sandbox and the first folder dropped is row 1. Loading goes on after the row is
    // selected, so the playlist may be looked at only once the wait is over.
    static void show(MainWindow& player, int sourceRow)
    {
        player.sourceSelection->listBox->selectRow(sourceRow);
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    }

    vmtest::TempDir temp;
};

TEST_F(SandboxTest, SongsAddedWhileItIsShownStayThroughASourceSwitchAndARestart)
{
    const auto a = song("a.wav"), b = song("b.wav"), c = song("c.wav");
    const auto other = folder("other");
    {
        // The block ends this window's life before the file is read and the second window opens.
        MainWindow player(juce::StringArray(a), nullptr);
        player.sourceSelection->filesDropped({ other }, 0, 0);
        // Away and back first, so the additions meet a Sandbox that was picked from the list, not
        // the one the window started with.
        show(player, 1);
        show(player, 0);  // the Sandbox picked again

        player.addToSandbox({ b });                              // songs dragged from the table
        player.sourceSelection->filesDropped({ c }, 0, 0);       // a song dropped on the list
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, b, c)) << "shown at once";

        // Another round trip: the songs must come back from what is kept, not just stand in the
        // rows already shown.
        show(player, 1);
        show(player, 0);
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, b, c));
    }
    EXPECT_EQ(storedSandbox(), juce::StringArray(a, b, c));
    // Opened with no songs of its own, so whatever it shows comes from the settings file.
    MainWindow player({});
    ASSERT_TRUE(vmtest::waitUntilLoaded(player));
    EXPECT_EQ(player.songPaths(), juce::StringArray(a, b, c));
}

// An entry not on disk keeps its place; rows added after it and deleted later are the ones
// that go.
TEST_F(SandboxTest, DeletingAfterAnAdditionRemovesThatEntryAndKeepsTheMissingOneInPlace)
{
    const auto a = song("a.wav"), c = song("c.wav"), d = song("d.wav");
    // Named but never written, so this entry points at nothing on disk.
    const auto gone = temp.file("gone.wav").getFullPathName();
    {
        // The settings are written by hand, before the window that reads them exists.
        juce::XmlElement root("Vellomarch");
        for (auto& p : { a, gone, c })
            root.createNewChildElement("Sandbox")->setAttribute("path", p);
        ASSERT_TRUE(root.writeTo(MainWindow::getSettingsFile()));
    }
    vmtest::AlertRecorder alerts;  // the one "Not Available"
    {
        MainWindow player({});
        ASSERT_TRUE(vmtest::waitUntilLoaded(player));
        player.addToSandbox({ d });
        ASSERT_EQ(player.songPaths(), juce::StringArray(a, c, d));
        // Rows and stored entries differ here: the screen has a, c, d while a, gone, c, d are
        // stored. Row 1 is c, which is entry 2; deleting by row number alone would take out the
        // missing song instead.
        player.songList->selectSong(1);
        player.songList->table->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
        EXPECT_EQ(player.songPaths(), juce::StringArray(a, d));
        EXPECT_EQ(player.storedSandbox(), juce::StringArray(a, gone, d));
    }
    // Read once the window is gone: the missing entry must survive the saving too.
    EXPECT_EQ(storedSandbox(), juce::StringArray(a, gone, d));
}

TEST_F(SandboxTest, SongsDroppedOnTheSourceListWhileAFolderIsShownJoinTheSandboxOnly)
{
    const auto a = song("a.wav"), b = song("b.wav");
    const auto notes = temp.file("notes.txt");
    notes.replaceWithText("not a song");
    const auto album = folder("album");
    MainWindow player({});
    player.sourceSelection->filesDropped({ album }, 0, 0);
    show(player, 1);

    // Made after the folder has loaded, so the count covers this drop alone.
    vmtest::AlertRecorder alerts;
    player.sourceSelection->filesDropped({ a, notes.getFullPathName(), album, b }, 0, 0);
    // The album is listed twice because it was dropped twice: a folder already in the list is
    // added again.
    EXPECT_EQ(player.sourceSelection->folderPaths, juce::StringArray(album, album));
    EXPECT_EQ(player.getNumSongs(), 0) << "the folder on screen is not changed";
    EXPECT_EQ(player.sandboxPaths(), juce::StringArray(a, b));
    // One alert for the whole drop, naming just the text file; the songs around it are still
    // taken.
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts[0].title, "Song Error");
    EXPECT_EQ(alerts.alerts[0].message, MainWindow::notOpenedMessage({ notes.getFullPathName() }));
}

//==== The desktop's OpenUri ===================================================================
class OpenUriTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        // The base clears the settings before the window is made, and the bus must be running
        // before the player connects to it.
        SandboxTest::SetUp();
        ASSERT_TRUE(bus.ok());
        player = vmtest::makeWindowWithFakeOutput(output);
        ASSERT_TRUE(player->connectToDesktop());
        // The caller has a bus connection of its own, so calls travel over the bus as they would
        // from another program.
        proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), MprisService::busName, "/org/mpris/MediaPlayer2");
    }

    // The D-Bus error's name, or "" when the call was taken.
    std::string openUri(const juce::String& path)
    {
        try
        {
            proxy->callMethod("OpenUri").onInterface("org.mpris.MediaPlayer2.Player")
                .withArguments(std::string("file://") + path.toStdString());
            return {};
        }
        catch (const sdbus::Error& error)
        {
            return error.getName();
        }
    }

    // Declared first so that it is destroyed last: the proxy and the player go while the bus is
    // still there.
    vmtest::PrivateSessionBus bus;
    vmtest::FakeOutput* output = nullptr;
    std::unique_ptr<MainWindow> player;
    std::unique_ptr<sdbus::IProxy> proxy;
};

TEST_F(OpenUriTest, ASongAppearsAtOnceAndPlaysWhenStoppedAndJoinsWhenPlaying)
{
    const auto a = song("a.wav"), b = song("b.wav");
    EXPECT_EQ(openUri(a), "");
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->isPlaying(); }));
    EXPECT_EQ(player->songPaths(), juce::StringArray(a));
    EXPECT_EQ(player->getSongPath(player->currentSong()), a);

    EXPECT_EQ(openUri(b), "");
    // Waits for the second row, since isPlaying() is already true from the first song.
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getNumSongs() == 2; }));
    EXPECT_EQ(player->getSongPath(player->currentSong()), a) << "a song already playing plays on";
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, b));
}

TEST_F(OpenUriTest, AFolderShownGivesWayToTheSandboxForTheSongOpened)
{
    const auto a = song("a.wav"), b = song("b.wav");
    const auto album = folder("album");
    // This song joins while the Sandbox is on screen, so there is an earlier entry to keep when
    // the folder gives way.
    player->addSongs({ a });
    player->sourceSelection->filesDropped({ album }, 0, 0);
    show(*player, 1);

    EXPECT_EQ(openUri(b), "");
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->isPlaying(); }));
    EXPECT_TRUE(player->sandboxOnScreen());
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, b));
    // The opened song plays, not the first row of the Sandbox.
    EXPECT_EQ(player->getSongPath(player->currentSong()), b);
}

TEST_F(OpenUriTest, WhatIsNotASongIsRefusedWithTheUsualAlertAndABusError)
{
    const auto notes = temp.file("notes.txt");
    notes.replaceWithText("not a song");
    // A path with no file, two files that hold no audio, and a folder.
    const juce::String refused[] = { temp.file("missing.wav").getFullPathName(), "/etc/passwd",
                                     notes.getFullPathName(), temp.dir().getFullPathName() };
    for (const auto& path : refused)
    {
        SCOPED_TRACE(path);
        // A new recorder for each path, so the count starts from zero every time.
        vmtest::AlertRecorder alerts;
        EXPECT_EQ(openUri(path), "org.freedesktop.DBus.Error.InvalidArgs");
        // The error has come back with the call, but the alert may need the message loop to run
        // first.
        ASSERT_TRUE(vmtest::pumpUntil([&] { return alerts.count() == 1; }));
        EXPECT_EQ(alerts.alerts[0].title, "Song Error");
        EXPECT_EQ(alerts.alerts[0].message, MainWindow::notOpenedMessage({ path }));
    }
    // After all four refusals nothing has been added, stored or started.
    EXPECT_EQ(player->getNumSongs(), 0);
    EXPECT_TRUE(player->storedSandbox().isEmpty());
    EXPECT_FALSE(player->isPlaying());
}
}
