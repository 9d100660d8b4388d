#pragma once

#include "library/Playlist.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The folded text of every song of a playlist, laid out for the filter to search fast and
// to stay small: one buffer holds each song's title and file name (only one of them when
// it contains the other, as "07 Some Title" contains "Some Title"), ended by a zero byte
// that no word holds, so a match never runs from one song into the next. Artists and
// albums, shared by many songs, are folded and kept once each; a song holds their numbers.
// Message thread.
class SongIndex
{
public:
    // A word of a query, with what it found among the artists and albums so far.
    struct Word
    {
        std::string text;
        std::vector<char> inSharedText;
    };

    int size() const { return (int) artistOf.size(); }
    // Adds the playlist's songs from size() on.
    void catchUp(const Playlist& playlist);
    // The playlist's rows just removed, numbered as they were.
    void remove(const juce::SparseSet<int>& rows);
    void clear();
    // Ends a bulk build: gives back the buffers' spare room.
    void compact();
    // What it holds on the heap, spare room included.
    size_t bytes() const;

    // Readies the word for the artists and albums added since it last was.
    void prepare(Word& word) const;
    // Both need the word prepared.
    bool contains(int song, const Word& word) const;
    // Every song holding the word, ascending.
    std::vector<int> songsContaining(const Word& word) const;

private:
    std::string songText;
    std::vector<uint32_t> songStart { 0 };  // one more than the songs: the last one's end
    std::vector<uint32_t> artistOf, albumOf;

    std::string sharedText;
    std::vector<uint32_t> sharedStart { 0 };
    struct StringHash
    {
        size_t operator()(const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
    // By the playlist's own text, not the folded one: a repeated artist is not folded again.
    std::unordered_map<juce::String, uint32_t, StringHash> sharedNumber;

    uint32_t intern(const juce::String& text);
    void addSong(const Playlist::Song& song);
    std::string_view textOf(int song) const
    {
        return { songText.data() + songStart[(size_t) song], songStart[(size_t) song + 1] - songStart[(size_t) song] };
    }
};
