#pragma once

#include "tags/ReplayGain.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

// What the song table shows of a song.
struct SongRow
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String track;
    int length = 0;  // whole seconds
};

// The songs of the source on screen, in playing order. A song is its path, what its tags
// and its header said when it was added, and nothing open: a reader is opened only to play.
// Message thread, except size().
class Playlist
{
public:
    // How songs are opened. With the program's own reader, a row reads only the file's
    // headers where they tell its length for sure (far cheaper than a decoder, and the same
    // length); an opener of a test's own, which makes up or watches its songs, is always asked.
    struct Readers
    {
        std::function<juce::AudioFormatReader*(const juce::String& path)> open;
        bool headersTellLengths = false;
        // The program's own: createReaderForFile, whose lengths the headers tell.
        static Readers ofFiles();
    };

    struct Song
    {
        juce::String path;
        SongRow row;
        juce::int64 frames = 0;
        double sampleRate = 0.0;
        // frames is the headers' estimate (an MP3 without a frame count) until a scan corrects it.
        bool lengthEstimated = false;
        // The loudness corrections its tags give, read with them.
        ReplayGain gain;
    };

    // Adds each file that opens, in order, with its tags and its length; notOpened hears of
    // each file that does not. Only the file's headers are read to learn whether it opens and
    // how long it is where readers allow it (a reader where they do not say for sure);
    // nothing of it is kept open.
    void add(const juce::StringArray& paths, const std::function<void(const juce::String&)>& notOpened);
    void append(Song song);

    // A song with its tags and its length, read as add() reads them; false when the file does
    // not open. Any thread: nothing of a playlist is touched.
    static bool readSong(const juce::String& path, const Readers& readers, Song& song);
    // Exact lengths by path, for the songs whose lengths are still estimates. The rows
    // changed, ascending.
    struct Length
    {
        juce::int64 frames = 0;
        double sampleRate = 0.0;
    };
    std::vector<int> setExactLengths(const std::map<juce::String, Length>& lengths);
    void remove(const juce::SparseSet<int>& rows);
    void clear();

    // Any thread: songs may be added while the audio thread reads the count.
    int size() const { return count.load(std::memory_order_acquire); }
    bool isEmpty() const { return size() == 0; }
    const Song& operator[](int index) const { return songs[(size_t) index]; }
    const juce::String& getPath(int index) const { return songs[(size_t) index].path; }
    juce::StringArray getPaths() const;
    double getLengthInSeconds(int index) const;

    // How to open the song's file, on any thread: a reader the caller owns, or null when the
    // file does not open then. Songs added or removed meanwhile do not change which file.
    std::function<juce::AudioFormatReader*()> readerFor(int index) const
    {
        return [open = readers.open, path = getPath(index)] { return open(path); };
    }
    // How a path is opened; tests swap in readers of their own.
    Readers readers;

    Playlist();

private:
    std::vector<Song> songs;
    std::atomic<int> count { 0 };
};
