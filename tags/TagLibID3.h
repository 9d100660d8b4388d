#pragma once

#include "tags/ID3Survey.h"
#include "tags/ReplayGain.h"

#include <memory>
#include <optional>
#include <string>

namespace TagLib::MPEG { class File; }
namespace TagLib::ID3v2 { class Tag; }
namespace TagLib { class ByteVectorStream; }

// Sends TagLib's complaints about broken files nowhere: the player says nothing about metadata.
void silenceTagLib();

// The text of the tag's first frame of this kind as UTF-8 bytes (with latin1AsStored, an
// 8-bit frame's first string as its bytes are stored); nothing without one.
std::optional<std::string> id3v2FrameText(const TagLib::ID3v2::Tag& tag, Id3Text which, bool latin1AsStored = false);

// Gives the tag's TXXX frames to gains, each by its description and its first value.
void takeId3v2Gains(const TagLib::ID3v2::Tag& tag, replaygain::GainFields& gains);

// Reads an MP3 file's ID3 text frames through TagLib: as UTF-8 bytes, except the 8-bit frames
// and ID3v1 fields of a plain v2.2/v2.3 tag (Id3Survey::storedBytesKept), given as stored.
class TagLibId3Reader
{
public:
    TagLibId3Reader(const std::string& path, const Id3Survey& survey);
    ~TagLibId3Reader();

    // The text of the first such frame of the ID3v2 tag, else the ID3v1 field. Nothing if
    // the file holds no such text.
    std::optional<std::string> text(Id3Text which) const;

    // The gains of the ID3v2 tag's TXXX frames, then of an APEv2 tag's items (which TagLib
    // has read with the file) for a field the ID3v2 tag does not give.
    ReplayGain replayGain() const;

private:
    void openWithoutExtendedHeader(const std::string& path);

    std::unique_ptr<TagLib::ByteVectorStream> stream;  // the file as TagLib reads it, when not the file itself
    std::unique_ptr<TagLib::MPEG::File> file;
    const Id3Survey& survey;
};
