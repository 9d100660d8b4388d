#pragma once

#include "tags/Tag.h"

#include <string>

// The tag of an MPEG-4 audio file (its ilst atoms) through TagLib: the first title, artist and
// album, the track number from trkn, the gains from iTunes freeform atoms. Without a title the
// file name gives one; a file TagLib cannot read leaves the tag empty.
class MP4Tag : public Tag
{
public:
    explicit MP4Tag(const std::string& path);
    ~MP4Tag() override = default;
};
