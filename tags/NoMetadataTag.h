#pragma once

#include "tags/Tag.h"

// A tag read from the file name alone ("track - title.ext"); the file is never opened.
class NoMetadataTag : public Tag
{
public:
    explicit NoMetadataTag(const std::string& path);
    ~NoMetadataTag() override = default;
};
