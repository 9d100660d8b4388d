/*
 * Drives the folder list inside a real MainWindow with the calls the GUI makes (row selection,
 * file drops, the delete key, song drags) and checks the result in the player's songs, the
 * settings file and painted pixels. Row 0 is the Sandbox and dropped folders follow it, so row n
 * shows folderPaths[n - 1]. Picking a row starts a load off the message thread, which is why the
 * tests pick rows through select(), which waits, before they look at songs. GoogleTest builds a
 * new fixture for each test, so window and folders start afresh.
 */
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

namespace
{
using vmtest::AudioKind;

struct FolderListTest : public ::testing::Test
{
    FolderListTest()
    {
        // Comes before the window, so that the configuration is in place when the window is built.
        vmtest::writeAsoundrcNull();
        player = std::make_unique<MainWindow>(juce::String());
        folders = player->sourceSelection;
    }

    // A folder holding the named songs (short WAVs).
    juce::String folder(const juce::String& name, std::initializer_list<const char*> songs)
    {
        const auto dir = temp.file(name);
        dir.createDirectory();
        // 800 samples at 8000 Hz last a tenth of a second. With no names given the folder exists
        // but holds no songs.
        for (auto* song : songs)
            EXPECT_TRUE(vmtest::writeAudioFile(dir.getChildFile(song), AudioKind::wav, 8000.0, 1, 800));
        return dir.getFullPathName();
    }

    juce::String song(const juce::String& name)
    {
        const auto file = temp.file(name);
        EXPECT_TRUE(vmtest::writeAudioFile(file, AudioKind::wav, 8000.0, 1, 800));
        return file.getFullPathName();
    }

    // A folder's or the Sandbox's songs are read off the message thread: waits for them.
    void select(int row)
    {
        folders->listBox->selectRow(row, false, true);
        EXPECT_TRUE(vmtest::waitUntilLoaded(*player));
    }
    // With nothing selected, SparseSet's index operator gives 0, so this alone cannot tell an
    // empty selection from the Sandbox row.
    int selectedRow() const { return folders->listBox->getSelectedRows()[0]; }

    // Drops the directories but keeps the order, so a comparison checks the sequence of songs
    // without the temporary path.
    juce::StringArray fileNames(const juce::StringArray& paths)
    {
        juce::StringArray names;
        for (auto& p : paths)
            names.add(juce::File(p).getFileName());
        return names;
    }

    // Declared before the player and so destroyed after it: the window is gone before its song
    // files are.
    vmtest::TempDir temp;
    std::unique_ptr<MainWindow> player;
    // Points into the window, so it must not be used once player is reset.
    FolderList* folders = nullptr;
};

TEST_F(FolderListTest, ANewListHasOnlyTheSelectedSandbox)
{
    EXPECT_EQ(folders->listBox->getName(), "folders");
    EXPECT_EQ(folders->listBox->getOutlineThickness(), 1);
    EXPECT_EQ(folders->getNumRows(), 1);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(folders->getSelectedSourceName(), "Sandbox");
    // Clearing the selection must not leave the source without a name.
    folders->listBox->deselectAllRows();
    EXPECT_EQ(folders->getSelectedSourceName(), "Sandbox");
}

TEST_F(FolderListTest, OnlyExistingDirectoriesAreAddedAndDuplicatesStay)
{
    const auto rock = folder("Rock", {});
    // One real directory, one file, one path that does not exist and one bare name: just the first
    // may stay.
    folders->filesDropped({ rock, song("a.wav"), temp.path("missing"), "relative" }, 0, 0);
    EXPECT_EQ(folders->folderPaths, juce::StringArray(rock));
    folders->filesDropped({ rock }, 0, 0);
    EXPECT_EQ(folders->folderPaths, juce::StringArray(rock, rock));
    // The Sandbox and the same folder twice.
    EXPECT_EQ(folders->getNumRows(), 3);
}

TEST_F(FolderListTest, PickingARowLoadsItsFolderAndLeavingTheSandboxSaves)
{
    const auto one = folder("one", { "x.wav" }), two = folder("two", { "y.wav", "z.wav" });
    folders->filesDropped({ one, two }, 0, 0);
    const auto settings = MainWindow::getSettingsFile();
    // Adding folders writes no settings; without this check the file found after select(1) would
    // prove nothing.
    ASSERT_FALSE(settings.exists());

    select(1);
    EXPECT_TRUE(settings.existsAsFile()) << "leaving the Sandbox saves";
    EXPECT_EQ(fileNames(player->songPaths()), juce::StringArray("x.wav"));
    EXPECT_EQ(player->currentSourceName(), one);
    EXPECT_EQ(folders->currentRow, 1);

    // Removed so that a save by the next move would show as a new file.
    settings.deleteFile();
    select(2);
    EXPECT_FALSE(settings.exists()) << "moving between folders does not save";
    EXPECT_EQ(fileNames(player->songPaths()), juce::StringArray("y.wav", "z.wav"));

    select(0);
    EXPECT_EQ(player->currentSourceName(), "Sandbox");
    // Nothing was put into the Sandbox, so the folder's songs must be gone from the screen.
    EXPECT_TRUE(player->songPaths().isEmpty());
}

TEST_F(FolderListTest, TheSelectionSnapsBackWhileASongPlaysOrIsPaused)
{
    const auto one = folder("one", { "x.wav" }), two = folder("two", { "y.wav" });
    folders->filesDropped({ one, two }, 0, 0);
    select(1);
    const auto before = player->songPaths();

    // The first click starts the song and the second pauses it; isPlaying() stays true while
    // paused.
    player->buttonClicked(player->playButton);
    player->buttonClicked(player->playButton);  // paused: the song stays where it is
    ASSERT_TRUE(player->isPlaying() && player->isPaused());
    select(2);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(folders->currentRow, 1);
    EXPECT_EQ(player->songPaths(), before);
}

TEST_F(FolderListTest, DeleteRemovesTheFolderAfterSelectingTheRowAbove)
{
    const auto a = folder("a", { "a.wav" }), b = folder("b", { "b.wav" }), c = folder("c", { "c.wav" });
    folders->filesDropped({ a, b, c }, 0, 0);

    // Row 0 has no entry in folderPaths, so all three folders must remain.
    folders->deleteKeyPressed(0);
    EXPECT_EQ(folders->folderPaths.size(), 3) << "the Sandbox row cannot be removed";

    select(3);
    folders->deleteKeyPressed(3);
    // The delete moves the selection to row 2, whose folder loads off the message thread like any
    // picked row.
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    EXPECT_EQ(folders->folderPaths, juce::StringArray(a, b));
    // Folder c was row 3, index 2 of folderPaths; removing it leaves b at row 2, now selected and
    // loaded.
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(fileNames(player->songPaths()), juce::StringArray("b.wav"));
}

TEST_F(FolderListTest, DeleteWhilePlayingStillRemovesTheFolderButKeepsItsSongs)
{
    const auto a = folder("a", { "a.wav" }), b = folder("b", { "b.wav" });
    folders->filesDropped({ a, b }, 0, 0);
    select(2);
    player->buttonClicked(player->playButton);
    player->buttonClicked(player->playButton);  // paused: the song cannot end under the test
    ASSERT_TRUE(player->isPlaying());

    // The selection cannot move while a song is held, so the folder leaves the list while b.wav
    // stays on screen.
    folders->deleteKeyPressed(2);
    EXPECT_EQ(folders->folderPaths, juce::StringArray(a));
    EXPECT_EQ(fileNames(player->songPaths()), juce::StringArray("b.wav"));
}

TEST_F(FolderListTest, OnlySongDragsAreAcceptedAndTheyJoinTheSandboxWhereverDropped)
{
    using Details = juce::DragAndDropTarget::SourceDetails;
    // The description must start with "Song " exactly: a small s fails, and so does the word
    // without the space.
    EXPECT_TRUE(folders->isInterestedInDragSource(Details("Song /a.mp3", nullptr, {})));
    EXPECT_FALSE(folders->isInterestedInDragSource(Details("song a.mp3", nullptr, {})));
    EXPECT_FALSE(folders->isInterestedInDragSource(Details("Song", nullptr, {})));

    const auto sandboxSong = song("s.wav");
    // The Sandbox is on screen here, so the dropped song becomes its first entry.
    player->songList->filesDropped({ sandboxSong }, 0, 0);
    const auto a = folder("a", { "1.wav", "2.wav", "3.wav" }), b = folder("b", {});
    folders->filesDropped({ a, b }, 0, 0);
    select(1);
    ASSERT_EQ(player->sandboxPaths(), juce::StringArray(sandboxSong));

    // Ranges exclude their end: { 0, 1 } is row 0 and { 2, 3 } is row 2, so 1.wav and 3.wav are
    // dragged and 2.wav is not.
    juce::SparseSet<int> rows;
    rows.addRange({ 0, 1 });
    rows.addRange({ 2, 3 });
    player->songList->table->setSelectedRows(rows);
    folders->itemDropped(Details("Song x", nullptr, { 5, 40 })); // over row 2
    // The dragged songs go after the one already there, in table order, although the drop was over
    // folder b.
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(sandboxSong, player->getSongPath(0), player->getSongPath(2)));
    EXPECT_EQ(player->songList->getNumRows(), 3) << "the table on screen is unchanged";

    select(0);
    EXPECT_EQ(fileNames(player->songPaths()), juce::StringArray("s.wav", "1.wav", "3.wav"));
}

TEST_F(FolderListTest, TheSandboxRowIsFramedWhileSongsHover)
{
    using Details = juce::DragAndDropTarget::SourceDetails;
    // Paints an unselected row onto a transparent image, so a pixel's alpha shows just what the
    // row itself drew. The pixels read at y = 10 are halfway down, clear of the frame's top and
    // bottom lines.
    auto paintRow = [&](int row) {
        juce::Image image(juce::Image::ARGB, 40, 20, true);
        juce::Graphics g(image);
        folders->paintListBoxItem(row, g, 40, 20, false);
        return image;
    };

    EXPECT_EQ(paintRow(0).getPixelAt(0, 10).getAlpha(), 0);
    folders->itemDragEnter(Details("Song x", nullptr, {}));
    EXPECT_TRUE(folders->dragHovering);
    const auto framed = paintRow(0);
    // Half of 255 is 127.5 and a quarter is 63.75; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(framed.getPixelAt(0, 10).getAlpha(), 128, 2); // outer line, black at 0.5
    EXPECT_NEAR(framed.getPixelAt(1, 10).getAlpha(), 64, 2);  // inner line, black at 0.25
    EXPECT_EQ(framed.getPixelAt(2, 10).getAlpha(), 0);
    EXPECT_EQ(paintRow(2).getPixelAt(0, 10).getAlpha(), 0) << "only the Sandbox row is framed";

    // Leaving without a drop must take the frame away again.
    folders->itemDragExit(Details("Song x", nullptr, {}));
    EXPECT_EQ(paintRow(0).getPixelAt(0, 10).getAlpha(), 0);
}

TEST_F(FolderListTest, LeavingALoadedSandboxKeepsItsEditedPlaylist)
{
    const auto a = song("a.wav"), b = song("b.wav"), c = song("c.wav");
    player->songList->filesDropped({ a, b, c }, 0, 0);
    const auto f = folder("f", { "f.wav" });
    folders->filesDropped({ f }, 0, 0);
    // Leaving and coming back makes the Sandbox a loaded list rather than one just filled by a
    // drop.
    select(1);
    select(0); // a loaded Sandbox

    player->songList->table->selectRow(1, false, true);
    // Removes b, so the list on screen is now a, c while the playlist kept at the last leave was
    // a, b, c.
    player->songList->deleteKeyPressed(1);
    ASSERT_EQ(player->songPaths(), juce::StringArray(a, c));

    select(1);
    // Still a, b, c here would mean that the edit was lost on leaving.
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, c));

    // While a folder is on screen, removing its songs leaves the Sandbox alone.
    player->songList->table->selectRow(0, false, true);
    player->songList->deleteKeyPressed(0);
    EXPECT_TRUE(player->songPaths().isEmpty());
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, c));
}
}
