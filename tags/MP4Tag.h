#pragma once

#include "tags/Tag.h"

#include <taglib/mp4file.h>

#include <cstdint>
#include <string>
#include <vector>

// The tag of an MPEG-4 audio file (its ilst atoms) through TagLib: the first title, artist and
// album, the track number from trkn, the gains from iTunes freeform atoms. Without a title the
// file name gives one; a file TagLib cannot read leaves the tag empty.
class MP4Tag : public Tag
{
public:
    explicit MP4Tag(const std::string& path);
    // The same from the file's movie box, already read (the file is not opened again).
    MP4Tag(const std::string& path, const std::vector<uint8_t>& movie);
    ~MP4Tag() override = default;

private:
    void read(const std::string& path, TagLib::MP4::File& file);
};
