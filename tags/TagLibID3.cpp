#include "tags/TagLibID3.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>

namespace
{
// TagLib reports broken files on stderr; the player says nothing about metadata.
class SilentListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String&) override {}
};

const char* frameIdOf(Id3Text which)
{
    switch (which)
    {
        case Id3Text::title: return "TIT2";
        case Id3Text::artist: return "TPE1";
        case Id3Text::album: return "TALB";
        case Id3Text::track: return "TRCK";
    }
    return "";
}
} // namespace

void silenceTagLib()
{
    static SilentListener listener;
    static const bool installed = (TagLib::setDebugListener(&listener), true);
    (void) installed;
}

std::optional<std::string> id3v2FrameText(const TagLib::ID3v2::Tag& tag, Id3Text which)
{
    const auto& frames = tag.frameListMap();
    const auto found = frames.find(frameIdOf(which));
    if (found == frames.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second.front()->toString().to8Bit(true);
}

TagLibId3Reader::TagLibId3Reader(const std::string& path, const Id3Survey& fileSurvey) : survey(fileSurvey)
{
    silenceTagLib();
    // The audio properties are not needed, and skipping them avoids scanning the stream.
    file = std::make_unique<TagLib::MPEG::File>(path.c_str(), false);
    if (! file->isValid())
        file.reset();
}

TagLibId3Reader::~TagLibId3Reader() = default;

std::optional<std::string> TagLibId3Reader::text(Id3Text which) const
{
    if (file == nullptr)
        return std::nullopt;

    // A grouped or encrypted frame is there but its text cannot be had: it counts as absent
    // rather than showing the group byte as text.
    auto* v2 = file->ID3v2Tag(false);
    if (v2 != nullptr && ! survey.isUnreadable(which))
        if (auto text = id3v2FrameText(*v2, which))
            return text;

    auto* v1 = file->ID3v1Tag(false);
    if (v1 == nullptr)
        return std::nullopt;

    TagLib::String value;
    switch (which)
    {
        case Id3Text::title: value = v1->title(); break;
        case Id3Text::artist: value = v1->artist(); break;
        case Id3Text::album: value = v1->album(); break;
        case Id3Text::track:
            if (v1->track() == 0)
                return std::nullopt;
            value = TagLib::String::number((int) v1->track());
            break;
    }
    if (value.isEmpty())
        return std::nullopt;
    return value.to8Bit(true);
}
