/*
 * Drives the song table inside a real MainWindow and checks that its rows and the player's
 * playlist stay in step, since a row's index has to mean the same song in both. Most tests write
 * small WAV files, pass them to filesDropped and compare the table's rows with the player's paths.
 * Selection, deletion, dragging, column widths and header clicks are then exercised by calling the
 * handlers directly. Length formatting and row painting are tested without a window.
 */
#include "support/TestSupport.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

namespace
{
using vmtest::AudioKind;

struct SongListTest : public ::testing::Test
{
    SongListTest()
    {
        // Written before the window is built, so that the sound configuration is in place for any
        // device the window opens.
        vmtest::writeAsoundrcNull();
        player = std::make_unique<MainWindow>(juce::String());
        // Borrowed from the window; valid only while player lives.
        songs = player->songList;
    }

    // A WAV of the given length in a file named as given.
    juce::String wav(const juce::String& name, double seconds, double rate = 8000.0)
    {
        // The frame count is the length times the rate, cut to a whole number: 2.5 s at 8000 Hz
        // are 20000 frames. A failed write is reported, but the path is still returned and the
        // test goes on.
        const auto file = temp.file(name);
        EXPECT_TRUE(vmtest::writeAudioFile(file, AudioKind::wav, rate, 1, (juce::int64) (seconds * rate)));
        return file.getFullPathName();
    }

    juce::StringArray rowTitles() const
    {
        juce::StringArray titles;
        for (int i = 0; i < songs->getNumRows(); ++i)
            titles.add(songs->getRow(i).title);
        return titles;
    }

    // Declared before player, so it is destroyed after it: the window is gone before the folder
    // that holds its songs.
    vmtest::TempDir temp;
    std::unique_ptr<MainWindow> player;
    SongList* songs = nullptr;
};

TEST_F(SongListTest, DroppedFilesGetRowsAndFailedOnesAreRemovedWithOneAlert)
{
    const auto intro = wav("01 - Intro.wav", 2.5);
    const auto notes = temp.file("notes.txt");
    notes.replaceWithText("not a song");

    // Has to exist before the drop, so that the alert raised during it is recorded.
    vmtest::AlertRecorder alerts;
    songs->filesDropped({ intro, notes.getFullPathName() }, 0, 0);

    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.alerts[0].title, "Song Error");
    EXPECT_EQ(alerts.alerts[0].message, "Could not load this file type:" + notes.getFullPathName());

    ASSERT_EQ(songs->getNumRows(), 1);
    EXPECT_EQ(songs->getNumRows(), 1);
    // With no tags in the WAV the texts come from the file's name, split at the dash with the
    // spaces around it kept: "01 - Intro" gives "01 " and " Intro".
    EXPECT_EQ(songs->getRow(0).track, "01 ");
    EXPECT_EQ(songs->getRow(0).title, " Intro");
    EXPECT_EQ(songs->getRow(0).artist, "...");
    // 2.5 s show as 2: parts of a second are dropped, not rounded.
    EXPECT_EQ(songs->getRow(0).length, 2); // the reader's length replaces the tag's 210
    EXPECT_EQ(player->getNumSongs(), 1);
    EXPECT_EQ(player->songPaths(), juce::StringArray(intro));
}

// Songs of 0.4 s and 0.01 s have a length of 0 whole seconds. They must keep their rows all the
// same: dropping them from one list alone would shift the indices after them.
TEST_F(SongListTest, ShortSongsStayInTableAndPlaylistSoBothStayIndexParallel)
{
    const auto a = wav("a.wav", 0.4);
    const auto b = wav("b.wav", 3.2);
    const auto c = wav("c.wav", 0.01);
    songs->filesDropped({ a, b, c }, 0, 0);

    ASSERT_EQ(songs->getNumRows(), 3);
    ASSERT_EQ(player->getNumSongs(), 3);
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, b, c));
    EXPECT_EQ(rowTitles(), juce::StringArray("a", "b", "c"));
    EXPECT_EQ(songs->getRow(0).length, 0);
    EXPECT_EQ(songs->getRow(1).length, 3);
    EXPECT_EQ(SongList::formatLength(songs->getRow(0).length), "0:00");
}

// Minutes are not carried into hours: 4503 s are 75 * 60 + 3, shown as "75:03".
TEST(SongListFormat, LengthsShowAsMinutesAndTwoDigitSeconds)
{
    const std::pair<int, const char*> cases[] = { { 0, "0:00" },    { 9, "0:09" },     { 59, "0:59" },
                                                  { 61, "1:01" },   { 3600, "60:00" }, { 4503, "75:03" } };
    for (auto& [seconds, text] : cases)
        EXPECT_EQ(SongList::formatLength(seconds), text) << seconds;
}

TEST_F(SongListTest, DeleteRemovesSelectedRowsHereAndInThePlaylistEvenWhilePaused)
{
    juce::StringArray files;
    for (auto name : { "s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav" })
        files.add(wav(name, 1.0));
    songs->filesDropped(files, 0, 0);

    juce::SparseSet<int> selection;
    // JUCE ranges exclude their end: these two select rows 1, 2 and 4, which leaves s0 and s3.
    selection.addRange({ 1, 3 });
    selection.addRange({ 4, 5 });
    songs->table->setSelectedRows(selection);

    // The first click starts the lowest selected song, s1, and the second pauses it.
    player->buttonClicked(player->playButton);
    player->buttonClicked(player->playButton);  // paused on s1, which goes: s3 is paused now
    // isPlaying() stays true during a pause; isPaused() tells the two apart.
    ASSERT_TRUE(player->isPlaying());
    // The argument is the last row selected, but the whole selection goes, not just row 4.
    songs->deleteKeyPressed(4);
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(player->getSongPath(player->currentSong()), files[3]);
    EXPECT_EQ(rowTitles(), juce::StringArray("s0", "s3"));
    EXPECT_EQ(player->songPaths(), juce::StringArray(files[0], files[3]));
    EXPECT_EQ(player->getNumSongs(), 2);
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(files[0], files[3]));
    // s3 was row 3; with rows 1 and 2 gone before it, it is row 1.
    EXPECT_EQ(songs->getSelectedSongIndex(), 1) << "the song now paused, as at any song change";
}

TEST_F(SongListTest, ColumnsAreFixedAndClickingAHeaderNeverSorts)
{
    auto& header = songs->table->getHeader();
    ASSERT_EQ(header.getNumColumns(true), 5);
    const char* titles[] = { "#", "Title", "Artist", "Album", "Length" };
    for (int i = 0; i < 5; ++i)
    {
        // Column ids start at 1 because JUCE keeps 0 for "no column"; a sort column of 0 below
        // therefore means unsorted.
        EXPECT_EQ(header.getColumnIdOfIndex(i, true), i + 1);
        EXPECT_EQ(header.getColumnName(i + 1), titles[i]);
    }
    EXPECT_TRUE(header.isStretchToFitActive());

    // Dropped out of alphabetical order, so that a sort by title would show.
    songs->filesDropped({ wav("b.wav", 1.0), wav("a.wav", 1.0), wav("c.wav", 1.0) }, 0, 0);
    player->setSize(800, 600);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (int column = 1; column <= 5; ++column)
    {
        // The middle of the column is used because near a column's edge JUCE's header takes a
        // press as the start of a resize.
        const auto area = header.getColumnPosition(header.getIndexOfColumnId(column, true));
        const juce::Point<float> where((float) area.getCentreX(), (float) area.getCentreY());
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down(source, where, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &header, &header, now, where, now, 1, false);
        const juce::MouseEvent up(source, where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &header, &header, now, where, now, 1,
                                  false);
        // A click needs both calls: the header notes the column on the press and acts on the
        // release.
        header.mouseDown(down);
        header.mouseUp(up);
        EXPECT_EQ(header.getSortColumnId(), 0);
        EXPECT_EQ(rowTitles(), juce::StringArray("b", "a", "c")) << "after clicking column " << column;
    }
}

TEST_F(SongListTest, AutoSizeKeepsColumnLimits)
{
    // Appended straight to the playlist, so the test sets the texts itself, and the table shows
    // the row without a drop.
    Playlist::Song wide;
    wide.path = wav("x.wav", 1.0);
    wide.row = { "x", juce::String::repeatedString("W", 40), "", "", 1 };
    player->getPlaylist().append(wide);

    EXPECT_EQ(songs->getColumnAutoSizeWidth(1), 30);
    EXPECT_EQ(songs->getColumnAutoSizeWidth(5), 50);
    // There is no column 7, so no text is measured and only the 8 pixels of padding remain.
    EXPECT_EQ(songs->getColumnAutoSizeWidth(7), 8);
    const int artistWidth = juce::Font(12.0f).getStringWidth(songs->getRow(0).artist) + 8;
    EXPECT_EQ(songs->getColumnAutoSizeWidth(3), artistWidth);
    ASSERT_GT(artistWidth, 150);

    auto& header = songs->table->getHeader();
    // Stretching would share the table's width out among the columns again and hide the widths set
    // by autoSizeColumn.
    header.setStretchToFitActive(false);
    songs->table->autoSizeColumn(2);
    EXPECT_EQ(header.getColumnWidth(2), 200) << "the title's minimum wins over a short text";
    songs->table->autoSizeColumn(3);
    EXPECT_EQ(header.getColumnWidth(3), artistWidth);
    songs->table->autoSizeColumn(5);
    EXPECT_EQ(header.getColumnWidth(5), 50);
}

TEST_F(SongListTest, DragDescriptionNamesEachSelectedSong)
{
    const auto a = wav("a.wav", 1.0), b = wav("b.wav", 1.0), c = wav("c.wav", 1.0);
    songs->filesDropped({ a, b, c }, 0, 0);

    juce::SparseSet<int> rows;
    // The ends are excluded, so these are rows 0 and 2; b, between them, must not be named.
    rows.addRange({ 0, 1 });
    rows.addRange({ 2, 3 });
    EXPECT_EQ(songs->getDragSourceDescription(rows).toString(), "Song " + a + " Song " + c);
    EXPECT_EQ(songs->getDragSourceDescription({}).toString(), "");
}

TEST_F(SongListTest, SelectionQueriesFollowTheLowestSelectedRow)
{
    EXPECT_EQ(songs->getSelectedSongIndex(), -1);
    EXPECT_EQ(songs->getSelectedTitle(), "");
    EXPECT_EQ(songs->getSelectedArtist(), "");

    songs->filesDropped({ wav("1-One.wav", 1.0), wav("2-Two.wav", 1.0), wav("3-Three.wav", 1.0) }, 0, 0);
    songs->selectSong(2);
    EXPECT_EQ(songs->getSelectedSongIndex(), 2);
    EXPECT_EQ(songs->getSelectedTitle(), "Three");
    EXPECT_EQ(songs->getSelectedArtist(), "...");

    // The last false keeps the other rows selected, so row 0 joins row 2 and, being lower, becomes
    // the one reported.
    songs->table->selectRow(0, false, false);
    EXPECT_EQ(songs->getSelectedSongIndex(), 0);
    EXPECT_EQ(player->getSelectedSongPaths().size(), 2);

    // Unlike selectRow above, selectSong replaces the selection: one song is left of the two.
    songs->selectSong(1);
    EXPECT_EQ(songs->getSelectedSongs().size(), 1);
    EXPECT_EQ(songs->getSelectedTitle(), "Two");
}

TEST(SongListPaint, RowBackgrounds)
{
    Playlist playlist;
    // The playlist is empty, so painting a background must not depend on a song being at that row.
    SongList list(nullptr, playlist);
    const int width = 50, height = 20;
    auto paintRow = [&](int row, bool selected) {
        // The image starts cleared, so an alpha of 0 afterwards proves that nothing was painted.
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        list.paintRowBackground(g, row, width, height, selected);
        return image;
    };

    EXPECT_EQ(paintRow(0, false).getPixelAt(10, 10).getAlpha(), 0) << "even rows are not painted";
    EXPECT_EQ(paintRow(2, false).getPixelAt(10, 10).getAlpha(), 0);
    EXPECT_EQ(paintRow(1, false).getPixelAt(10, 10).getARGB(), juce::Colour(240, 240, 240).getARGB());

    // Row 2 is left unpainted when not selected, so the colours found here come from the selection
    // alone.
    const auto selected = paintRow(2, true);
    // Allows 4 steps per channel, as a gradient's first and last pixel rows need not hit its end
    // colours exactly; the painted pixel must also be opaque.
    auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 4 && std::abs(a.getGreen() - b.getGreen()) <= 4
               && std::abs(a.getBlue() - b.getBlue()) <= 4 && a.getAlpha() == 255;
    };
    EXPECT_TRUE(near(selected.getPixelAt(5, 0), juce::Colour(111, 113, 214))) << selected.getPixelAt(5, 0).toString();
    EXPECT_TRUE(near(selected.getPixelAt(5, height - 1), juce::Colour(45, 47, 134)))
        << selected.getPixelAt(5, height - 1).toString();
}
}
