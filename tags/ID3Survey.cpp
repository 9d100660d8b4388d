#include "tags/ID3Survey.h"
#include "audio/BigEndian.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool readAt(std::FILE* f, long offset, unsigned char* into, size_t count)
{
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(into, 1, count, f) == count;
}

using bytes::bigEndian;
using bytes::isSyncsafe;
using bytes::syncsafe;

bool isFrameIdChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int textIndexOf(const unsigned char* id, int idLength)
{
    static const char* const v3[numId3Texts] = { "TIT2", "TPE1", "TALB", "TRCK" };
    static const char* const v2[numId3Texts] = { "TT2", "TP1", "TAL", "TRK" };
    const char* const* names = idLength == 4 ? v3 : v2;
    for (int i = 0; i < numId3Texts; ++i)
        if (std::memcmp(id, names[i], (size_t) idLength) == 0)
            return i;
    return -1;
}

bool allZero(std::FILE* f, long from, long to)
{
    if (from >= to)
        return true;
    if (std::fseek(f, from, SEEK_SET) != 0)
        return false;
    unsigned char buffer[4096];
    for (long left = to - from; left > 0;)
    {
        const size_t chunk = (size_t) std::min<long>(left, (long) sizeof(buffer));
        if (std::fread(buffer, 1, chunk, f) != chunk)
            return false;
        for (size_t i = 0; i < chunk; ++i)
            if (buffer[i] != 0)
                return false;
        left -= (long) chunk;
    }
    return true;
}

enum class Walk { plain, flagged, broken };

// Walks the frame headers (the bodies are skipped, pictures are never read). A tag is plain
// when every frame has a proper id, a size that fits and no format flags (compression,
// encryption, grouping...), and nothing but zeros follows the frames.
Walk walkFrames(std::FILE* f, long pos, long tagEnd, int major, Id3Survey& survey)
{
    const int idLength = major == 2 ? 3 : 4;
    const long headerLength = major == 2 ? 6 : 10;
    // Frames whose text TagLib cannot give: v2.3 encryption 0x40 and grouping 0x20,
    // v2.4 grouping 0x40 and encryption 0x04 (TagLib reads the group byte as text).
    const unsigned char unreadableFlags = major == 3 ? 0x60 : 0x44;

    Walk result = Walk::plain;
    while (pos + headerLength <= tagEnd)
    {
        unsigned char header[10];
        if (! readAt(f, pos, header, (size_t) headerLength))
            return Walk::broken;
        if (header[0] == 0)
            break;

        for (int i = 0; i < idLength; ++i)
            if (! isFrameIdChar(header[i]))
                return Walk::broken;

        uint32_t size = 0;
        if (major == 2)
            size = bigEndian(header + 3, 3);
        else if (major == 3)
            size = bigEndian(header + 4, 4);
        else if (isSyncsafe(header + 4))
            size = syncsafe(header + 4);
        else
            return Walk::broken;

        if (size == 0 || (long) size > tagEnd - pos - headerLength)
            return Walk::broken;

        const unsigned char formatFlags = major == 2 ? 0 : header[9];
        if (formatFlags != 0)
            result = Walk::flagged;

        // A Unicode people list once made the old reader hang: such tags were read as UTF-8
        // throughout, and still are.
        if (std::memcmp(header, major == 2 ? "IPL" : "IPLS", (size_t) idLength) == 0)
        {
            unsigned char encoding = 0;
            if (! readAt(f, pos + headerLength, &encoding, 1))
                return Walk::broken;
            if (encoding != 0)
                result = Walk::flagged;
        }

        const int index = textIndexOf(header, idLength);
        if (index >= 0)
        {
            survey.present[index] = true;
            if ((formatFlags & unreadableFlags) != 0)
                survey.unreadable[index] = true;
        }

        pos += headerLength + (long) size;
    }
    return allZero(f, pos, tagEnd) ? result : Walk::broken;
}
} // namespace

Id3Survey surveyId3(const std::string& path)
{
    Id3Survey survey;

    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr)
        return survey;

    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || ! S_ISREG(info.st_mode))
        return survey;
    survey.readable = true;

    unsigned char v1[3];
    survey.hasId3v1 = info.st_size >= 128 && readAt(file.get(), (long) info.st_size - 128, v1, sizeof(v1))
                      && std::memcmp(v1, "TAG", 3) == 0;

    unsigned char header[10];
    if (! readAt(file.get(), 0, header, sizeof(header)) || std::memcmp(header, "ID3", 3) != 0)
    {
        survey.storedBytesKept = true;
        return survey;
    }

    survey.hasId3v2 = true;
    const int major = header[3];
    const unsigned char flags = header[5];
    survey.majorVersion = major;

    if (major < 2 || major > 4 || bytes::id3v2TagLength(header) == 0)
        return survey;

    const long tagEnd = 10 + (long) syncsafe(header + 6);
    if (tagEnd > (long) info.st_size)
        return survey;

    // v2.2 and v2.3 unsynchronise the whole tag, so its frames cannot be walked as stored.
    if (major < 4 && (flags & 0x80) != 0)
        return survey;

    long firstFrame = 10;
    bool plainHeader = flags == 0;
    if (major > 2 && (flags & 0x40) != 0)
    {
        unsigned char extended[4];
        if (! readAt(file.get(), 10, extended, sizeof(extended)))
            return survey;
        // v2.3 counts the extended header without its size field, v2.4 with it.
        const long extendedSize = major == 3 ? 4 + (long) bigEndian(extended, 4)
                                             : (isSyncsafe(extended) ? (long) syncsafe(extended) : tagEnd);
        firstFrame += extendedSize;
        if (major == 3)
            survey.v23ExtendedHeaderBytes = extendedSize;
        if (firstFrame > tagEnd)
            return survey;
        // A v2.3 extended header of either of its two sizes is plain (TagLib misreads it, and
        // is handed the tag without it).
        plainHeader = major == 3 && flags == 0x40 && (extendedSize == 10 || extendedSize == 14);
    }

    const Walk walk = walkFrames(file.get(), firstFrame, tagEnd, major, survey);
    if (walk == Walk::broken)
        return survey;
    survey.framesListed = true;

    // A second ID3v2 tag right after this one: TagLib reads only the first.
    unsigned char next[3];
    const bool anotherTag = readAt(file.get(), tagEnd, next, sizeof(next)) && std::memcmp(next, "ID3", 3) == 0;

    // Anything but a single plain v2.2/v2.3 tag gives its 8-bit frames as UTF-8.
    survey.storedBytesKept = major < 4 && plainHeader && walk == Walk::plain && ! anotherTag;
    return survey;
}
