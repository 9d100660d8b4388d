#pragma once

#include "tags/Tag.h"

// A tag read from an Ogg Vorbis file's comments TITLE, ARTIST, ALBUM and TRACKNUMBER (any case),
// with the length from the stream's sample count.
class OggTag : public Tag
{
public:
    explicit OggTag(const std::string& path);
    ~OggTag() override = default;
};
