#pragma once

#include <juce_events/juce_events.h>

#include "library/Playlist.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Lists the songs under a folder and all its subfolders, calling found with each path in the
// order a file manager shows the tree: in each folder its files and subfolders sorted together
// by name in the user's collation with numbers by value (NameOrder), a subfolder's songs where
// its name sorts. Symbolic links are
// followed, each folder visited once (so a link loop ends); hidden folders and folders that
// cannot be read are skipped. Stops early when found returns false.
void listSongsUnder(const juce::File& folder, const std::function<bool(const juce::String&)>& found);

// Reads songs off the message thread so that the window never waits for a disk.
//
// Threads: a lister walks the folder (for a folder load) and readers open each listed song
// for its tags and length, several at a time. Everything they share is in one State behind
// one mutex. The message thread takes the finished songs in listing order, on a timer, and
// hands them to the listener; it never waits for a read, except in cancel(), which waits
// only for the files being read at that moment.
class SongLoader : private juce::Timer
{
public:
    struct Outcome
    {
        enum Kind { loaded, notOpened, absent };
        Kind kind = notOpened;
        Playlist::Song song;  // only the path unless loaded
    };

    // Message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The next songs of the load, in order.
        virtual void songsArrived(std::vector<Outcome>& batch) = 0;
        // Everything of the load has arrived (never after a cancel).
        virtual void loadEnded() = 0;
    };

    // Songs are opened with the playlist's readers as they are at the start of each load, on
    // the reader threads, several files at once. The playlist itself is not touched.
    SongLoader(Listener& listener, const Playlist& playlist, int readerThreads = defaultReaderThreads());
    ~SongLoader() override;

    // Each start cancels the load before it.
    void startFolder(const juce::File& folder);
    // With keepAbsent, a path naming nothing on disk arrives as absent instead of being read.
    void startPaths(const juce::StringArray& paths, bool keepAbsent);
    // Adds paths to the running load, after everything in it. False when no load runs.
    bool append(const juce::StringArray& paths);
    // The threads end after the files they are reading; nothing more arrives.
    void cancel();

    bool isRunning() const { return running; }
    // Songs listed so far, and whether the listing is complete (the count is then the total).
    int listedCount() const;
    bool listingComplete() const;
    int arrivedCount() const { return arrived; }
    // The paths of the last load that have not arrived, in order: also after a cancel.
    juce::StringArray pathsNotArrived() const;

    static int defaultReaderThreads();

private:
    struct State;

    void start(std::function<void(State&)> lister);
    void timerCallback() override;
    static void readLoop(State& state);

    Listener& listener;
    const Playlist& playlist;
    const int readerCount;
    std::shared_ptr<State> state;
    std::vector<std::thread> threads;
    bool running = false;
    int arrived = 0;

    JUCE_DECLARE_NON_COPYABLE(SongLoader)
};
