#pragma once

#include "tags/Tag.h"

#include <string>

// The comments of an Ogg Opus or Ogg FLAC stream through TagLib: TITLE, ARTIST, ALBUM and
// TRACKNUMBER, the first of each where a name repeats (as for Vorbis). Without a title the
// file name gives one; a file TagLib cannot read leaves the tag empty. The gain comments as well,
// an Opus stream's R128_* gains before REPLAYGAIN_*.
class XiphTag : public Tag
{
public:
    enum class Stream { opus, flac };
    XiphTag(const std::string& path, Stream stream);
    ~XiphTag() override = default;
};
