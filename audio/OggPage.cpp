#include "audio/OggPage.h"

#include <array>
#include <cstring>

namespace decoder
{
uint32_t oggCrc(const uint8_t* data, size_t size, uint32_t crc)
{
    // Eight bytes a step through eight tables (t[k] is a byte followed by k zero bytes):
    // every page of a song's headers is checked, twice, while a library loads.
    using Tables = std::array<std::array<uint32_t, 256>, 8>;
    static const Tables t = [] {
        Tables tables {};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            tables[0][i] = r;
        }
        for (size_t k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
        return tables;
    }();
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
    {
        const auto* d = data + i;
        const uint32_t c = crc ^ ((uint32_t) d[0] << 24 | (uint32_t) d[1] << 16 | (uint32_t) d[2] << 8 | d[3]);
        crc = t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF] ^ t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF]
              ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]];
    }
    for (; i < size; ++i)
        crc = (crc << 8) ^ t[0][((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// The page at pos, whole and with a checksum that holds; libogg skips any other page, so a
// walk that read one would check what libvorbis never sees.
bool readOggPage(FdInputStream& file, juce::int64 pos, OggPage& page)
{
    return readOggPageOfAnyVersion(file, pos, page) && page.version == 0;
}

bool readOggPageOfAnyVersion(FdInputStream& file, juce::int64 pos, OggPage& page)
{
    uint8_t header[27];
    if (! file.setPosition(pos) || file.read(header, 27) != 27 || std::memcmp(header, "OggS", 4) != 0)
        return false;
    page.version = header[4];
    page.flags = header[5];
    page.granule = (int64_t) juce::ByteOrder::littleEndianInt64(header + 6);
    page.serial = (uint32_t) juce::ByteOrder::littleEndianInt(header + 14);
    page.sequence = (uint32_t) juce::ByteOrder::littleEndianInt(header + 18);
    const auto storedCrc = (uint32_t) juce::ByteOrder::littleEndianInt(header + 22);
    page.lacing.resize(header[26]);
    if (file.read(page.lacing.data(), (int) page.lacing.size()) != (int) page.lacing.size())
        return false;
    size_t bodySize = 0;
    for (auto l : page.lacing)
        bodySize += l;
    page.body.resize(bodySize);
    if (bodySize > 0 && file.read(page.body.data(), (int) bodySize) != (int) bodySize)
        return false;
    page.next = pos + 27 + (juce::int64) page.lacing.size() + (juce::int64) bodySize;

    std::memset(header + 22, 0, 4);
    auto crc = oggCrc(header, 27, 0);
    crc = oggCrc(page.lacing.data(), page.lacing.size(), crc);
    crc = oggCrc(page.body.data(), page.body.size(), crc);
    return crc == storedCrc;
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
