#include "tags/MP3Tag.h"
#include "tags/ID3Survey.h"
#include "tags/TagLibID3.h"

#include <id3/tag.h>

#include <memory>
#include <optional>

namespace
{
ID3_FrameID id3libFrameOf(Id3Text which)
{
    switch (which)
    {
        case Id3Text::title: return ID3FID_TITLE;
        case Id3Text::artist: return ID3FID_LEADARTIST;
        case Id3Text::album: return ID3FID_ALBUM;
        case Id3Text::track: return ID3FID_TRACKNUM;
    }
    return ID3FID_NOFRAME;
}

// The frame's 8-bit text as id3lib gives it; nothing for a missing frame or a Unicode one.
std::optional<std::string> rawText(const ID3_Tag& tag, Id3Text which)
{
    const ID3_Frame* frame = tag.Find(id3libFrameOf(which));
    if (frame == nullptr)
        return std::nullopt;
    const ID3_Field* field = frame->GetField(ID3FN_TEXT);
    if (field == nullptr)
        return std::nullopt;
    const char* text = field->GetRawText();
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

// id3lib first, where the survey allows it; TagLib for what id3lib cannot give. TagLib is
// opened at most once, and only when needed.
class Id3TextSource
{
public:
    explicit Id3TextSource(const std::string& filePath) : path(filePath), survey(surveyId3(filePath))
    {
        if (survey.readable && survey.id3libSafe)
            id3lib = std::make_unique<ID3_Tag>(path.c_str());
    }

    std::optional<std::string> text(Id3Text which)
    {
        if (! survey.readable)
            return std::nullopt;

        if (id3lib != nullptr)
        {
            if (auto text = rawText(*id3lib, which))
                return text;
            if (! survey.mayHold(which))
                return std::nullopt;
        }
        return taglib().text(which);
    }

private:
    TagLibId3Reader& taglib()
    {
        if (taglibReader == nullptr)
            taglibReader = std::make_unique<TagLibId3Reader>(path, survey);
        return *taglibReader;
    }

    const std::string& path;
    Id3Survey survey;
    std::unique_ptr<ID3_Tag> id3lib;
    std::unique_ptr<TagLibId3Reader> taglibReader;
};
} // namespace

MP3Tag::MP3Tag(const std::string& path)
{
    Id3TextSource source(path);

    if (auto text = source.text(Id3Text::title))
        setTitle(*text);
    if (getTitle().empty())
        setTitle(titleFromPath(path));

    if (auto text = source.text(Id3Text::artist))
        setArtist(*text);
    if (auto text = source.text(Id3Text::album))
        setAlbum(*text);
    if (auto text = source.text(Id3Text::track))
        setTrack(*text);
}
