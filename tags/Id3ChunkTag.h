#pragma once

#include "tags/Tag.h"

// A tag for a WAV or AIFF file: the file name's track and title (as NoMetadataTag reads
// them), and over them the title, artist, album and track of the ID3 chunk that the file may
// carry, each where the chunk holds it, and the gains of its TXXX frames.
class Id3ChunkTag : public Tag
{
public:
    enum class Container { wav, aiff };
    Id3ChunkTag(const std::string& path, Container container);
    ~Id3ChunkTag() override = default;
};
