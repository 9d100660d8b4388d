#include "tags/XiphTag.h"
#include "tags/TagLibID3.h"
#include "tags/ReplayGain.h"
#include "tags/VorbisComment.h"

#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

namespace
{
void takeComments(Tag& tag, TagLib::Ogg::XiphComment* comments, replaygain::GainFields::Prefer prefer)
{
    if (comments == nullptr)
        return;
    replaygain::GainFields gains;
    for (const auto& [name, values] : comments->fieldListMap())
        for (const auto& value : values)
        {
            const auto comment = (name + "=" + value).to8Bit(true);
            takeVorbisComment(tag, gains, comment.data(), comment.size());
        }
    tag.setReplayGain(gains.result(prefer));
}
}

XiphTag::XiphTag(const std::string& path, Stream stream)
{
    silenceTagLib();
    // Only the comments: the audio properties would have TagLib walk the whole file.
    if (stream == Stream::opus)
    {
        TagLib::Ogg::Opus::File file(path.c_str(), false);
        if (! file.isValid())
            return;
        // R128_* is Opus's own convention, its gains relative to the header's output gain that
        // libopusfile applies; a REPLAYGAIN_* field beside it may not know of that gain.
        takeComments(*this, file.tag(), replaygain::GainFields::Prefer::r128);
    }
    else
    {
        TagLib::Ogg::FLAC::File file(path.c_str(), false);
        if (! file.isValid())
            return;
        takeComments(*this, file.tag(), replaygain::GainFields::Prefer::replayGain);
    }
    if (getTitle().empty())
        setTitle(titleFromPath(path));
}
