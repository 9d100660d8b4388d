#pragma once

#include "tags/ID3Survey.h"

#include <memory>
#include <optional>
#include <string>

namespace TagLib::MPEG { class File; }
namespace TagLib::ID3v2 { class Tag; }

// Sends TagLib's complaints about broken files nowhere: the player says nothing about metadata.
void silenceTagLib();

// The text of the tag's first frame of this kind as UTF-8 bytes; nothing without one.
std::optional<std::string> id3v2FrameText(const TagLib::ID3v2::Tag& tag, Id3Text which);

// Reads the ID3 text frames that id3lib cannot give as 8-bit text (Unicode frames,
// ID3v2.4, tags id3lib must not see) through TagLib, as UTF-8 bytes.
class TagLibId3Reader
{
public:
    TagLibId3Reader(const std::string& path, const Id3Survey& survey);
    ~TagLibId3Reader();

    // The text of the first such frame of the ID3v2 tag, else the ID3v1 field. Nothing if
    // the file holds no such text.
    std::optional<std::string> text(Id3Text which) const;

private:
    std::unique_ptr<TagLib::MPEG::File> file;
    const Id3Survey& survey;
};
