/*
 * Runs a load on three kinds of thread that share one State behind its mutex. The lister, or
 * startPaths itself, appends paths to items; readers claim them by index and write each outcome
 * back into its slot; a timer on the message thread hands on the finished ones in listing order.
 * Nothing is removed from items during a load, so the indexes nextToRead and taken just move
 * forward. A load ends when the listing is complete and taken has reached the end. cancel() joins
 * the threads but keeps the State, so the paths left over can still be asked for.
 */
#include "library/SongLoader.h"
#include "audio/SongKind.h"
#include "library/BackgroundPriority.h"
#include "library/NameOrder.h"
#include "library/SettingsFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace
{
// A folder's entries read, kept and sorted before its first song is handed on: the order is
// that of the whole folder, not the disk's.
class FolderWalk
{
public:
    FolderWalk(const std::function<bool(const juce::String&)>& found, const std::atomic<bool>* stop)
        : found(found), stop(stop) {}

    // False once found asked to stop.
    bool walk(const std::string& dir)
    {
        // Keyed by device and inode, so that a folder reached again through a link (a loop, or
        // two links to one place) is listed only the first time.
        const std::string self = dir.empty() ? "/" : dir;
        struct stat info {};
        // stat follows links, so a link to a folder gets that folder's own device and inode. True
        // here means "skip this one and go on", not "stop".
        if (::stat(self.c_str(), &info) != 0 || ! S_ISDIR(info.st_mode)
            || ! visited.insert({ info.st_dev, info.st_ino }).second)
            return true;

        DIR* handle = ::opendir(self.c_str());
        if (handle == nullptr)
            return true;  // unreadable: skipped
        std::vector<Entry> entries;
        while (const dirent* entry = ::readdir(handle))
        {
            // Leaves the loop instead of returning, so that closedir still runs.
            if (stopped())
                break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "/" + name;
            bool isDir = entry->d_type == DT_DIR;
            // The entry type doesn't say what a link points at, and some file systems give no type
            // at all. Only these two cases cost a stat of their own.
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            {
                struct stat target {};
                if (::stat(path.c_str(), &target) != 0)
                    continue;  // a link to nothing
                isDir = S_ISDIR(target.st_mode);
            }
            // The leading dot rules out folders only; a file is judged by songKindOfPath alone.
            if (isDir ? name[0] != '.' : songKindOfPath(name) != SongKind::none)
                entries.push_back({ name, path, isDir });
        }
        ::closedir(handle);

        std::vector<std::string> names;
        names.reserve(entries.size());
        for (const auto& entry : entries)
            names.push_back(entry.name);
        // The order comes as indexes into names, which runs parallel to entries.
        for (const size_t i : nameOrder.order(names))
        {
            const auto& entry = entries[i];
            if (stopped())
                return false;
            // A false from a subfolder is passed up through each level, so one refusal ends the
            // whole walk.
            if (entry.isDir ? ! walk(entry.path) : ! found(juce::String::fromUTF8(entry.path.c_str())))
                return false;
        }
        return true;
    }

private:
    struct Entry
    {
        std::string name;
        std::string path;
        bool isDir;
    };

    // Relaxed is enough: the flag only says when to give up, and the songs themselves pass under
    // the mutex.
    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

    const std::function<bool(const juce::String&)>& found;
    const std::atomic<bool>* stop;
    // Taken from the environment once per walk.
    const NameOrder nameOrder = NameOrder::user();
    std::set<std::pair<dev_t, ino_t>> visited;
};

void walkFolder(const juce::File& folder, const std::function<bool(const juce::String&)>& found,
                const std::atomic<bool>* stop)
{
    const auto root = folder.getFullPathName();
    if (! juce::File::isAbsolutePath(root))
        return;
    // The root is passed as an empty string because walk joins with "/": "/" + "Music" gives
    // "/Music", where "/" as dir would give "//Music".
    FolderWalk(found, stop).walk(root == "/" ? std::string() : root.toStdString());
}

// With maxBatch this sets the pace: 10,000 songs already read join over three ticks, as 4000, 4000
// and 2000.
constexpr int timerMs = 25;
// At most this many rows join the table at one tick, so that a tick stays short.
constexpr size_t maxBatch = 4000;
}

void listSongsUnder(const juce::File& folder, const std::function<bool(const juce::String&)>& found)
{
    walkFolder(folder, found, nullptr);
}

//==============================================================================
struct SongLoader::State
{
    struct Item
    {
        juce::String path;
        bool checkAbsent = false;
        bool done = false;
        Outcome outcome;
    };

    mutable std::mutex lock;
    std::condition_variable wake;
    // taken <= nextToRead <= items.size() holds throughout. Appending may move the items in
    // memory, so keep an index across an unlock, never a reference.
    std::vector<Item> items;    // listed so far, in order
    size_t nextToRead = 0;      // the first item no reader has taken
    size_t taken = 0;           // the first item the message thread has not taken
    bool listingDone = false;
    juce::StringArray queued;   // appended while the lister runs: listed after it
    // Atomic because the folder walk polls it without the lock.
    std::atomic<bool> stopping { false };
    Playlist::Readers readers;

    // Under the lock.
    void list(const juce::String& path, bool checkAbsent)
    {
        Item item;
        item.path = path;
        item.checkAbsent = checkAbsent;
        items.push_back(std::move(item));
    }
};

int SongLoader::defaultReaderThreads()
{
    // hardware_concurrency may return 0 when it can't tell, which becomes 1 reader; 8 cores give
    // 4.
    return juce::jlimit(1, 4, (int) std::thread::hardware_concurrency());
}

SongLoader::SongLoader(Listener& l, const Playlist& p, int readerThreads)
    : listener(l), playlist(p), readerCount(juce::jmax(1, readerThreads))
{
}

SongLoader::~SongLoader()
{
    cancel();
}

void SongLoader::startFolder(const juce::File& folder)
{
    start([folder](State& s) {
        walkFolder(folder, [&s](const juce::String& path) {
            const std::lock_guard<std::mutex> hold(s.lock);
            s.list(path, false);
            s.wake.notify_one();
            return true;
        }, &s.stopping);
    });
}

void SongLoader::startPaths(const juce::StringArray& paths, bool keepAbsent)
{
    // Listed at once, so that pathsNotArrived() has them all from the start.
    start({});
    // With no lister thread, listingDone has to be set here. An empty list therefore still ends,
    // at the first tick.
    const std::lock_guard<std::mutex> hold(state->lock);
    state->items.reserve((size_t) paths.size());
    for (const auto& path : paths)
        state->list(path, keepAbsent);
    state->listingDone = true;
    state->wake.notify_all();
}

void SongLoader::start(std::function<void(State&)> lister)
{
    cancel();
    state = std::make_shared<State>();
    state->readers = playlist.readers;
    arrived = 0;
    running = true;

    // Each thread holds its own share of the State, so the references given to the lister and
    // readLoop stay valid while they run.
    auto shared = state;
    if (lister)
        threads.emplace_back([shared, lister = std::move(lister)] {
            markThisThreadAsBatchWork("Folder lister");
            lister(*shared);
            // The queue is emptied and listingDone set under one hold, so a path from append()
            // goes either into queued before this or straight into items after it, and none is
            // lost.
            const std::lock_guard<std::mutex> hold(shared->lock);
            for (const auto& path : shared->queued)
                shared->list(path, false);
            shared->queued.clear();
            shared->listingDone = true;
            shared->wake.notify_all();
        });
    for (int i = 0; i < readerCount; ++i)
        threads.emplace_back([shared] { readLoop(*shared); });
    startTimer(timerMs);
}

bool SongLoader::append(const juce::StringArray& paths)
{
    if (! running)
        return false;
    const std::lock_guard<std::mutex> hold(state->lock);
    if (state->listingDone)
        for (const auto& path : paths)
            state->list(path, false);
    else
        state->queued.addArray(paths);
    state->wake.notify_all();
    return true;
}

void SongLoader::cancel()
{
    stopTimer();
    running = false;
    if (state != nullptr)
    {
        // Set under the lock so that a reader between testing its condition and falling asleep
        // can't miss the wake-up. The lock is released before the joins, since a reader needs it
        // to store its last result.
        const std::lock_guard<std::mutex> hold(state->lock);
        state->stopping = true;
        state->wake.notify_all();
    }
    for (auto& thread : threads)
        thread.join();
    threads.clear();
}

void SongLoader::readLoop(State& s)
{
    markThisThreadAsBatchWork("Song reader");
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;)
    {
        s.wake.wait(hold, [&s] { return s.stopping || s.nextToRead < s.items.size(); });
        if (s.stopping)
            return;
        const size_t index = s.nextToRead++;
        // Copied out, since the item may move once the lock is released.
        const auto path = s.items[index].path;
        const bool checkAbsent = s.items[index].checkAbsent;
        hold.unlock();

        Outcome outcome;
        if (checkAbsent && isAbsentPath(path))
            outcome.kind = Outcome::absent;
        else if (Playlist::readSong(path, s.readers, outcome.song))
            outcome.kind = Outcome::loaded;
        // Set for failed and absent songs too, so the listener can tell which path an outcome
        // belongs to.
        outcome.song.path = path;

        hold.lock();
        s.items[index].outcome = std::move(outcome);
        s.items[index].done = true;
    }
}

void SongLoader::timerCallback()
{
    std::vector<Outcome> batch;
    bool ended = false;
    {
        const std::lock_guard<std::mutex> hold(state->lock);
        auto& s = *state;
        // Stops at the first unfinished item: with 0, 1 and 3 done but not 2, only 0 and 1 are
        // taken, and 3 waits for 2.
        while (s.taken < s.items.size() && s.items[s.taken].done && batch.size() < maxBatch)
            batch.push_back(std::move(s.items[s.taken++].outcome));
        ended = s.listingDone && s.taken == s.items.size();
    }
    arrived += (int) batch.size();
    // Called without the lock, which isn't recursive: the listener may call append() or
    // listedCount() from here.
    if (! batch.empty())
        listener.songsArrived(batch);
    // running is false here if the listener cancelled during songsArrived, and loadEnded must not
    // follow then.
    if (! ended || ! running)
        return;
    cancel();  // the threads are idle: this only ends them
    listener.loadEnded();
}

int SongLoader::listedCount() const
{
    if (state == nullptr)
        return 0;
    const std::lock_guard<std::mutex> hold(state->lock);
    return (int) state->items.size() + state->queued.size();
}

bool SongLoader::listingComplete() const
{
    if (state == nullptr)
        return true;
    const std::lock_guard<std::mutex> hold(state->lock);
    return state->listingDone;
}

juce::StringArray SongLoader::pathsNotArrived() const
{
    juce::StringArray paths;
    if (state == nullptr)
        return paths;
    const std::lock_guard<std::mutex> hold(state->lock);
    // Counts from taken, so songs read but not yet handed over are included: with ten listed,
    // seven read and four taken, the last six are returned.
    for (size_t i = state->taken; i < state->items.size(); ++i)
        paths.add(state->items[i].path);
    paths.addArray(state->queued);
    return paths;
}
