/*
 * Drives a real MainWindow with audio files written to a temporary directory, and checks that the
 * song paths, the list's rows and the Sandbox agree after songs are added, removed or loaded.
 * Songs added or dropped are in place when the call returns, and their alerts can be counted at
 * once. Loading a source is asynchronous, so those tests go through load(), which waits, and the
 * Sandbox reloads then wait for posted alerts too. An AlertRecorder has to exist before the action
 * whose alerts it counts. The last two tests also change the open file limit, which belongs to the
 * whole process and not to one test.
 */
#include "support/AudioTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "audio/AudioReaderFactory.h"
#include "app/App.h"
#include "views/FolderList.h"
#include "views/SongList.h"
#include "player/MainWindow.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
using vmtest::AudioKind;

struct PlaylistTest : public ::testing::Test
{
    // The ALSA file must be in place before the window is made: a window that finds no usable
    // device posts an "Audio Error" alert soon after its construction, and the recorders in these
    // tests would count it.
    PlaylistTest()
    {
        vmtest::writeAsoundrcNull();
        player = std::make_unique<MainWindow>(juce::String());
    }

    // Writes a mono file at 8000 Hz, so the frame count is seconds times 8000: the default 0.5
    // gives 4000 frames. Without a folder the file goes straight into the temporary directory. A
    // failed write is recorded with EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    juce::String song(const juce::String& name, double seconds = 0.5, AudioKind kind = AudioKind::wav,
                      const juce::File* folder = nullptr)
    {
        const auto file = (folder != nullptr ? *folder : temp.dir()).getChildFile(name);
        EXPECT_TRUE(vmtest::writeAudioFile(file, kind, 8000.0, 1, (juce::int64) (seconds * 8000.0))) << name;
        return file.getFullPathName();
    }

    // The length is fixed at two seconds of stereo, 88200 frames at 44100 Hz, which is where an
    // expected row length of 2 comes from.
    juce::String mp3(const juce::String& name, const juce::File* folder = nullptr)
    {
        const auto file = (folder != nullptr ? *folder : temp.dir()).getChildFile(name);
        EXPECT_TRUE(vmtest::writeMp3(file, 44100.0, 2, 44100 * 2)) << name;
        return file.getFullPathName();
    }

    // Loads a source and waits for its songs, which are read off the message thread.
    void load(const juce::String& source)
    {
        player->loadSource(source);
        EXPECT_TRUE(vmtest::waitUntilLoaded(*player));
    }

    // Declared before the player so that it is destroyed after it: members go in reverse order,
    // and the window is gone before the directory object that its songs live under.
    vmtest::TempDir temp;
    std::unique_ptr<MainWindow> player;
};

TEST_F(PlaylistTest, AddSongsOpensWhatItCanAndAlertsOncePerFailure)
{
    const auto a = mp3("a.mp3");
    const auto b = temp.path("b.xyz");
    const auto c = song("c.wav", 3.5);
    // The file exists and can be read, so the failure comes from what it is and not from a missing
    // path. It stands between two good songs to show that the rest of the list is still added.
    juce::File(b).replaceWithText("x");

    vmtest::AlertRecorder alerts;
    player->addSongs({ a, b, c });

    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + b));
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, c));
    EXPECT_EQ(player->getNumSongs(), 2);
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, c)) << "the Sandbox is the selected source";
    EXPECT_EQ(player->songList->getRow(0).length, 2);
    // 3.5 seconds are held as 3 whole seconds.
    EXPECT_EQ(player->songList->getRow(1).length, 3);
    player->addSongs({});
    EXPECT_EQ(player->getNumSongs(), 2);
}

TEST_F(PlaylistTest, LengthsAreTruncatedTowardZero)
{
    // About 479200 frames at 8000 Hz are 59.9 seconds. Rounding to the nearest second would give
    // 60, the same as the next song, so the pair tells truncation from rounding.
    const auto almost = song("almost.wav", 59.9);
    const auto exact = song("exact.wav", 60.0);
    player->addSongs({ almost, exact });
    ASSERT_EQ(player->getNumSongs(), 2);
    EXPECT_EQ(player->songList->getRow(0).length, 59);
    EXPECT_EQ(player->songList->getRow(1).length, 60);
}

TEST_F(PlaylistTest, APathGivenTwiceStandsTwice)
{
    const auto a = song("a.wav");
    player->songList->filesDropped({ a, a }, 0, 0);
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, a));
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, a));
    EXPECT_EQ(player->songList->getNumRows(), 2);
    EXPECT_EQ(player->getNumSongs(), 2);
}

TEST_F(PlaylistTest, CommandLineFilesJoinTheSandbox)
{
    const auto a = song("a.wav"), b = song("b.wav");
    vmtest::AlertRecorder alerts;
    // A second window beside the fixture's own. The count below needs no wait, since the alert is
    // raised before the constructor returns.
    MainWindow withFiles(a + "  " + b);
    EXPECT_EQ(withFiles.songPaths(), juce::StringArray(a, b));
    EXPECT_EQ(withFiles.sandboxPaths(), juce::StringArray(a, b));
    // The empty token between the two spaces is tried as a file and fails like any other.
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:"));
}

TEST_F(PlaylistTest, FolderListingTakesSongEndingsInAnyCaseAndSubFolders)
{
    const auto folder = temp.file("music");
    const auto live = folder.getChildFile("live");
    // Creates the parent folder as well, so music needs no call of its own before files are
    // written into it.
    live.createDirectory();
    const auto a = mp3("A.MP3", &folder);
    const auto b = mp3("b.mp3", &folder);
    const auto c = song("c.Wav", 0.5, AudioKind::wav, &folder);
    const auto d = song("d.aiff", 0.5, AudioKind::aiff, &folder);
    folder.getChildFile("e.txt").replaceWithText("text");
    folder.getChildFile("f.MKV").replaceWithText("not ours");
    const auto f = song("f.wav", 0.5, AudioKind::wav, &live);

    load(folder.getFullPathName());
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, b, c, d, f));
    EXPECT_EQ(player->songList->getNumRows(), 5);
}

// Names from older rips, cameras and Windows machines open and list like their lower-case
// twins, with the same lengths and tags.
TEST_F(PlaylistTest, UpperCaseEndingsListAndOpenLikeTheirTwins)
{
    const auto upper = temp.file("upper");
    const auto lower = temp.file("lower");
    upper.createDirectory();
    lower.createDirectory();
    // The position in the list decides the kind of file written below: 0 and 1 are MP3, then FLAC,
    // Ogg, WAV and AIFF. Both lists must keep that order.
    juce::StringArray upperNames { "S.MP3", "Track.Mp3", "UP.FLAC", "UP.OGG", "UP.WAV", "UP.AIF" };
    juce::StringArray lowerNames { "S.mp3", "Track.mp3", "UP.flac", "UP.ogg", "UP.wav", "UP.aif" };
    for (const auto* folder : { &upper, &lower })
    {
        const auto& names = folder == &upper ? upperNames : lowerNames;
        mp3(names[0], folder);
        mp3(names[1], folder);
        // The lengths from here on differ by a whole second, so these four rows show 1, 2, 3 and
        // 4, and a row paired with the wrong twin among them is noticed.
        song(names[2], 1.5, AudioKind::flac, folder);
        song(names[3], 2.5, AudioKind::ogg, folder);
        song(names[4], 3.5, AudioKind::wav, folder);
        song(names[5], 4.5, AudioKind::aiff, folder);
    }

    vmtest::AlertRecorder alerts;
    load(lower.getFullPathName());
    // The rows are copied because the second load replaces what the list holds.
    std::vector<SongRow> lowerRows;
    for (int i = 0; i < player->songList->getNumRows(); ++i)
        lowerRows.push_back(player->songList->getRow(i));
    const auto lowerPaths = player->songPaths();
    load(upper.getFullPathName());
    EXPECT_EQ(alerts.count(), 0);
    ASSERT_EQ(player->songPaths().size(), 6);
    ASSERT_EQ(player->songList->getNumRows(), 6);
    ASSERT_EQ(lowerRows.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        // Only the file names are compared, in lower case, as the two songs lie in different
        // folders.
        EXPECT_EQ(juce::File(player->getSongPath(i)).getFileName().toLowerCase(),
                  juce::File(lowerPaths[i]).getFileName().toLowerCase());
        const auto& u = player->songList->getRow(i);
        const auto& l = lowerRows[(size_t) i];
        EXPECT_EQ(u.length, l.length) << lowerPaths[i];
        EXPECT_EQ(u.title, l.title) << lowerPaths[i];
        EXPECT_EQ(u.artist, l.artist) << lowerPaths[i];
    }
    EXPECT_EQ(player->getNumSongs(), 6);
}

TEST_F(PlaylistTest, FolderSongsComeSortedByName)
{
    const auto folder = temp.file("album");
    folder.createDirectory();
    juce::StringArray expected;
    for (auto name : { "10 ten.wav", "2 two.wav", "1 one.wav", "Zed.wav", "alpha.wav" })
        song(name, 0.2, AudioKind::wav, &folder);
    // Numbers sort by value and letters without regard to case. Plain character order would
    // instead give 1, 10, 2, Zed, alpha.
    for (auto name : { "1 one.wav", "2 two.wav", "10 ten.wav", "alpha.wav", "Zed.wav" })
        expected.add(folder.getChildFile(name).getFullPathName());

    load(folder.getFullPathName());
    EXPECT_EQ(player->songPaths(), expected);
}

TEST_F(PlaylistTest, MissingFoldersAndFilesLoadAnEmptyPlaylistSilently)
{
    // A song is listed first, so that an empty playlist afterwards is the work of the load.
    player->songList->filesDropped({ song("a.wav") }, 0, 0);
    const auto file = song("not-a-folder.wav");
    for (auto name : { temp.path("vanished"), file, juce::String("relative/folder") })
    {
        load(name);
        EXPECT_EQ(player->getNumSongs(), 0) << name;
        EXPECT_TRUE(player->songPaths().isEmpty());
        EXPECT_EQ(player->songList->getNumRows(), 0);
    }
}

TEST_F(PlaylistTest, RemoveSongsTakesTheHighestIndexFirst)
{
    juce::StringArray files;
    // The files hold 800, 1600, 2400, 3200 and 4000 frames. All are shorter than a second, so
    // their lengths in whole seconds would be 0 and could not tell them apart.
    for (int i = 0; i < 5; ++i)
        files.add(song("s" + juce::String(i) + ".wav", 0.1 * (i + 1)));
    player->addSongs(files);

    juce::SparseSet<int> rows;
    // The end of a range is exclusive, so these are rows 1 and 3. Taking row 1 out first would
    // move s4 to index 3, and the second removal would then hit s4 instead of s3.
    rows.addRange({ 1, 2 });
    rows.addRange({ 3, 4 });
    player->removeSongs(rows);

    EXPECT_EQ(player->songPaths(), juce::StringArray(files[0], files[2], files[4]));
    EXPECT_EQ(player->sandboxPaths(), player->songPaths());
    ASSERT_EQ(player->getNumSongs(), 3);
    // Each length went with its own path: lengths in frames tell them apart.
    EXPECT_EQ(player->getPlaylist()[1].frames, 2400);
    EXPECT_EQ(player->getPlaylist()[2].frames, 4000);
}

TEST_F(PlaylistTest, SandboxReloadDropsSongsThatNoLongerOpen)
{
    const auto a = song("a.wav"), b = song("b.wav"), c = song("c.wav");
    player->songList->filesDropped({ a, b, c }, 0, 0);
    // The file is still there but no longer decodes. That is treated differently from a file that
    // has vanished, which keeps its place in the stored Sandbox, as the next test shows.
    juce::File(b).replaceWithText("no longer a song");

    vmtest::AlertRecorder alerts;
    load("Sandbox");
    ASSERT_EQ(alerts.countAfterPosted(1), 1);
    EXPECT_TRUE(alerts.contains("Song Error", "Could not load this file type:" + b));
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, c));
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, c));
    EXPECT_EQ(player->currentSourceName(), "Sandbox");
}

// Songs that vanish while the player runs (a drive unplugged) are kept in their places; they
// are told about once, not at every reload, and show again when they are back.
TEST_F(PlaylistTest, SandboxReloadKeepsSongsThatVanishedAndShowsThemWhenBack)
{
    const auto a = song("a.wav"), b = song("b.wav"), c = song("c.wav"), d = song("d.wav");
    player->songList->filesDropped({ a, b, c, d }, 0, 0);
    juce::File(b).deleteFile();
    juce::File(d).deleteFile();

    const auto folder = temp.file("folder");
    folder.createDirectory();
    // Loading the empty folder in between leaves the Sandbox, so the second load has to read it
    // anew. The recorder is made afresh in each call, so the expected count covers both Sandbox
    // loads together: 1 means that the second one stayed silent.
    auto reloadTwice = [&](int expectedAlerts, const juce::String& message) {
        vmtest::AlertRecorder alerts;
        load("Sandbox");
        load(folder.getFullPathName());
        load("Sandbox");
        EXPECT_EQ(alerts.countAfterPosted(expectedAlerts), expectedAlerts);
        if (expectedAlerts > 0)
            EXPECT_TRUE(alerts.contains("Not Available", message));
    };

    reloadTwice(1, MainWindow::unavailableMessage(2, 0));
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, c));
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, c));
    // Two views of one Sandbox: sandboxPaths() gives the songs that can be shown, storedSandbox()
    // also keeps b and d in their places, which lets them return in order.
    EXPECT_EQ(player->storedSandbox(), juce::StringArray(a, b, c, d));

    // c goes too: the one alert counts all three.
    juce::File(c).deleteFile();
    reloadTwice(1, MainWindow::unavailableMessage(3, 0));
    EXPECT_EQ(player->songPaths(), juce::StringArray(a));

    ASSERT_TRUE(vmtest::writeAudioFile(juce::File(b), AudioKind::wav, 8000.0, 1, 4000));
    ASSERT_TRUE(vmtest::writeAudioFile(juce::File(c), AudioKind::wav, 8000.0, 1, 4000));
    // No alert although d is still gone, because it was already told about. Only a new loss raises
    // one.
    reloadTwice(0, {});
    EXPECT_EQ(player->songPaths(), juce::StringArray(a, b, c));
    EXPECT_EQ(player->songList->getNumRows(), 3);
    EXPECT_EQ(player->storedSandbox(), juce::StringArray(a, b, c, d));
}

// On screen, the Sandbox's rows are its songs: what joins it shows at once.
TEST_F(PlaylistTest, AddToSandboxShowsTheSongsAtOnceWhileItIsOnScreen)
{
    const auto a = song("a.wav");
    player->addToSandbox({ a, a });
    EXPECT_EQ(player->sandboxPaths(), juce::StringArray(a, a));
    EXPECT_EQ(player->getNumSongs(), 2);
    EXPECT_EQ(player->songList->getNumRows(), 2);
}

TEST_F(PlaylistTest, AFolderOfFiveThousandSongsLoadsUnderTheUsualOpenFileLimit)
{
    const auto folder = temp.file("big");
    folder.createDirectory();
    const auto source = temp.file("one.wav");
    // 80 frames are a hundredth of a second, which keeps 5000 copies quick to write and read.
    ASSERT_TRUE(vmtest::writeAudioFile(source, AudioKind::wav, 8000.0, 1, 80));
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(source.copyFileTo(folder.getChildFile("song" + juce::String(i) + ".wav")));

    // The soft limit a desktop session usually starts with.
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The hard limit is the ceiling up to which an ordinary process may raise its soft limit, so
    // with a low one the test could not make room for 5000 files.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 6000)
        GTEST_SKIP() << "the hard limit of open files is too low for this test";
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    raiseOpenFileLimit();

    vmtest::AlertRecorder alerts;
    load(folder.getFullPathName());
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(player->getNumSongs(), 5000);
    EXPECT_EQ(player->songList->getNumRows(), 5000);
}

// Listed songs hold no file open: a Sandbox of 200 songs of every kind loads under a soft
// limit only a few descriptors above what the player holds empty, and leaves none open.
TEST_F(PlaylistTest, ListedSongsHoldNoDescriptorAndLoadUnderAnyOpenFileLimit)
{
    const auto folder = temp.file("kinds");
    folder.createDirectory();
    const juce::String sources[] = { mp3("one.mp3"), song("one.flac", 0.5, AudioKind::flac),
                                     song("one.ogg", 0.5, AudioKind::ogg), song("one.wav") };
    juce::StringArray songs;
    for (int i = 0; i < 200; ++i)
    {
        const juce::File source(sources[i % 4]);
        const auto copy = folder.getChildFile("song" + juce::String(i) + source.getFileExtension());
        ASSERT_TRUE(source.copyFileTo(copy));
        songs.add(copy.getFullPathName());
    }

    // Counted with the window up and no songs listed, as the base for both the lowered limit and
    // the final check.
    const int before = vmtest::countOpenFileDescriptors();
    {
        // The counter sees a song held open.
        std::unique_ptr<juce::AudioFormatReader> held(createReaderForFile(songs[0]));
        ASSERT_NE(held, nullptr);
        ASSERT_GT(vmtest::countOpenFileDescriptors(), before);
    }

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // With 20 descriptors open the limit becomes 52, far too few if 200 songs each kept a file
    // open, yet enough for the files open while loading. jmin keeps the new limit from exceeding
    // the present one.
    low.rlim_cur = juce::jmin<rlim_t>(saved.rlim_cur, (rlim_t) before + 32);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    vmtest::AlertRecorder alerts;
    player->loadSandboxSongs(songs);
    EXPECT_TRUE(vmtest::waitUntilLoaded(*player));
    const int after = vmtest::countOpenFileDescriptors();
    // Restored before the results are checked. Between the lowering and this line only EXPECT may
    // be used, since a failing ASSERT would return and leave the low limit to the tests that
    // follow.
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(player->getNumSongs(), 200);
    EXPECT_EQ(player->songList->getNumRows(), 200);
    // The margin of 4 allows for descriptors that have nothing to do with songs, and is still far
    // below one for each of the 200.
    EXPECT_LE(after, before + 4);
}
}
