/*
 * Checks three things in turn: the folder walk that lists songs, the loader that reads them on
 * several threads, and the scanner that finds lengths in the background. The walk runs on real
 * temporary trees, while most of the thread tests use openers that make up songs from the number
 * in a path, so no audio files are needed and each result can be told from its name. Work done on
 * other threads reaches the test only while it pumps messages, so the thread tests start work,
 * pump until it ends or enough has arrived, then look at what was collected. Openers and
 * collectors are declared before the loader or scanner that uses them, and so outlive it.
 */
#include "support/LocaleTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "library/LengthScanner.h"
#include "library/SongLoader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
// Empty files and folders under a temporary folder, by relative path ("a/b/" is a folder).
struct Tree
{
    explicit Tree(std::initializer_list<const char*> entries)
    {
        // Failures are recorded with EXPECT because the ASSERT macros return from the function,
        // which a constructor does not allow.
        for (auto* entry : entries)
        {
            const juce::String path(entry);
            if (path.endsWith("/"))
                EXPECT_TRUE(temp.file(path.dropLastCharacters(1)).createDirectory());
            else
                EXPECT_TRUE(temp.file(path).create());
        }
    }
    juce::File root() const { return temp.dir(); }
    juce::String path(const juce::String& relative) const { return temp.path(relative); }
    // The link is made at from, under the root; to is stored as given, so callers pass absolute
    // paths. The order is the reverse of symlink's own. The target need not exist, which lets a
    // test make dead links.
    bool link(const juce::String& from, const juce::String& to) const
    {
        return ::symlink(to.toRawUTF8(), path(from).toRawUTF8()) == 0;
    }
    // What listSongsUnder finds, relative to the root, for a user of the locale.
    juce::StringArray listed(const char* locale = "en_US.UTF-8") const
    {
        const vmtest::ScopedCollation collation(locale);
        EXPECT_TRUE(collation.ok()) << locale;
        juce::StringArray found;
        listSongsUnder(root(), [&](const juce::String& p) {
            // Only the root's own prefix is cut off, so a song reached through a link shows the
            // link's path: out/o.mp3, not the path in the other tree. A path outside the root
            // would become an empty string and fail the comparison.
            found.add(p.fromFirstOccurrenceOf(root().getFullPathName() + "/", false, false));
            return true;
        });
        return found;
    }

    vmtest::TempDir temp;
};

// Files and folders are sorted together by name, ignoring case, with numbers compared by value: "2
// two" before "10 ten", Album 2 before Album 10, and the folder Band between a.WAV and Zed.mp3.
// Hidden folders are not entered, other file types are left out, and the extension's case does not
// matter.
TEST(FolderWalk, SongsOfSubfoldersComeInTheTreesNaturalOrder)
{
    const Tree tree { "10 ten.wav", "2 two.wav", "a.WAV", "notes.txt", "cover.jpg",
                      "Band/", "Band/Album 10/", "Band/Album 10/1.flac", "Band/Album 2/", "Band/Album 2/2.mp3",
                      "Band/Album 2/10.ogg", "Band/b.aiff", "band c/", "band c/x.mp3", "empty/", "Zed.mp3",
                      ".hidden/", ".hidden/h.wav", "Band/.git/", "Band/.git/g.wav" };
    EXPECT_EQ(tree.listed(), juce::StringArray({ "2 two.wav", "10 ten.wav", "a.WAV", "Band/Album 2/2.mp3",
                                                 "Band/Album 2/10.ogg", "Band/Album 10/1.flac", "Band/b.aiff",
                                                 "band c/x.mp3", "Zed.mp3" }));
}

// Folders are visited once, under the first path that reaches them in listing order. The link
// inner sorts before out, so i.wav is listed as inner/i.wav and not again under out; out2 adds
// nothing after out. Files are not merged this way: link.wav and out/o.mp3 are the same file, and
// both are listed.
TEST(FolderWalk, LinksAreFollowedOnceAndALoopEnds)
{
    const Tree outside { "o.mp3", "inner/", "inner/i.wav" };
    const Tree tree { "A/", "A/s.wav", "z.wav" };
    ASSERT_TRUE(tree.link("A/back", tree.root().getFullPathName()));    // a loop to the top
    ASSERT_TRUE(tree.link("A/again", tree.path("A")));                 // a loop to itself
    ASSERT_TRUE(tree.link("out", outside.root().getFullPathName()));   // a folder elsewhere
    ASSERT_TRUE(tree.link("out2", outside.root().getFullPathName()));  // the same folder again
    ASSERT_TRUE(tree.link("inner", outside.path("inner")));            // inside a folder listed later
    ASSERT_TRUE(tree.link("link.wav", outside.path("o.mp3")));        // a linked song is a song
    ASSERT_TRUE(tree.link("dead.wav", tree.path("nowhere.wav")));
    ASSERT_TRUE(tree.link("deaddir", tree.path("nowhere")));

    EXPECT_EQ(tree.listed(), juce::StringArray({ "A/s.wav", "inner/i.wav", "link.wav", "out/o.mp3", "z.wav" }));
}

TEST(FolderWalk, FoldersThatCannotBeReadAreSkipped)
{
    const Tree tree { "1.wav", "locked/", "locked/x.wav", "m/", "m/y.wav", "z.wav" };
    ASSERT_EQ(::chmod(tree.root().getFullPathName().toRawUTF8(), 0755), 0);  // the other user may look in
    ASSERT_EQ(::chmod(tree.path("locked").toRawUTF8(), 0), 0);

    juce::StringArray listed;
    {
        // The walk has to run inside this scope, since a privileged user can read a folder
        // whatever its mode.
        vmtest::AsNobody nobody;
        // Proves that the mode really shuts this user out; if the folder could be opened, the test
        // would say nothing about skipping.
        DIR* probe = ::opendir(tree.path("locked").toRawUTF8());
        if (probe != nullptr)
            ::closedir(probe);
        ASSERT_EQ(probe, nullptr) << "the folder can be read";
        listed = tree.listed();
    }
    ::chmod(tree.path("locked").toRawUTF8(), 0755);
    EXPECT_EQ(listed, juce::StringArray({ "1.wav", "m/y.wav", "z.wav" }));
}

TEST(FolderWalk, WhatIsNotAFolderListsNothing)
{
    const Tree tree { "a.wav" };
    for (const auto& path : { tree.path("a.wav"), tree.path("missing"), juce::String("relative") })
    {
        int found = 0;
        // A juce::File must be built from an absolute path, so the relative case is passed as an
        // empty File.
        listSongsUnder(juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File(), [&](const juce::String&) {
            ++found;
            return true;
        });
        EXPECT_EQ(found, 0) << path;
    }
}

//==== The loader ===============================================================================

// What a loader hands the message thread.
struct Collector : SongLoader::Listener
{
    // Takes the outcomes out of the batch by moving them. The members need no lock because the
    // loader calls on the message thread, which is also the thread that pumps and reads them.
    void songsArrived(std::vector<SongLoader::Outcome>& batch) override
    {
        ++batches;
        for (auto& outcome : batch)
            arrived.push_back(std::move(outcome));
    }
    // Counted rather than flagged, so that a second end of the same load would show.
    void loadEnded() override { ++ended; }

    juce::StringArray paths() const
    {
        juce::StringArray result;
        for (auto& outcome : arrived)
            result.add(outcome.song.path);
        return result;
    }

    std::vector<SongLoader::Outcome> arrived;
    int batches = 0;
    int ended = 0;
};

// Opens made-up songs: a path with "bad" in it does not open, any other is a song whose
// length in frames is the number in its name. Each open takes a while that varies from file
// to file, so that the readers finish out of order.
struct SlowOpener
{
    // The lambda holds this, so the opener must outlive every read. The false after it says that
    // headers do not stand in for the opener: each path comes here, though no such file exists.
    explicit SlowOpener(Playlist& playlist, int microseconds = 300)
    {
        playlist.readers = { [this, microseconds](const juce::String& path) -> juce::AudioFormatReader* {
            const int inFlight = ++opening;
            // Raises mostAtOnce to inFlight if that is higher. A failed exchange reloads seen with
            // the value another thread stored, and the loop ends once seen is at least inFlight.
            for (int seen = mostAtOnce.load(); inFlight > seen && ! mostAtOnce.compare_exchange_weak(seen, inFlight);)
                ;
            // "/nowhere/s12.wav" gives "12.wav" after the last s, and so 12; "/nowhere/bads13.wav"
            // gives 13.
            const int number = path.fromLastOccurrenceOf("s", false, false).getIntValue();
            // Batch work at the process's own priority, under the readers' name: at nice 10
            // a busy machine starved them.
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            // On Linux a nice value belongs to a thread: 0 asks for the calling reader's, getpid()
            // for the main thread's. The two must match.
            if (::sched_getscheduler(0) != SCHED_BATCH || ::getpriority(PRIO_PROCESS, 0) != ::getpriority(PRIO_PROCESS, (id_t) ::getpid())
                || std::strcmp(name, "Song reader") != 0)
                ++notAsBatchWork;
            // With the default 300, s12 waits 300 * (1 + 2) = 900 microseconds; waits range from
            // 300 to 1500.
            std::this_thread::sleep_for(std::chrono::microseconds(microseconds * (1 + number % 5)));
            // Counted before opening goes down, so once opening is 0 every finished open is in
            // opened.
            ++opened;
            --opening;
            if (path.contains("bad"))
                return nullptr;
            // One frame more than the number, so s0 has 1 frame rather than none, and s12 has 13.
            return new vmtest::SyntheticReader(8000.0, number + 1, number);
        }, false };
    }
    std::atomic<int> opening { 0 }, mostAtOnce { 0 }, opened { 0 }, notAsBatchWork { 0 };
};

// With badEvery 10, the paths at 3, 13, 23 and so on are bad. Zero makes none bad and is tested
// before the remainder is taken; values of 1 to 3 make none bad either, as no remainder is then 3.
juce::StringArray madeUpPaths(int count, int badEvery = 0)
{
    juce::StringArray paths;
    for (int i = 0; i < count; ++i)
        paths.add(juce::String(badEvery > 0 && i % badEvery == 3 ? "/nowhere/bad" : "/nowhere/") + "s"
                  + juce::String(i) + ".wav");
    return paths;
}

TEST(SongLoaderThreads, SongsArriveInListingOrderWhileSeveralAreReadAtOnce)
{
    Playlist playlist;
    SlowOpener opener(playlist);
    Collector collector;
    SongLoader loader(collector, playlist, 3);

    const auto paths = madeUpPaths(400, 10);
    loader.startPaths(paths, false);
    EXPECT_TRUE(loader.isRunning());
    ASSERT_TRUE(vmtest::pumpUntil([&] { return collector.ended > 0; }, 60000));

    EXPECT_EQ(collector.ended, 1);
    EXPECT_FALSE(loader.isRunning());
    EXPECT_EQ(collector.paths(), paths);
    EXPECT_GT(collector.batches, 1) << "rows join in batches, not all at the end";
    for (int i = 0; i < paths.size(); ++i)
    {
        const auto& outcome = collector.arrived[(size_t) i];
        if (paths[i].contains("bad"))
        {
            // A file that does not open still arrives in its place in the order, so indexes into
            // arrived and paths stay in step.
            EXPECT_EQ(outcome.kind, SongLoader::Outcome::notOpened) << i;
            continue;
        }
        EXPECT_EQ(outcome.kind, SongLoader::Outcome::loaded) << i;
        EXPECT_EQ(outcome.song.frames, i + 1) << "each song keeps its own length";
        EXPECT_EQ(outcome.song.row.title, "s" + juce::String(i));
    }
    EXPECT_GE(opener.mostAtOnce.load(), 2) << "the readers work side by side";
    EXPECT_EQ(opener.notAsBatchWork.load(), 0) << "opened outside a batch thread named Song reader at the process's priority";
    EXPECT_EQ(loader.pathsNotArrived(), juce::StringArray());
}

// A file that is there but cannot be decoded is notOpened either way; keepAbsent changes only the
// outcome of paths with no file, whether just the file or its folder is gone too.
TEST(SongLoaderThreads, AbsentPathsAreToldApartOnlyWhenAsked)
{
    vmtest::TempDir temp;
    const auto here = temp.file("here.wav"), broken = temp.file("broken.wav");
    ASSERT_TRUE(vmtest::writeAudioFile(here, vmtest::AudioKind::wav, 8000.0, 1, 800));
    ASSERT_TRUE(broken.replaceWithText("not a song"));
    const juce::StringArray paths(here.getFullPathName(), temp.path("gone.wav"), broken.getFullPathName(),
                                  temp.path("gone/dir/x.mp3"));

    for (const bool keepAbsent : { true, false })
    {
        Playlist playlist;
        Collector collector;
        SongLoader loader(collector, playlist);
        loader.startPaths(paths, keepAbsent);
        ASSERT_TRUE(vmtest::pumpUntil([&] { return collector.ended > 0; }));
        ASSERT_EQ(collector.paths(), paths);
        using O = SongLoader::Outcome;
        const auto missing = keepAbsent ? O::absent : O::notOpened;
        const O::Kind expected[] = { O::loaded, missing, O::notOpened, missing };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(collector.arrived[(size_t) i].kind, expected[i]) << i << (keepAbsent ? " kept" : "");
        EXPECT_EQ(collector.arrived[0].song.frames, 800);
    }
}

TEST(SongLoaderThreads, ACancelStopsTheReadersAndKeepsWhatDidNotArrive)
{
    Playlist playlist;
    // Opens take 2 to 10 ms here, so 2000 songs on two readers last for seconds and the cancel
    // falls early in the load.
    SlowOpener opener(playlist, 2000);
    Collector collector;
    SongLoader loader(collector, playlist, 2);
    const auto paths = madeUpPaths(2000);
    loader.startPaths(paths, false);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return collector.arrived.size() >= 10; }));

    loader.cancel();
    const int openedAtCancel = opener.opened.load();
    const auto arrivedAtCancel = collector.arrived.size();
    EXPECT_EQ(opener.opening.load(), 0) << "no reader is left running";
    EXPECT_FALSE(loader.isRunning());
    // Gives anything still posted a chance to arrive; neither songs nor an end may come after the
    // cancel.
    vmtest::pumpFor(100);
    EXPECT_EQ(opener.opened.load(), openedAtCancel);
    EXPECT_EQ(collector.arrived.size(), arrivedAtCancel);
    EXPECT_EQ(collector.ended, 0);
    EXPECT_LT(openedAtCancel, 100);

    // Songs already read but not yet handed over count as not arrived. Because arrival follows the
    // listing, the rest is one unbroken tail that starts at the first path not delivered.
    const auto rest = loader.pathsNotArrived();
    ASSERT_EQ(rest.size(), paths.size() - (int) arrivedAtCancel);
    EXPECT_EQ(rest[0], paths[(int) arrivedAtCancel]);
    EXPECT_EQ(rest[rest.size() - 1], paths[paths.size() - 1]);
    EXPECT_FALSE(loader.append({ "/x.wav" })) << "nothing runs to append to";
}

TEST(SongLoaderThreads, ANewLoadReplacesTheOneRunningAndAppendedPathsComeLast)
{
    const Tree first { "a/", "a/1.wav", "a/2.wav" };
    const Tree second { "x.wav", "sub/", "sub/y.wav", "z.wav" };
    Playlist playlist;
    std::atomic<int> opens { 0 };
    // Any path opens, so the appended one needs no file on disk.
    playlist.readers = { [&](const juce::String& path) -> juce::AudioFormatReader* {
        ++opens;
        return new vmtest::SyntheticReader(8000.0, 80, path.hashCode());
    }, false };
    Collector collector;
    SongLoader loader(collector, playlist);

    loader.startFolder(first.root());
    loader.startFolder(second.root());
    ASSERT_TRUE(loader.append({ "/dropped/d.wav" }));
    ASSERT_TRUE(vmtest::pumpUntil([&] { return collector.ended > 0; }));

    const juce::String expected[] = { second.path("sub/y.wav"), second.path("x.wav"), second.path("z.wav"),
                                      "/dropped/d.wav" };
    EXPECT_EQ(collector.paths(), juce::StringArray(expected, 4));
    // Both counts cover the second folder's three songs and the appended one, with nothing from
    // the load that was replaced.
    EXPECT_EQ(loader.arrivedCount(), 4);
    EXPECT_EQ(loader.listedCount(), 4);
    EXPECT_TRUE(loader.listingComplete());
}

//==== The length scanner ========================================================================

// Made-up songs whose length is the number in their name; a path with "bad" in it does not
// open. Opening takes a while, as a whole-file scan does, and the order of opens is kept.
struct ScanOpener
{
    explicit ScanOpener(int milliseconds) : milliseconds(milliseconds) {}

    LengthScanner::Opener opener()
    {
        return [this](const juce::String& path) -> juce::AudioFormatReader* {
            {
                // Guards opened, which the scanner's thread fills while the test reads it. The
                // lock is let go before the sleep, and the path is noted before it, so a test can
                // see a read that is still going on.
                const std::lock_guard<std::mutex> hold(lock);
                opened.add(path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            if (path.contains("bad"))
                return nullptr;
            const int number = path.fromLastOccurrenceOf("s", false, false).getIntValue();
            // The length is the number itself, so s0 has no frames; the scan test expects it to be
            // reported all the same.
            return new vmtest::SyntheticReader(8000.0, number, number);
        };
    }
    juce::StringArray openedSoFar()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return opened;
    }

    const int milliseconds;
    std::mutex lock;
    juce::StringArray opened;
};

struct FoundLengths
{
    std::function<void(LengthScanner::Lengths&)> callback()
    {
        return [this](LengthScanner::Lengths& batch) {
            // One call on a wrong thread turns this false for good.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            // insert keeps the first length found for a path; a later one does not replace it.
            found.insert(batch.begin(), batch.end());
        };
    }
    LengthScanner::Lengths found;
    bool onMessageThread = true;
};

TEST(LengthScannerThreads, TheDecodersLengthsArriveOnTheMessageThreadTheSongAboutToPlayFirst)
{
    ScanOpener opener(3);
    FoundLengths lengths;
    LengthScanner scanner(lengths.callback());
    auto paths = madeUpPaths(8);
    paths.set(5, "/nowhere/bad5.mp3");
    scanner.scan(paths, opener.opener());
    scanner.scan(juce::StringArray("/nowhere/s42.mp3"), opener.opener(), true);
    scanner.scan(juce::StringArray(paths[7]), opener.opener(), true);  // queued already: moved, not added
    ASSERT_TRUE(vmtest::pumpUntil([&] { return ! scanner.isBusy(); }));

    EXPECT_TRUE(lengths.onMessageThread);
    // Seven of the eight listed paths open, and s42 makes eight.
    ASSERT_EQ(lengths.found.size(), 8u) << "all but the file that does not open";
    for (const auto& [path, length] : lengths.found)
    {
        EXPECT_EQ(length.frames, path.fromLastOccurrenceOf("s", false, false).getIntValue()) << path;
        EXPECT_EQ(length.sampleRate, 8000.0);
    }
    // Only the file being read when they were asked for may come before the songs about to play.
    const auto order = opener.openedSoFar();
    // Nine opens: eight listed paths, the bad one included, and s42. A tenth would mean that s7
    // was queued twice.
    ASSERT_EQ(order.size(), 9) << order.joinIntoString(" ");
    // The later request goes to the front: with s0 already being read, the order is s0, s7, s42.
    EXPECT_LE(order.indexOf(paths[7]), 1) << order.joinIntoString(" ");
    EXPECT_LE(order.indexOf("/nowhere/s42.mp3"), 2) << order.joinIntoString(" ");
}

TEST(LengthScannerThreads, ACancelDropsWhatIsQueuedAndWhatIsBeingRead)
{
    ScanOpener opener(40);
    FoundLengths lengths;
    LengthScanner scanner(lengths.callback());
    scanner.scan(madeUpPaths(20), opener.opener());
    // The path is noted at the start of a 40 ms open, so the cancel normally falls while that file
    // is being read.
    ASSERT_TRUE(vmtest::pumpUntil([&] { return ! opener.openedSoFar().isEmpty(); }));
    scanner.cancel();
    ASSERT_TRUE(vmtest::pumpUntil([&] { return ! scanner.isBusy(); }));
    vmtest::pumpFor(150);

    EXPECT_TRUE(lengths.found.empty());
    // A second open may begin between the check and the cancel.
    EXPECT_LE(opener.openedSoFar().size(), 2);

    // Work after a cancel goes on as before.
    scanner.scan(juce::StringArray("/nowhere/s7.wav"), opener.opener());
    ASSERT_TRUE(vmtest::pumpUntil([&] { return ! scanner.isBusy(); }));
    ASSERT_EQ(lengths.found.size(), 1u);
    EXPECT_EQ(lengths.found["/nowhere/s7.wav"].frames, 7);
}
}
