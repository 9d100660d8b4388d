#pragma once

#include "library/Playlist.h"
#include "library/SongIndex.h"

#include <string>
#include <vector>

// Which songs of the playlist the table shows while the user types: those whose title,
// artist, album or file name hold every word of the query, ignoring case and accents, in
// the playlist's order. Rows here are the playlist's; the "view rows" are their places
// among the rows shown.
// The index is built on the first query with a word: a player that never filters pays
// nothing. Message thread.
class SongFilter
{
public:
    explicit SongFilter(const Playlist& songs);

    // The text as the filter compares it (see foldForMatching).
    static std::string fold(const juce::String& text);

    // True when the rows shown changed.
    bool setQuery(const juce::String& query);
    const juce::String& getQuery() const { return query; }
    // The query has a word: some rows may be hidden.
    bool isActive() const { return ! words.empty(); }

    // Ascending; every row while not active.
    const std::vector<int>& shownRows() const;
    int numShown() const;
    bool shows(int playlistRow) const;
    // -1 when there is no such view row.
    int playlistRowAt(int viewRow) const;
    // -1 when the row is hidden.
    int viewRowOf(int playlistRow) const;

    // After songs joined the end of the playlist; true when some of them are shown (always
    // before the first query: nothing is counted then). The rows shown before keep their
    // view rows.
    bool songsAppended();
    // After the playlist removed these rows (numbered as they were before).
    void songsRemoved(const juce::SparseSet<int>& rows);
    // After any other change of the playlist's songs (a clear, a new source).
    void playlistReset();

    // What the index holds, 0 before the first query.
    size_t indexBytes() const { return indexBuilt ? index.bytes() : 0; }

private:
    const Playlist& playlist;
    juce::String query;
    SongIndex index;
    bool indexBuilt = false;
    // Longest first: the first one is searched for through all the songs, and the longest
    // word usually finds the fewest.
    std::vector<SongIndex::Word> words;
    std::vector<int> shown;
    mutable std::vector<int> everyRow;

    void buildIndex();
    bool matchesAll(int song);
    std::vector<int> songsMatching();
};
