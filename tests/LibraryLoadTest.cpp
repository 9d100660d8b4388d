/*
 * Fills a MainWindow's song list from real audio files in a temporary directory and checks what
 * appears and when. A test drops folders on the source list, selects a row to start a load, then
 * pumps the message loop until rows, alerts or corrected lengths arrive. A delaying reader can be
 * put into the playlist, so that a test can save, switch source, play or close while a load is
 * still running. That reader is called off the test's thread, so the counters it shares with the
 * test are atomic. A separate table checks the alert's text without a window.
 */
#include "support/LocaleTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using vmtest::AudioKind;

struct MessageCase
{
    int count;
    const char* expected;  // with paths /1 /2 ...
};

class NotOpenedMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NotOpenedMessage, NamesTheFirstFewAndCountsTheRest)
{
    juce::StringArray paths;
    // Numbering from 1 makes each path tell its place: a count of 2 gives /1 and /2.
    for (int i = 1; i <= GetParam().count; ++i)
        paths.add("/" + juce::String(i));
    EXPECT_EQ(MainWindow::notOpenedMessage(paths), juce::String(GetParam().expected));
}

// A single path follows the colon directly; from two on, a count comes first and each path has its
// own line. At most five are named: 6 leaves "(and 1 more)", and 1234 leaves 1234 - 5 = 1,229,
// with thousands separated. The count is also the test's name, so no two rows may share one.
INSTANTIATE_TEST_SUITE_P(Table, NotOpenedMessage, ::testing::Values(
    MessageCase { 1, "Could not load this file type:/1" },
    MessageCase { 2, "Could not load this file type: 2 files\n/1\n/2" },
    MessageCase { 5, "Could not load this file type: 5 files\n/1\n/2\n/3\n/4\n/5" },
    MessageCase { 6, "Could not load this file type: 6 files\n/1\n/2\n/3\n/4\n/5\n(and 1 more)" },
    MessageCase { 1234, "Could not load this file type: 1,234 files\n/1\n/2\n/3\n/4\n/5\n(and 1,229 more)" }),
    [](const auto& info) { return std::to_string(info.param.count); });

// The window's loads run on the loader's threads: these tests also run under ThreadSanitizer.
struct LibraryLoadThreads : public ::testing::Test
{
    LibraryLoadThreads()
    {
        // The ALSA configuration has to be in place before the window is built and may look for a
        // device.
        vmtest::writeAsoundrcNull();
        player = std::make_unique<MainWindow>(juce::String());
        // A borrowed pointer into the window: a test that replaces player must set this again, or
        // it would point into the destroyed one.
        folders = player->sourceSelection;
    }

    juce::String song(const juce::String& relative)
    {
        const auto file = temp.file(relative);
        file.getParentDirectory().createDirectory();
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        // 800 frames at 8000 Hz are a tenth of a second, so even hundreds of files are written
        // quickly.
        EXPECT_TRUE(vmtest::writeAudioFile(file, AudioKind::wav, 8000.0, 1, 800)) << relative;
        return file.getFullPathName();
    }

    // Each open waits a little, so that a load is still running when the test acts.
    void slowDown(int milliseconds)
    {
        // Call this before the select() that should be slow: a load that has already finished
        // gains nothing from it.
        player->getPlaylist().readers = { [this, milliseconds](const juce::String& path) {
            ++opens;
            // Counted before the sleep, so an open that is still waiting when a test reads the
            // counter is already in it.
            if (path.contains("/A/"))
                ++opensOfA;
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return createReaderForFile(path);
        }, false };
    }

    // Selecting a row starts the load of that source. Row 0 is the Sandbox; dropped folders follow
    // from row 1 in the order they were dropped. The last argument deselects the row selected
    // before.
    void select(int row) { folders->listBox->selectRow(row, false, true); }

    // An MP3 without a frame count whose first frames say little of the rest: 2 s at 64 kbit/s,
    // then 8 s at 320. Its first frame's bitrate over its bytes makes it about 40 s long.
    juce::String unevenMp3(const juce::String& relative)
    {
        const auto low = temp.file("low.mp3"), high = temp.file("high.mp3");
        // The -t option leaves out the encoder's info frame, which would carry the frame count and
        // make the length exact from the start.
        EXPECT_TRUE(vmtest::writeMp3(low, 44100.0, 2, 2 * 44100, { "-t", "-b", "64", "--resample", "44.1" }));
        EXPECT_TRUE(vmtest::writeMp3(high, 44100.0, 2, 8 * 44100, { "-t", "-b", "320", "--resample", "44.1" }));
        juce::MemoryBlock bytes, rest;
        low.loadFileAsData(bytes);
        high.loadFileAsData(rest);
        // MP3 frames can simply be joined. The sizes are about 16,000 bytes for the 2 s at 64
        // kbit/s and 320,000 for the 8 s at 320; read as 64 kbit/s throughout, 336,000 bytes come
        // to 42 s instead of 10.
        bytes.append(rest.getData(), rest.getSize());
        const auto file = temp.file(relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        low.deleteFile();
        high.deleteFile();

        // The fixture is only worth its name when the estimate is far off.
        Playlist::Song row;
        EXPECT_TRUE(Playlist::readSong(file.getFullPathName(), Playlist::Readers::ofFiles(), row));
        EXPECT_TRUE(row.lengthEstimated);
        EXPECT_GT(row.row.length, 30);
        return file.getFullPathName();
    }

    // The decoder's length of a file, as a row holds it.
    static Playlist::Length decodersLength(const juce::String& path)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
        EXPECT_NE(reader, nullptr) << path;
        // An empty length lets the caller's own checks fail instead of dereferencing a null
        // reader.
        return reader == nullptr ? Playlist::Length {} : Playlist::Length { reader->lengthInSamples, reader->sampleRate };
    }

    // Declared before player and so destroyed after it: the window is gone before its files are.
    vmtest::TempDir temp;
    std::unique_ptr<MainWindow> player;
    FolderList* folders = nullptr;
    std::atomic<int> opens { 0 }, opensOfA { 0 };
};

TEST_F(LibraryLoadThreads, AFolderShowsTheSongsOfItsSubfoldersAsTheyAreRead)
{
    // Listed in the order the rows must have, which the checks below compare path by path.
    juce::StringArray expected;
    for (auto name : { "Artist/Album 1/01.wav", "Artist/Album 1/02.wav", "Artist/Album 2/01.wav", "Other/x.wav", "top.wav" })
        expected.add(song("music/" + juce::String(name)));
    folders->filesDropped({ temp.path("music") }, 0, 0);
    // 30 ms for each open leaves time to see the list between its first row and its fifth.
    slowDown(30);

    select(1);
    EXPECT_TRUE(player->isLoading());
    EXPECT_EQ(player->getNumSongs(), 0) << "nothing is read on the message thread";
    EXPECT_TRUE(player->songList->getLoadingText().startsWith("Loading ")) << player->songList->getLoadingText();
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getNumSongs() > 0; }));
    EXPECT_TRUE(player->isLoading()) << "the first rows show before the last is read";
    // Rows must arrive in their final order, so whatever is there now equals the start of the
    // expected list; with two rows, its first two paths.
    EXPECT_EQ(player->songPaths(), juce::StringArray(expected.begin(), player->getNumSongs()));

    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    EXPECT_EQ(player->songPaths(), expected);
    EXPECT_EQ(player->songList->getNumRows(), 5);
    EXPECT_EQ(player->songList->getLoadingText(), "") << "the progress line goes when the load ends";
}

TEST_F(LibraryLoadThreads, AFoldersRowsComeInTheUsersCollation)
{
    // Set before the load, which sorts by it, and held in scope until the rows are checked.
    const vmtest::ScopedCollation collation("en_US.UTF-8");
    ASSERT_TRUE(collation.ok());
    juce::StringArray expected;
    // Case does not separate names (Artist 2, artist 3) and digits compare as numbers: 2, 3, 10,
    // and Track 9 before track 10. The accented É sorts as an E, and Zoë.wav, a file, takes its
    // place among the folders by name. Other scripts follow the Latin one.
    for (auto name : { "Artist 2/b.wav", "Artist 2/Track 9.wav", "Artist 2/track 10.wav", "artist 3/a.wav",
                       "Artist 10/a.wav", "Émile/a.wav", "Zoë.wav", "Αθήνα/a.wav", "Борис/a.wav",
                       "فيروز/a.wav", "東京/a.wav" })
        expected.add(song("music/" + juce::String::fromUTF8(name)));
    folders->filesDropped({ temp.path("music") }, 0, 0);

    select(1);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    EXPECT_EQ(player->songPaths(), expected);
    EXPECT_EQ(player->songList->getNumRows(), expected.size());
}

TEST_F(LibraryLoadThreads, FilesThatDoNotOpenAreToldInOneAlertAtTheEnd)
{
    juce::StringArray broken;
    temp.file("f").createDirectory();
    for (int i = 1; i <= 12; ++i)
    {
        // Two digits keep number order and name order the same. Each broken file sits next to a
        // good one, so failures are spread over the whole load.
        const auto file = temp.file("f/" + juce::String(i).paddedLeft('0', 2) + " broken.mp3");
        ASSERT_TRUE(file.replaceWithText("not a song"));
        broken.add(file.getFullPathName());
        song("f/" + juce::String(i).paddedLeft('0', 2) + " good.wav");
    }
    folders->filesDropped({ temp.path("f") }, 0, 0);

    // Recording starts before the load does, so that no alert can come too early to be seen.
    vmtest::AlertRecorder alerts;
    select(1);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    ASSERT_EQ(alerts.countAfterPosted(1), 1);
    EXPECT_EQ(alerts.alerts[0].title, "Song Error");
    // Failures must be listed in row order, whichever finished first. With 12 of them, five are
    // named and "(and 7 more)" ends the text.
    EXPECT_EQ(alerts.alerts[0].message, MainWindow::notOpenedMessage(broken));
    EXPECT_TRUE(alerts.alerts[0].message.startsWith("Could not load this file type: 12 files\n" + broken[0] + "\n"));
    EXPECT_EQ(player->getNumSongs(), 12);
}

TEST_F(LibraryLoadThreads, SwitchingSourceCancelsTheLoadAtOnce)
{
    // 200 opens of 10 ms each are 2 s of waiting in all, so A is far from finished when three rows
    // have arrived.
    for (int i = 0; i < 200; ++i)
        song("A/s" + juce::String(i).paddedLeft('0', 3) + ".wav");
    const juce::StringArray inB(song("B/1.wav"), song("B/2.wav"));
    folders->filesDropped({ temp.path("A"), temp.path("B") }, 0, 0);
    slowDown(10);

    select(1);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getNumSongs() >= 3; }));
    select(2);
    // Read straight after the switch, with no pumping between: an open of A that starts later
    // raises the counter and fails the comparison below.
    const int opensOfAAtSwitch = opensOfA.load();
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    // Ten times the delay of one open, so that a late reader or row of A would have shown itself.
    vmtest::pumpFor(100);
    EXPECT_EQ(opensOfA.load(), opensOfAAtSwitch) << "A's readers stopped with the switch";
    EXPECT_LT(opensOfAAtSwitch, 200);
    EXPECT_EQ(player->songPaths(), inB) << "no row of A arrived after the switch";
    EXPECT_EQ(player->currentSourceName(), temp.path("B"));
}

TEST_F(LibraryLoadThreads, ASaveDuringTheSandboxLoadKeepsEveryEntryInOrder)
{
    juce::StringArray sandbox;
    // Entry 20 gets a path but no file, and entry 7 is overwritten with text below: one file
    // missing, one that exists but does not open.
    for (int i = 0; i < 60; ++i)
        sandbox.add(i == 20 ? temp.path("gone.wav") : song("s" + juce::String(i).paddedLeft('0', 2) + ".wav"));
    const auto stranger = song("stranger.wav");
    juce::File(sandbox[7]).replaceWithText("no longer a song");
    // Gives row 1 a source without songs, to leave the Sandbox for and come back from.
    temp.file("empty-folder").createDirectory();
    folders->filesDropped({ temp.path("empty-folder") }, 0, 0);

    vmtest::AlertRecorder alerts;
    player->loadSandboxSongs(sandbox);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    ASSERT_EQ(alerts.countAfterPosted(2), 2);  // the broken one, the gone one
    juce::StringArray shown = sandbox;
    // The higher index goes first; removing 7 first would move the gone file to 19.
    shown.remove(20);
    shown.remove(7);
    ASSERT_EQ(player->songPaths(), shown);
    // The gone file is not shown but stays stored, so 58 rows stand for 59 stored entries.
    juce::StringArray kept = sandbox;
    kept.remove(7);  // a file that does not open leaves the Sandbox, as before
    ASSERT_EQ(player->storedSandbox(), kept);

    // Again, slowly: the Sandbox is reloaded while a save comes in.
    select(1);
    slowDown(20);
    select(0);
    // A few rows are in and most are not: a save that wrote just the rows shown would lose the
    // rest.
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getNumSongs() >= 4; }));
    ASSERT_TRUE(player->isLoading());
    player->songList->filesDropped({ stranger }, 0, 0);  // joins the end of the load
    player->saveSettings();

    auto stored = readSettings(MainWindow::getSettingsFile());
    juce::StringArray all = kept;
    // The dropped song comes after all 59 entries, including those still unread when it was
    // dropped.
    all.add(stranger);
    EXPECT_EQ(stored.sandbox, all);

    // Leaving the Sandbox mid-load and closing keep them too.
    select(1);
    EXPECT_EQ(player->storedSandbox(), all);
    select(0);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getNumSongs() >= 2; }));
    ASSERT_TRUE(player->isLoading());
    // Destroys the window in mid-load; the file is read only afterwards, when the window can write
    // no more.
    player.reset();
    EXPECT_EQ(readSettings(MainWindow::getSettingsFile()).sandbox, all);
}

// Rows join while a song plays: its index stays, and the source still cannot change.
TEST_F(LibraryLoadThreads, RowsJoiningWhileASongPlaysLeaveItPlaying)
{
    vmtest::FakeOutput* output = nullptr;
    player.reset();
    player = vmtest::makeWindowWithFakeOutput(output);
    folders = player->sourceSelection;
    for (int i = 0; i < 40; ++i)
        song("A/s" + juce::String(i).paddedLeft('0', 2) + ".wav");
    // The same folder twice gives rows 1 and 2, so selecting row 2 is a real change of source.
    folders->filesDropped({ temp.path("A"), temp.path("A") }, 0, 0);
    slowDown(15);

    select(1);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return player->getNumSongs() >= 2; }));
    player->songList->selectSong(1);
    player->buttonClicked(player->playButton);
    ASSERT_TRUE(player->isPlaying());
    const auto playing = player->getSongPath(1);
    // Taken in mid-load, to prove later that rows did join after playback began.
    const int before = player->getNumSongs();

    select(2);
    EXPECT_EQ(folders->currentRow, 1) << "the source change is refused while a song plays";
    // 512 frames are fewer than the song's 800, so it cannot end and move the index by itself.
    output->renderBlocks(2, 256);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    EXPECT_GT(player->getNumSongs(), before);
    EXPECT_EQ(player->getNumSongs(), 40);
    EXPECT_EQ(player->currentSong(), 1);
    EXPECT_EQ(player->getSongPath(1), playing);
    EXPECT_TRUE(player->isPlaying());
    player->buttonClicked(player->stopButton);
}

// A row shows the estimate at once; the decoder's exact length replaces it after the load,
// for a folder's songs and for songs dropped when no load runs.
TEST_F(LibraryLoadThreads, EstimatedLengthsAreCorrectedOnceTheLoadIsDone)
{
    const auto inFolder = unevenMp3("Album/uneven.mp3");
    song("Album/plain.wav");
    const auto dropped = unevenMp3("elsewhere/uneven.mp3");
    // Both MP3s are built from the same parts, so one exact length serves for both.
    const auto exact = decodersLength(inFolder);
    ASSERT_GT(exact.frames, 9 * 44100);
    // Scan results arrive through the message loop, so it is pumped until no scan is left. The
    // index is checked before the row is read, because a failed ASSERT leaves just this lambda.
    const auto expectExact = [&](int index, const char* where) {
        ASSERT_TRUE(vmtest::pumpUntil([&] { return ! player->isScanningLengths(); })) << where;
        ASSERT_LT(index, player->getNumSongs()) << where;
        const auto& row = player->getPlaylist()[index];
        EXPECT_FALSE(row.lengthEstimated) << where;
        EXPECT_EQ(row.frames, exact.frames) << where;
        EXPECT_EQ(row.sampleRate, exact.sampleRate) << where;
        // Whole seconds, rounded down: 10.9 s shows as 10.
        EXPECT_EQ(row.row.length, (int) ((double) exact.frames / exact.sampleRate)) << where;
    };

    folders->filesDropped({ temp.path("Album") }, 0, 0);
    select(1);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    // plain.wav sorts before uneven.mp3, which puts the MP3 at index 1.
    ASSERT_EQ(player->getSongPath(1), inFolder);
    expectExact(1, "in a folder");

    select(0);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));
    player->addSongs({ dropped });
    // No pumping comes before this check: with no load running, addSongs has the row in place when
    // it returns.
    ASSERT_EQ(player->getSongPath(0), dropped);
    expectExact(0, "dropped on the Sandbox");
}

// The song playing shows the estimate until its scan is told, then the exact length in its
// time label and to the desktop.
TEST_F(LibraryLoadThreads, TheSongPlayingShowsItsExactLengthOnceScanned)
{
    vmtest::FakeOutput* output = nullptr;
    player.reset();
    player = vmtest::makeWindowWithFakeOutput(output);
    const auto mp3 = unevenMp3("uneven.mp3");
    const auto exact = decodersLength(mp3);
    const int exactSeconds = (int) ((double) exact.frames / exact.sampleRate);
    ASSERT_TRUE(vmtest::waitUntilLoaded(*player));

    // Played before the message loop runs again: the scan's finding is told on it.
    player->addSongs({ mp3 });
    ASSERT_EQ(player->getNumSongs(), 1);
    const auto estimate = player->getPlaylist()[0].row.length;
    // If the two were equal, the label could not show that it had been corrected.
    ASSERT_NE(estimate, exactSeconds);
    player->songList->selectSong(0);
    player->buttonClicked(player->playButton);
    ASSERT_TRUE(player->isPlaying());
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/" + SongList::formatLength(estimate));

    ASSERT_TRUE(vmtest::pumpUntil([&] { return ! player->isScanningLengths(); }));
    EXPECT_EQ(player->songTimeLabel->getText(), "0:00/" + SongList::formatLength(exactSeconds));
    // The desktop gets the unrounded length in microseconds, while the label shows whole seconds.
    EXPECT_EQ(player->getMediaState().lengthUs, toMicroseconds((double) exact.frames / exact.sampleRate));
    EXPECT_EQ(player->getPlaylist()[0].frames, exact.frames);
    player->buttonClicked(player->stopButton);
}
}
