#include "audio/VorbisSetup.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace decoder
{
namespace
{
// Vorbis packs its fields least significant bit first.
class BitReader
{
public:
    BitReader(const uint8_t* d, size_t n) : data(d), bits(n * 8) {}

    // The next count bits (at most 32), or -1 past the end.
    int64_t read(int count)
    {
        if (count < 0 || count > 32 || position + (size_t) count > bits)
            return -1;
        uint64_t value = 0;
        for (int i = 0; i < count; ++i, ++position)
            value |= (uint64_t) ((data[position >> 3] >> (position & 7)) & 1) << i;
        return (int64_t) value;
    }

    bool skip(uint64_t count)
    {
        if (count > bits - position)
            return false;
        position += (size_t) count;
        return true;
    }

private:
    const uint8_t* data;
    size_t bits;
    size_t position = 0;
};

int ilog(uint32_t v)
{
    int n = 0;
    while (v != 0) { ++n; v >>= 1; }
    return n;
}

// The largest r with r^dimensions <= entries.
uint64_t lookup1Values(int64_t entries, int64_t dimensions)
{
    auto r = (uint64_t) std::floor(std::pow((double) entries, 1.0 / (double) dimensions));
    auto fits = [&](uint64_t base) {
        uint64_t acc = 1;
        for (int64_t i = 0; i < dimensions; ++i)
            if ((acc *= base) > (uint64_t) entries)
                return false;
        return true;
    };
    while (r > 0 && ! fits(r)) --r;
    while (fits(r + 1)) ++r;
    return r;
}

enum class Book { sane, insane, unreadable };

Book walkCodebook(BitReader& in)
{
    if (in.read(24) != 0x564342)
        return Book::unreadable;
    const auto dimensions = in.read(16);
    const auto entries = in.read(24);
    if (dimensions < 0 || entries < 0)
        return Book::unreadable;
    if (dimensions == 0 || entries == 0)
        return Book::insane;

    // The codeword lengths must make a whole prefix code (one used entry excepted), as
    // libvorbis demands when it builds the decoder.
    uint64_t kraftSum = 0;
    int64_t used = 0;
    auto use = [&](int64_t length) {
        kraftSum += uint64_t(1) << (32 - length);
        ++used;
    };
    const auto ordered = in.read(1);
    if (ordered == 0)
    {
        const auto sparse = in.read(1);
        for (int64_t i = 0; i < entries; ++i)
        {
            const auto isUsed = sparse == 1 ? in.read(1) : 1;
            if (isUsed < 0)
                return Book::unreadable;
            if (isUsed == 1)
            {
                const auto length = in.read(5);
                if (length < 0)
                    return Book::unreadable;
                use(length + 1);
            }
        }
    }
    else if (ordered == 1)
    {
        auto length = in.read(5);
        if (length < 0)
            return Book::unreadable;
        ++length;
        for (int64_t entry = 0; entry < entries; ++length)
        {
            const auto number = in.read(ilog((uint32_t) (entries - entry)));
            if (number < 0 || entry + number > entries || (number > 0 && length > 32))
                return Book::unreadable;
            for (int64_t i = 0; i < number; ++i)
                use(length);
            entry += number;
        }
    }
    else
        return Book::unreadable;

    const uint64_t whole = uint64_t(1) << 32;
    if (kraftSum > whole || (used > 1 && kraftSum < whole))
        return Book::insane;

    const auto lookup = in.read(4);
    if (lookup == 1 || lookup == 2)
    {
        if (in.read(32) < 0 || in.read(32) < 0)
            return Book::unreadable;
        const auto valueBits = in.read(4);
        if (valueBits < 0 || in.read(1) < 0)
            return Book::unreadable;
        const uint64_t values = lookup == 1 ? lookup1Values(entries, dimensions)
                                            : (uint64_t) entries * (uint64_t) dimensions;
        if (! in.skip(values * (uint64_t) (valueBits + 1)))
            return Book::unreadable;
    }
    else if (lookup != 0)
        return Book::unreadable;
    return Book::sane;
}
}

bool vorbisCodebooksAreSane(const uint8_t* setupPacket, size_t size)
{
    if (size < 7 || setupPacket[0] != 5 || std::memcmp(setupPacket + 1, "vorbis", 6) != 0)
        return true;
    BitReader in(setupPacket + 7, size - 7);
    const auto count = in.read(8);
    if (count < 0)
        return true;
    for (int64_t i = 0; i <= count; ++i)
    {
        switch (walkCodebook(in))
        {
            case Book::insane: return false;
            case Book::unreadable: return true;
            case Book::sane: break;
        }
    }
    return true;
}

bool oggVorbisSetupIsSane(FdInputStream& file, juce::int64 start)
{
    // Headers in the wild stay well under this; beyond it the check is left to libvorbis.
    constexpr size_t mostHeaderBytes = 4 << 20;
    std::vector<uint8_t> packet;
    int packetsDone = 0;
    bool haveSerial = false;
    uint32_t serial = 0;
    size_t readSoFar = 0;

    for (auto pos = start; readSoFar < mostHeaderBytes;)
    {
        uint8_t header[27];
        if (! file.setPosition(pos) || file.read(header, 27) != 27 || std::memcmp(header, "OggS", 4) != 0)
            return true;
        const auto pageSerial = (uint32_t) juce::ByteOrder::littleEndianInt(header + 14);
        const int segments = header[26];
        uint8_t lacing[255];
        if (file.read(lacing, segments) != segments)
            return true;
        size_t bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += lacing[i];
        pos += 27 + segments + (juce::int64) bodySize;
        readSoFar += 27 + (size_t) segments + bodySize;
        if (haveSerial && pageSerial != serial)
            continue;
        haveSerial = true;
        serial = pageSerial;

        std::vector<uint8_t> body(bodySize);
        if (bodySize > 0 && file.read(body.data(), (int) bodySize) != (int) bodySize)
            return true;
        size_t offset = 0;
        for (int i = 0; i < segments; ++i)
        {
            packet.insert(packet.end(), body.begin() + (long) offset, body.begin() + (long) (offset + lacing[i]));
            offset += lacing[i];
            if (lacing[i] < 255)
            {
                if (++packetsDone == 3)
                    return vorbisCodebooksAreSane(packet.data(), packet.size());
                packet.clear();
            }
        }
    }
    return true;
}
}
