#pragma once

#include "audio/BigEndian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// MPEG-4 boxes walked in memory: a box's type and body, its children in turn, bounds checked.
namespace decoder::mp4
{
inline bool is(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

struct Box
{
    const uint8_t* type = nullptr;
    const uint8_t* body = nullptr;
    size_t size = 0;  // of the body
};

// The boxes that tile [begin, end), one at a time; stops at the first that overruns.
class Boxes
{
public:
    Boxes(const uint8_t* b, size_t n) : p(b), end(b + n) {}
    explicit Boxes(const Box& parent, size_t skip = 0)
        : p(parent.body + (skip <= parent.size ? skip : parent.size)), end(parent.body + parent.size) {}

    bool next(Box& box)
    {
        const auto left = (size_t) (end - p);
        if (left < 8)
            return false;
        uint64_t size = bytes::bigEndian32(p);
        size_t header = 8;
        if (size == 1)
        {
            if (left < 16)
                return false;
            size = (uint64_t) bytes::bigEndian32(p + 8) << 32 | bytes::bigEndian32(p + 12);
            header = 16;
        }
        else if (size == 0)
            size = left;
        if (size < header || size > left)
            return false;
        box = { p + 4, p + header, (size_t) size - header };
        p += size;
        return true;
    }

    // Whether the boxes tiled their parent to its end.
    bool atEnd() const { return p == end; }

private:
    const uint8_t* p;
    const uint8_t* end;
};

// Whether the children of a box tile it to its end: a box whose size overruns its parent is
// damage FFmpeg reads its own way, so nothing is claimed then.
inline bool tiles(const Box& parent, size_t skip = 0)
{
    Boxes boxes(parent, skip);
    for (Box box; boxes.next(box);)
    {
    }
    return boxes.atEnd();
}

inline bool child(const Box& parent, const char* type, Box& found, size_t skip = 0)
{
    Boxes boxes(parent, skip);
    for (Box box; boxes.next(box);)
        if (is(box.type, type))
        {
            found = box;
            return true;
        }
    return false;
}

inline uint64_t be64(const uint8_t* p) { return (uint64_t) bytes::bigEndian32(p) << 32 | bytes::bigEndian32(p + 4); }
}
