#pragma once

#include "tags/Tag.h"

// A tag read from the file name alone ("track - title.ext"); the file is never opened.
class NoMetadataTag : public Tag
{
public:
    explicit NoMetadataTag(const std::string& path);

    // The artist of a file that names none, as the song table shows it.
    static constexpr const char* noArtist = "...";
    ~NoMetadataTag() override = default;
};
