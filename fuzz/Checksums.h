#pragma once

// Rewrites the checksums of Ogg pages and PNG chunks in a fuzzer's input, so that mutated
// bytes reach the parsers behind them instead of stopping at a checksum that random bytes
// never match. The program's own checks stay as they are; only the input is changed.
#include <ogg/ogg.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzinput
{
// Every whole Ogg page ("OggS", 27-byte header, segment table, body) gets its right CRC.
inline void fixOggPageCrcs(std::vector<uint8_t>& bytes)
{
    size_t pos = 0;
    while (pos + 27 <= bytes.size())
    {
        if (std::memcmp(bytes.data() + pos, "OggS", 4) != 0)
        {
            ++pos;
            continue;
        }
        const size_t segments = bytes[pos + 26];
        size_t bodySize = 0;
        if (pos + 27 + segments > bytes.size())
            return;
        for (size_t s = 0; s < segments; ++s)
            bodySize += bytes[pos + 27 + s];
        const size_t pageSize = 27 + segments + bodySize;
        if (pos + pageSize > bytes.size())
        {
            ++pos;
            continue;
        }
        ogg_page page { bytes.data() + pos, (long) (27 + segments), bytes.data() + pos + 27 + segments, (long) bodySize };
        ogg_page_checksum_set(&page);
        pos += pageSize;
    }
}

// After the PNG signature, every chunk (length, type, data, CRC) whose length fits in the
// input gets the CRC of its type and data.
inline void fixPngChunkCrcs(std::vector<uint8_t>& bytes)
{
    static const uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        return;
    size_t pos = 8;
    while (pos + 12 <= bytes.size())
    {
        const size_t length = (size_t) bytes[pos] << 24 | (size_t) bytes[pos + 1] << 16 | (size_t) bytes[pos + 2] << 8
                              | (size_t) bytes[pos + 3];
        if (length > bytes.size() - pos - 12)
            return;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + pos + 4, (uInt) (length + 4));
        for (int i = 0; i < 4; ++i)
            bytes[pos + 8 + length + (size_t) i] = (uint8_t) (crc >> (24 - 8 * i));
        pos += length + 12;
    }
}
}
