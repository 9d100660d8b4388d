#include "audio/OggPage.h"

#include <cstring>

#include <ogg/ogg.h>

namespace decoder
{
// The page at pos, whole and with a checksum that holds; libogg skips any other page, so a
// walk that read one would check what libvorbis never sees.
bool readOggPage(FdInputStream& file, juce::int64 pos, OggPage& page)
{
    return readOggPageOfAnyVersion(file, pos, page) && page.version == 0;
}

bool readOggPageOfAnyVersion(FdInputStream& file, juce::int64 pos, OggPage& page)
{
    // One sync state for each thread that reads pages, its buffer reused from page to page.
    struct Sync
    {
        ogg_sync_state state;
        Sync() { ogg_sync_init(&state); }
        ~Sync() { ogg_sync_clear(&state); }
    };
    thread_local Sync sync;
    ogg_sync_reset(&sync.state);

    // The header and the lacing values, then the body they add up to, read into libogg's own
    // buffer; its sync layer then checks the page as it checks the pages it hands a decoder.
    auto* header = reinterpret_cast<uint8_t*>(ogg_sync_buffer(&sync.state, 27 + 255));
    if (header == nullptr || ! file.setPosition(pos) || file.read(header, 27) != 27
        || std::memcmp(header, "OggS", 4) != 0)
        return false;
    const int segments = header[26];
    if (file.read(header + 27, segments) != segments)
        return false;
    long bodySize = 0;
    for (int i = 0; i < segments; ++i)
        bodySize += header[27 + i];
    const long headerSize = 27 + segments;
    ogg_sync_wrote(&sync.state, headerSize);
    auto* body = reinterpret_cast<uint8_t*>(ogg_sync_buffer(&sync.state, bodySize));
    if (body == nullptr || (bodySize > 0 && file.read(body, (int) bodySize) != (int) bodySize))
        return false;
    ogg_sync_wrote(&sync.state, bodySize);

    ogg_page found;
    if (ogg_sync_pageseek(&sync.state, &found) != headerSize + bodySize)
        return false;
    page.version = (uint8_t) ogg_page_version(&found);
    page.flags = found.header[5];
    page.granule = ogg_page_granulepos(&found);
    page.serial = (uint32_t) ogg_page_serialno(&found);
    page.sequence = (uint32_t) ogg_page_pageno(&found);
    page.lacing.assign(found.header + 27, found.header + headerSize);
    page.body.assign(found.body, found.body + found.body_len);
    page.next = pos + headerSize + bodySize;
    return true;
}

// The last whole page, searched for in the file's last 64 KB (a page's most); false if there
// is none. Most last pages are a few KB: the last 8 KB are searched first, as the same search
// over the 64 KB would find a page there first.
bool lastOggPage(FdInputStream& file, juce::int64 start, OggPage& page,
                 bool (*read)(FdInputStream&, juce::int64, OggPage&))
{
    const auto length = file.getTotalLength();
    std::vector<uint8_t> tail;
    for (const juce::int64 window : { 8192, 65536 })
    {
        const auto from = juce::jmax(start, length - window);
        tail.resize((size_t) (length - from));
        if (! file.setPosition(from) || file.read(tail.data(), (int) tail.size()) != (int) tail.size())
            return false;
        for (auto i = (juce::int64) tail.size() - 4; i >= 0; --i)
            if (std::memcmp(tail.data() + i, "OggS", 4) == 0 && read(file, from + i, page))
                return true;
        if (from == start)
            break;
    }
    return false;
}

// Where the next "OggS" at or after pos begins; the file's length when there is none.
juce::int64 nextOggCapturePattern(FdInputStream& file, juce::int64 pos)
{
    const auto length = file.getTotalLength();
    std::vector<uint8_t> chunk(65536);
    while (pos + 4 <= length)
    {
        const int wanted = (int) juce::jmin((juce::int64) chunk.size(), length - pos);
        if (! file.setPosition(pos) || file.read(chunk.data(), wanted) != wanted)
            return length;
        for (int i = 0; i + 4 <= wanted; ++i)
            if (std::memcmp(chunk.data() + i, "OggS", 4) == 0)
                return pos + i;
        pos += wanted - 3;
    }
    return length;
}

OggCodec oggStreamCodec(FdInputStream& file, juce::int64 start)
{
    // The first packet of a stream is alone on its page and announces its codec.
    OggPage first;
    if (! readOggPage(file, start, first) || ! first.beginsStream())
        return OggCodec::none;
    const auto startsWith = [&first](const char* magic, size_t length) {
        return first.body.size() >= length && std::memcmp(first.body.data(), magic, length) == 0;
    };
    if (startsWith("\x01vorbis", 7))
        return OggCodec::vorbis;
    if (startsWith("OpusHead", 8))
        return OggCodec::opus;
    if (startsWith("\x7F" "FLAC", 5))
        return OggCodec::flac;
    return OggCodec::other;
}
}
