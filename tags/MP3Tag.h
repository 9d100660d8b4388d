#pragma once

#include "tags/Tag.h"

// A tag read from an MP3 file's ID3 frames TIT2, TPE1, TALB and TRCK; the title falls
// back to the file name. The length is never set. The gains from TXXX frames, or APEv2 items.
class MP3Tag : public Tag
{
public:
    explicit MP3Tag(const std::string& path);
    ~MP3Tag() override = default;
};
