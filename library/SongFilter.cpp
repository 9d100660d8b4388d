/*
 * Turns a typed query into an ascending list of playlist rows and keeps it right while the
 * playlist changes. A new query is folded and cut into words; each is prepared against the index,
 * then the first is searched for through all songs and the others tested on what it found. Without
 * words the filter is inactive and view rows equal playlist rows. The index mirrors the playlist
 * row by row, so each playlist change has to be reported here before rows are asked for again.
 */
#include "library/SongFilter.h"
#include "library/FoldedText.h"

#include <algorithm>

namespace
{
// The folded query's words, longest first, without those another word holds: a row
// holding "love" holds "lov".
std::vector<std::string> wordsOf(const juce::String& query)
{
    // Folded first: the decomposition turns no-break and ideographic spaces into plain ones.
    const auto folded = foldForMatching(query);
    std::vector<std::string> words;
    const char* const spaces = " \t\n\r\f\v";
    for (size_t start = folded.find_first_not_of(spaces); start != std::string::npos;)
    {
        // The last word has no space after it: npos is clamped to the length, and the next search
        // from there ends the loop.
        const size_t end = std::min(folded.find_first_of(spaces, start), folded.size());
        words.push_back(folded.substr(start, end - start));
        start = folded.find_first_not_of(spaces, end);
    }
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<std::string> kept;
    // Longest first, so a holder is already kept when its part comes up. A repeated word goes too,
    // since it lies in its twin: "lov love love" leaves "love".
    for (auto& word : words)
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& longer) { return longer.find(word) != std::string::npos; }))
            kept.push_back(std::move(word));
    return kept;
}

// Each row the new words find, the old ones found: every old word lies inside a new one.
bool narrows(const std::vector<SongIndex::Word>& before, const std::vector<std::string>& after)
{
    // From "lov" to "love" narrows; from "be lov" to "love" does not, as "be" lies in no new word
    // and hidden rows may now match.
    return std::all_of(before.begin(), before.end(), [&](const auto& old) {
        return std::any_of(after.begin(), after.end(),
                           [&](const auto& word) { return word.find(old.text) != std::string::npos; });
    });
}
}

SongFilter::SongFilter(const Playlist& songs) : playlist(songs) {}

std::string SongFilter::fold(const juce::String& text)
{
    return foldForMatching(text);
}

bool SongFilter::setQuery(const juce::String& newQuery)
{
    query = newQuery;
    auto texts = wordsOf(newQuery);
    const bool wasActive = isActive();
    if (texts.empty())
    {
        words.clear();
        const bool changed = wasActive && (int) shown.size() != playlist.size();
        // The swap frees the buffer, which clear() would keep.
        std::vector<int>().swap(shown);
        return changed;
    }
    if (wasActive && std::equal(texts.begin(), texts.end(), words.begin(), words.end(),
                                [](const auto& text, const auto& word) { return text == word.text; }))
        return false;

    // While the user types on at the end of a word, only the rows shown can still match.
    const bool narrower = wasActive && narrows(words, texts);
    // Only now, because the comparisons above read the old words. The new ones start with no
    // artist or album results, so prepare() goes through all of them.
    words.clear();
    for (auto& text : texts)
        words.push_back({ std::move(text), {} });
    if (! indexBuilt)
        buildIndex();
    for (auto& word : words)
        index.prepare(word);

    std::vector<int> matching;
    if (narrower)
    {
        for (const int row : shown)
            if (matchesAll(row))
                matching.push_back(row);
    }
    else
    {
        matching = songsMatching();
    }
    // An inactive filter showed every row, so there a differing count is enough to tell a change.
    const bool changed = wasActive ? matching != shown : (int) matching.size() != playlist.size();
    shown = std::move(matching);
    return changed;
}

const std::vector<int>& SongFilter::shownRows() const
{
    if (isActive())
        return shown;
    // Entry i always holds i, so trimming or extending the end is enough to follow the playlist.
    const int total = playlist.size();
    if ((int) everyRow.size() > total)
        everyRow.resize((size_t) total);
    while ((int) everyRow.size() < total)
        everyRow.push_back((int) everyRow.size());
    return everyRow;
}

int SongFilter::numShown() const
{
    return isActive() ? (int) shown.size() : playlist.size();
}

bool SongFilter::shows(int playlistRow) const
{
    return viewRowOf(playlistRow) >= 0;
}

int SongFilter::playlistRowAt(int viewRow) const
{
    if (! juce::isPositiveAndBelow(viewRow, numShown()))
        return -1;
    return isActive() ? shown[(size_t) viewRow] : viewRow;
}

int SongFilter::viewRowOf(int playlistRow) const
{
    if (! isActive())
        return juce::isPositiveAndBelow(playlistRow, playlist.size()) ? playlistRow : -1;
    const auto found = std::lower_bound(shown.begin(), shown.end(), playlistRow);
    return found != shown.end() && *found == playlistRow ? (int) (found - shown.begin()) : -1;
}

bool SongFilter::songsAppended()
{
    if (! indexBuilt)
        return true;
    const int from = index.size();
    if (playlist.size() < from)
    {
        playlistReset();
        return true;
    }
    index.catchUp(playlist);
    if (! isActive())
        return index.size() > from;

    // The new songs may have brought new artists and albums, and contains() looks up their numbers
    // in each word's results.
    for (auto& word : words)
        index.prepare(word);
    const size_t before = shown.size();
    for (int row = from; row < index.size(); ++row)
        if (matchesAll(row))
            shown.push_back(row);
    return shown.size() > before;
}

// Expects the playlist to be shortened already: the sizes are compared after the index drops the
// same rows, and a mismatch rebuilds everything.
void SongFilter::songsRemoved(const juce::SparseSet<int>& rows)
{
    if (! indexBuilt)
        return;
    index.remove(rows);
    if (index.size() != playlist.size())
    {
        playlistReset();
        return;
    }
    if (! isActive())
        return;

    // A shown row stays shown, moved up by the rows removed above it.
    int range = 0, removedAbove = 0;
    size_t kept = 0;
    for (const int row : shown)
    {
        for (; range < rows.getNumRanges() && rows.getRange(range).getEnd() <= row; ++range)
            removedAbove += rows.getRange(range).getLength();
        if (range < rows.getNumRanges() && rows.getRange(range).contains(row))
            continue;
        // With rows 2, 3 and 6 removed, shown 1, 4, 6 becomes 1, 2: row 4 moves up by two and row
        // 6 is dropped.
        shown[kept++] = row - removedAbove;
    }
    shown.resize(kept);
}

void SongFilter::playlistReset()
{
    index.clear();
    indexBuilt = false;
    if (! isActive())
        return;
    buildIndex();
    for (auto& word : words)
    {
        // A rebuilt index numbers artists and albums afresh, and prepare() only adds results for
        // numbers past those it has, so old results would stay on wrong names.
        word.inSharedText.clear();
        index.prepare(word);
    }
    shown = songsMatching();
}

void SongFilter::buildIndex()
{
    index.catchUp(playlist);
    index.compact();
    indexBuilt = true;
}

bool SongFilter::matchesAll(int song)
{
    return std::all_of(words.begin(), words.end(), [&](const auto& word) { return index.contains(song, word); });
}

// Needs at least one word, all prepared. The result is ascending, which the binary search in
// viewRowOf() relies on.
std::vector<int> SongFilter::songsMatching()
{
    auto found = index.songsContaining(words.front());
    if (words.size() > 1)
        found.erase(std::remove_if(found.begin(), found.end(), [&](int song) { return ! matchesAll(song); }), found.end());
    return found;
}
