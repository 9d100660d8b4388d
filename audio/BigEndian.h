#pragma once

#include <cstdint>

// Big-endian numbers as file headers store them (AIFF, MPEG, ID3, FLAC, PNG).
namespace bytes
{
inline uint32_t bigEndian(const uint8_t* p, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | p[i];
    return value;
}

inline uint32_t bigEndian32(const uint8_t* p) { return bigEndian(p, 4); }
inline uint16_t bigEndian16(const uint8_t* p) { return (uint16_t) bigEndian(p, 2); }

// ID3v2's sizes: 28 bits, seven to a byte, the top bit of each byte clear.
inline bool isSyncsafe(const uint8_t* p) { return (p[0] | p[1] | p[2] | p[3]) < 0x80; }
inline uint32_t syncsafe(const uint8_t* p)
{
    return (uint32_t) p[0] << 21 | (uint32_t) p[1] << 14 | (uint32_t) p[2] << 7 | p[3];
}
inline void putSyncsafe(uint32_t value, uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t) ((value >> (7 * (3 - i))) & 0x7F);
}

// The bytes an ID3v2 tag takes, from its 10-byte header ("ID3", a version whose bytes are
// never 0xFF, flags and a syncsafe size): the header, the body and the footer its flags
// announce; 0 when it is no such header.
inline int64_t id3v2TagLength(const uint8_t* header)
{
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] == 0xFF || header[4] == 0xFF
        || ! isSyncsafe(header + 6))
        return 0;
    return 10 + (int64_t) syncsafe(header + 6) + ((header[5] & 0x10) != 0 ? 10 : 0);
}
}
