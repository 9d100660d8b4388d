#pragma once

#include "audio/FdInputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Ogg pages read straight from the file, for the header checks and lengths of every codec an
// Ogg stream may carry. libogg's sync layer checks each page (its capture pattern, its
// lacing and its checksum), as it does for the decoders.
namespace decoder
{
struct OggPage
{
    uint8_t version = 0, flags = 0;
    uint32_t serial = 0, sequence = 0;
    int64_t granule = -1;
    std::vector<uint8_t> lacing, body;
    juce::int64 next = 0;

    bool beginsStream() const { return (flags & 2) != 0; }
};

// The page at pos, whole and with a checksum that holds; libogg skips any other page, so a
// walk that read one would check what the decoder never sees.
bool readOggPage(FdInputStream& file, juce::int64 pos, OggPage& page);
// The same, of any version: libogg's sync layer takes such a page and only its stream layer
// refuses it, so libvorbisfile sees where it lies (a chained stream, say) before it fails.
bool readOggPageOfAnyVersion(FdInputStream& file, juce::int64 pos, OggPage& page);

// The last whole page at or after start, searched for in the file's last 64 KB (a page's most).
bool lastOggPage(FdInputStream& file, juce::int64 start, OggPage& page,
                 bool (*read)(FdInputStream&, juce::int64, OggPage&) = readOggPage);

// Where the next "OggS" at or after pos begins; the file's length when there is none.
juce::int64 nextOggCapturePattern(FdInputStream& file, juce::int64 pos);

// The codec of the stream whose first page is at start, told by its first packet: the data
// decides, whatever the file's name. none when no stream begins there.
enum class OggCodec { none, vorbis, opus, flac, other };
OggCodec oggStreamCodec(FdInputStream& file, juce::int64 start);
}
