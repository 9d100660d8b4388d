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
    // opus: the comments are an Opus stream's, whose R128 gains come before REPLAYGAIN_*.
    OggTag(const std::string& path, const std::vector<std::string>& comments, int64_t samples, long rate,
           bool opus = false);
    ~OggTag() override = default;

private:
    void finish(const std::string& path, int64_t samples, long rate);
};
