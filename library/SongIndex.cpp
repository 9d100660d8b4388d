#include "library/SongIndex.h"
#include "library/FoldedText.h"

#include <algorithm>
#include <string.h>

namespace
{
// Grows by a quarter, not double: the index is kept for the whole session, and a doubled
// buffer would be half empty just after it grew.
template <typename Buffer>
void makeRoom(Buffer& buffer, size_t extra)
{
    const size_t needed = buffer.size() + extra;
    if (needed > buffer.capacity())
        buffer.reserve(std::max(needed, buffer.size() + buffer.size() / 4));
}

// Where the word starts in text[from, end), or end.
size_t find(const std::string& text, size_t from, size_t end, const std::string& word)
{
    const void* hit = memmem(text.data() + from, end - from, word.data(), word.size());
    return hit == nullptr ? end : (size_t) ((const char*) hit - text.data());
}

// The entry of starts (ascending offsets, one past the last entry's end) holding offset at,
// looking from first on.
size_t entryAt(const std::vector<uint32_t>& starts, size_t first, size_t at)
{
    // A short word found in most songs is found in the next one: no search for it.
    if (at < starts[first + 1])
        return first;
    return (size_t) (std::upper_bound(starts.begin() + (std::ptrdiff_t) first, starts.end(), at) - starts.begin()) - 1;
}
}

void SongIndex::catchUp(const Playlist& playlist)
{
    const int total = playlist.size();
    if (total < size())
        clear();
    makeRoom(artistOf, (size_t) (total - size()));
    makeRoom(albumOf, (size_t) (total - size()));
    makeRoom(songStart, (size_t) (total - size()));
    for (int row = size(); row < total; ++row)
        addSong(playlist[row]);
}

void SongIndex::addSong(const Playlist::Song& song)
{
    // The file's name: the path's last part, without its extension (".hidden" keeps all).
    const char* path = song.path.toRawUTF8();
    const size_t pathBytes = song.path.getNumBytesAsUTF8();
    size_t nameStart = pathBytes;
    while (nameStart > 0 && path[nameStart - 1] != '/')
        --nameStart;
    size_t nameEnd = pathBytes;
    while (nameEnd > nameStart && path[nameEnd - 1] != '.')
        --nameEnd;
    nameEnd = nameEnd > nameStart + 1 ? nameEnd - 1 : pathBytes;

    const auto title = foldForMatching(song.row.title);
    const auto name = foldForMatching(path + nameStart, nameEnd - nameStart);
    makeRoom(songText, title.size() + name.size() + 2);
    if (name.find(title) != std::string::npos)
        songText += name;
    else if (title.find(name) != std::string::npos)
        songText += title;
    else
        (songText += title).append(1, '\0').append(name);
    songText += '\0';
    jassert(songText.size() <= UINT32_MAX);
    songStart.push_back((uint32_t) songText.size());

    artistOf.push_back(intern(song.row.artist));
    albumOf.push_back(intern(song.row.album));
}

uint32_t SongIndex::intern(const juce::String& text)
{
    const auto known = sharedNumber.find(text);
    if (known != sharedNumber.end())
        return known->second;

    const auto folded = foldForMatching(text);
    makeRoom(sharedText, folded.size() + 1);
    sharedText += folded;
    sharedText += '\0';
    makeRoom(sharedStart, 1);
    sharedStart.push_back((uint32_t) sharedText.size());
    const auto number = (uint32_t) sharedStart.size() - 2;
    sharedNumber.emplace(text, number);
    return number;
}

void SongIndex::remove(const juce::SparseSet<int>& rows)
{
    // In place, front to back: a kept song only ever moves toward the front.
    const int before = size();
    int kept = 0, range = 0;
    uint32_t keptEnd = 0;
    for (int song = 0; song < before; ++song)
    {
        while (range < rows.getNumRanges() && rows.getRange(range).getEnd() <= song)
            ++range;
        if (range < rows.getNumRanges() && rows.getRange(range).contains(song))
            continue;
        const uint32_t start = songStart[(size_t) song], end = songStart[(size_t) song + 1];
        memmove(songText.data() + keptEnd, songText.data() + start, end - start);
        songStart[(size_t) kept] = keptEnd;
        artistOf[(size_t) kept] = artistOf[(size_t) song];
        albumOf[(size_t) kept] = albumOf[(size_t) song];
        keptEnd += end - start;
        ++kept;
    }
    songText.resize(keptEnd);
    songStart.resize((size_t) kept + 1);
    songStart[(size_t) kept] = keptEnd;
    artistOf.resize((size_t) kept);
    albumOf.resize((size_t) kept);
}

void SongIndex::clear()
{
    *this = SongIndex();
}

void SongIndex::compact()
{
    songText.shrink_to_fit();
    songStart.shrink_to_fit();
    artistOf.shrink_to_fit();
    albumOf.shrink_to_fit();
    sharedText.shrink_to_fit();
    sharedStart.shrink_to_fit();
}

size_t SongIndex::bytes() const
{
    // A node of the artists' and albums' numbers: the next link, the key, the number and its
    // hash, in the allocator's 16-byte steps with its 8-byte header. The key's characters
    // are the playlist's own, shared.
    const size_t node = sizeof(void*) + sizeof(std::pair<const juce::String, uint32_t>) + sizeof(size_t);
    const size_t nodeBytes = (node + 8 + 15) / 16 * 16;
    return songText.capacity() + sharedText.capacity()
           + sizeof(uint32_t) * (songStart.capacity() + artistOf.capacity() + albumOf.capacity() + sharedStart.capacity())
           + sharedNumber.bucket_count() * sizeof(void*) + sharedNumber.size() * nodeBytes;
}

void SongIndex::prepare(Word& word) const
{
    const size_t known = word.inSharedText.size(), total = sharedStart.size() - 1;
    if (known >= total)
        return;
    word.inSharedText.resize(total, word.text.empty() ? 1 : 0);
    if (word.text.empty())
        return;
    const size_t end = sharedStart[total];
    size_t entry = known;
    for (size_t from = sharedStart[known]; (from = find(sharedText, from, end, word.text)) < end;)
    {
        entry = entryAt(sharedStart, entry, from);
        word.inSharedText[entry] = 1;
        from = sharedStart[++entry];
    }
}

bool SongIndex::contains(int song, const Word& word) const
{
    return word.inSharedText[artistOf[(size_t) song]] || word.inSharedText[albumOf[(size_t) song]]
           || textOf(song).find(word.text) != std::string_view::npos;
}

std::vector<int> SongIndex::songsContaining(const Word& word) const
{
    // One search through the whole buffer beats one per song: the hits are few.
    std::vector<int> found;
    const int songs = size();
    const size_t end = songText.size();
    int next = 0;
    for (;;)
    {
        const size_t at = word.text.empty() ? songStart[(size_t) next] : find(songText, songStart[(size_t) next], end, word.text);
        const int hit = at < end ? (int) entryAt(songStart, (size_t) next, at) : songs;
        for (; next < hit; ++next)
            if (word.inSharedText[artistOf[(size_t) next]] || word.inSharedText[albumOf[(size_t) next]])
                found.push_back(next);
        if (hit >= songs)
            return found;
        found.push_back(hit);
        next = hit + 1;
    }
}
