#include "tags/XiphTag.h"
#include "tags/TagLibID3.h"
#include "tags/VorbisComment.h"

#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

namespace
{
void takeComments(Tag& tag, TagLib::Ogg::XiphComment* comments)
{
    if (comments == nullptr)
        return;
    for (const auto& [name, values] : comments->fieldListMap())
        for (const auto& value : values)
        {
            const auto comment = (name + "=" + value).to8Bit(true);
            takeVorbisComment(tag, comment.data(), comment.size());
        }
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
        takeComments(*this, file.tag());
    }
    else
    {
        TagLib::Ogg::FLAC::File file(path.c_str(), false);
        if (! file.isValid())
            return;
        takeComments(*this, file.tag());
    }
    if (getTitle().empty())
        setTitle(titleFromPath(path));
}
