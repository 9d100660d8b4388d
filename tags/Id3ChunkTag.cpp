#include "tags/Id3ChunkTag.h"
#include "tags/NoMetadataTag.h"
#include "audio/FdInputStream.h"
#include "audio/HeaderChecks.h"
#include "tags/TagLibID3.h"

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <memory>

namespace
{
void takeFrames(Tag& tag, const TagLib::ID3v2::Tag* id3)
{
    if (id3 == nullptr)
        return;
    const struct { Id3Text which; void (Tag::*set)(const std::string&); } fields[] = {
        { Id3Text::title, &Tag::setTitle }, { Id3Text::artist, &Tag::setArtist },
        { Id3Text::album, &Tag::setAlbum }, { Id3Text::track, &Tag::setTrack },
    };
    // An empty frame holds nothing: the file name's text stays.
    for (const auto& field : fields)
        if (auto text = id3v2FrameText(*id3, field.which); text && ! text->empty())
            (tag.*field.set)(*text);

    replaygain::GainFields gains;
    takeId3v2Gains(*id3, gains);
    tag.setReplayGain(gains.result(replaygain::GainFields::Prefer::replayGain));
}
} // namespace

Id3ChunkTag::Id3ChunkTag(const std::string& path, Container container) : Tag(NoMetadataTag(path))
{
    auto stream = decoder::openRegularFileStream(path.c_str());
    if (stream == nullptr)
        return;
    // Most such files carry no ID3 chunk: a walk over their chunk headers says so for a
    // fraction of what TagLib's opening costs.
    const auto header = decoder::checkHeader(container == Container::wav ? decoder::FF_WAV : decoder::FF_AIFF, *stream, 0);
    if (header.believable && ! header.mayHoldId3Chunk)
        return;
    stream.reset();
    silenceTagLib();
    // Only the chunks are read; the audio properties are not needed.
    if (container == Container::wav)
    {
        TagLib::RIFF::WAV::File file(path.c_str(), false);
        if (file.isValid() && file.hasID3v2Tag())
            takeFrames(*this, file.ID3v2Tag());
    }
    else
    {
        TagLib::RIFF::AIFF::File file(path.c_str(), false);
        if (file.isValid() && file.hasID3v2Tag())
            takeFrames(*this, file.tag());
    }
}
