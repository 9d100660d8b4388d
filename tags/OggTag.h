#pragma once

#include "tags/Tag.h"

#include <cstdint>
#include <string>
#include <vector>

// A tag read from an Ogg Vorbis file's comments TITLE, ARTIST, ALBUM and TRACKNUMBER (any case)
// and its gain comments, with the length from the stream's sample count.
class OggTag : public Tag
{
public:
    explicit OggTag(const std::string& path);
    // The same from the comments and sample count already read from the stream's headers.
    OggTag(const std::string& path, const std::vector<std::string>& comments, int64_t samples, long rate);
    ~OggTag() override = default;

private:
    void finish(const std::string& path, int64_t samples, long rate);
};
