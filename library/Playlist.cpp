/*
 * Builds the playlist's rows from files and keeps a count that other threads can read. For each
 * path, readSong first finds the length, from the headers if they tell it and otherwise from a
 * reader opened briefly, and then the tags, reusing bytes the header read already holds. add
 * appends the songs that open and reports the rest. Lengths marked as estimates stay so until
 * setExactLengths replaces them. Each change to the number of songs ends by storing count, which
 * must stay equal to songs.size().
 */
#include "library/Playlist.h"
#include "audio/AudioReaderFactory.h"
#include "audio/SongHeader.h"
#include "audio/SongKind.h"
#include "tags/MP4Tag.h"
#include "tags/OggTag.h"
#include "tags/Tag.h"

#include <climits>

namespace
{
// Whole seconds, truncated; a broken rate or length counts as empty rather than overflowing
// the int.
int wholeSeconds(juce::int64 frames, double sampleRate)
{
    // Written as a negation so that a NaN rate is caught as well.
    if (! (sampleRate > 0.0) || frames <= 0)
        return 0;
    const double seconds = (double) frames / sampleRate;
    // Compared as a double before the cast, because converting a value outside int's range is
    // undefined. 463050 frames at 44100 make 10.5 seconds and give 10.
    return seconds >= (double) INT_MAX ? INT_MAX : (int) seconds;
}

// The length and rate a reader of the file would report; false when it would not open.
bool readLength(const juce::String& path, const Playlist::Readers& readers, Playlist::Song& song, SongHeader& header)
{
    if (readers.headersTellLengths)
    {
        header = readSongHeader(path);
        if (header.verdict == SongHeader::notOpened)
            return false;
        // An unknown verdict falls through to opening a reader, which settles the length.
        if (header.verdict != SongHeader::unknown)
        {
            song.frames = header.frames;
            song.sampleRate = header.sampleRate;
            song.lengthEstimated = header.verdict == SongHeader::estimated;
            return true;
        }
    }
    // open hands over a raw pointer that the caller owns; the reader is closed when this function
    // returns.
    std::unique_ptr<juce::AudioFormatReader> reader { readers.open(path) };
    if (reader == nullptr)
        return false;
    song.frames = reader->lengthInSamples;
    song.sampleRate = reader->sampleRate;
    return true;
}

// The row's tag; where the header read already holds its bytes (an Ogg stream's comments, an
// MP4's movie box), from them: the file's header is parsed once.
Tag rowTag(const juce::String& path, const SongHeader& header, const Playlist::Song& song)
{
    const auto kind = songKindOfPath(path);
    // The path's kind must agree with what the header held; otherwise the tag is read from the
    // file again.
    if (header.hasVorbisComments && kind == SongKind::ogg)
        return OggTag(path.toStdString(), header.vorbisComments, song.frames, (long) song.sampleRate,
                      header.commentsAreOpus);
    if (! header.mp4Movie.empty() && kind == SongKind::mp4)
        return MP4Tag(path.toStdString(), header.mp4Movie);
    return readTagForFile(path);
}
}

Playlist::Readers Playlist::Readers::ofFiles() { return { createReaderForFile, true }; }

Playlist::Playlist() : readers(Readers::ofFiles()) {}

bool Playlist::readSong(const juce::String& path, const Readers& readers, Song& song)
{
    SongHeader header;
    // Comes before the tag, since rowTag passes the frames and rate found here to OggTag. On
    // failure song is left untouched.
    if (! readLength(path, readers, song, header))
        return false;
    const Tag tag = rowTag(path, header, song);
    // The header's length, not the tag's: it is what plays.
    song.row = { tagTextToDisplay(tag.getTitle()), tagTextToDisplay(tag.getArtist()),
                 tagTextToDisplay(tag.getAlbum()), tagTextToDisplay(tag.getTrack()),
                 wholeSeconds(song.frames, song.sampleRate) };
    song.gain = tag.getReplayGain();
    song.path = path;
    return true;
}

void Playlist::add(const juce::StringArray& paths, const std::function<void(const juce::String&)>& notOpened)
{
    for (const auto& path : paths)
    {
        Song song;
        if (readSong(path, readers, song))
            append(std::move(song));
        else if (notOpened)
            notOpened(path);
    }
}

void Playlist::append(Song song)
{
    songs.push_back(std::move(song));
    count.store((int) songs.size(), std::memory_order_release);
}

std::vector<int> Playlist::setExactLengths(const std::map<juce::String, Length>& lengths)
{
    std::vector<int> changed;
    for (size_t i = 0; i < songs.size(); ++i)
    {
        auto& song = songs[i];
        // A length already exact is never overwritten, and a second call skips the rows corrected
        // by the first.
        if (! song.lengthEstimated)
            continue;
        // Looked up by path for each row, so a file listed twice is corrected in both places.
        const auto found = lengths.find(song.path);
        if (found == lengths.end())
            continue;
        song.frames = found->second.frames;
        song.sampleRate = found->second.sampleRate;
        song.row.length = wholeSeconds(song.frames, song.sampleRate);
        song.lengthEstimated = false;
        changed.push_back((int) i);
    }
    return changed;
}

void Playlist::remove(const juce::SparseSet<int>& rows)
{
    // From the highest row down, so that an erase does not shift the rows still to go. Taking 1
    // before 3 would move the old row 4 to 3 and erase the wrong song. Rows outside the list are
    // passed over.
    for (int k = rows.size(); --k >= 0;)
        if (juce::isPositiveAndBelow(rows[k], (int) songs.size()))
            songs.erase(songs.begin() + rows[k]);
    count.store((int) songs.size(), std::memory_order_release);
}

void Playlist::clear()
{
    songs.clear();
    count.store(0, std::memory_order_release);
}

juce::StringArray Playlist::getPaths() const
{
    juce::StringArray paths;
    paths.ensureStorageAllocated((int) songs.size());
    for (const auto& song : songs)
        paths.add(song.path);
    return paths;
}

double Playlist::getLengthInSeconds(int index) const
{
    if (! juce::isPositiveAndBelow(index, (int) songs.size()))
        return 0.0;
    const auto& song = songs[(size_t) index];
    // Keeps the fraction that the row's whole seconds drop; a rate of 0 gives 0 rather than a
    // division by zero.
    return song.sampleRate > 0.0 ? (double) song.frames / song.sampleRate : 0.0;
}
