#pragma once

#include "audio/SampleSource.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// The kinds of song the player opens, told apart by the path's ending alone.
enum class SongKind { none, wav, aiff, flac, ogg, mp3, mp4 };

// The kinds are numbered from none up to the last one: a new kind goes last and moves this.
constexpr int songKindCount = (int) SongKind::mp4 + 1;

// What a kind of song file is: the endings that name it, the decoder that reads it, whether it
// can hold a picture. The tag readers and the picture finders, in the layers above, keep
// tables by kind of their own, each checked with namesEachSongKindOnce.
struct SongFormat
{
    SongKind kind;
    const char* endings[3]; // lower case, with the dot; null where a format has fewer
    decoder::FileFormat decoderFormat; // FF_AUTODETECT: the MP3 reader tells the data itself
    bool mayCarryPicture; // whether the file can hold a cover of its own
    // The types the desktop's MIME database gives these endings, with their aliases; null
    // after the last. The desktop entry (made by CMake from this table) and MPRIS offer them.
    const char* mimeTypes[9];
};

// The format that the path's ending names (one of the endings of the table in SongKind.cpp),
// in any mix of ASCII upper and lower case ("S.MP3", "Track.Mp3" and "UP.WAV" are songs).
// Null for any other path. Every place that recognises a song asks here.
const SongFormat* songFormatOfPath(const juce::String& path);

// The format of a kind; null for none.
const SongFormat* songFormat(SongKind kind);

// Every format's MIME types, in the table's order.
juce::StringArray songMimeTypes();

// The kind of songFormatOfPath, none when the path names no format.
SongKind songKindOfPath(const juce::String& path);

// The entry of a table by kind (entries with a member `kind`), null when it has none.
template <typename Entry, std::size_t size>
constexpr const Entry* entryForSongKind(const Entry (&table)[size], SongKind kind)
{
    for (const auto& entry : table)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

// True when the table holds exactly one entry for each kind but none, and nothing else: what
// every table by kind asserts of itself, so that a new kind cannot be left out of one.
template <typename Entry, std::size_t size>
constexpr bool namesEachSongKindOnce(const Entry (&table)[size])
{
    for (const auto& entry : table)
        if ((int) entry.kind <= (int) SongKind::none || (int) entry.kind >= songKindCount)
            return false;
    for (int kind = (int) SongKind::none + 1; kind < songKindCount; ++kind)
    {
        int entries = 0;
        for (const auto& entry : table)
            entries += (int) entry.kind == kind ? 1 : 0;
        if (entries != 1)
            return false;
    }
    return true;
}
