#pragma once

#include "tags/Tag.h"

// A tag read from a FLAC file: TITLE, ARTIST, ALBUM and TRACKNUMBER from its Vorbis comment
// block (read as an Ogg Vorbis file's comments are, gains too), the length from its stream
// information.
// Without a title the file name gives one. A file that is no FLAC leaves the tag empty.
class FlacTag : public Tag
{
public:
    explicit FlacTag(const std::string& path);
    ~FlacTag() override = default;
};
