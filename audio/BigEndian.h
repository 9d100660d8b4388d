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
}
