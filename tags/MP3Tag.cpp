/*
 * Surveys an MP3 file's ID3 tags first, then hands the path and the survey to a TagLib reader and
 * fills the tag from its answers. A file the survey finds unreadable gets no reader, so its title
 * comes from the file name.
 */
#include "tags/MP3Tag.h"
#include "tags/ID3Survey.h"
#include "tags/TagLibID3.h"

#include <memory>
#include <optional>

namespace
{
class Id3TextSource
{
public:
    explicit Id3TextSource(const std::string& filePath) : survey(surveyId3(filePath))
    {
        // Without a reader, text() gives nullopt and replayGain() a default ReplayGain.
        if (survey.readable)
            taglib = std::make_unique<TagLibId3Reader>(filePath, survey);
    }

    std::optional<std::string> text(Id3Text which) const
    {
        return taglib != nullptr ? taglib->text(which) : std::nullopt;
    }

    ReplayGain replayGain() const { return taglib != nullptr ? taglib->replayGain() : ReplayGain(); }

private:
    Id3Survey survey;
    std::unique_ptr<TagLibId3Reader> taglib;
};
} // namespace

MP3Tag::MP3Tag(const std::string& path)
{
    Id3TextSource source(path);

    if (auto text = source.text(Id3Text::title))
        setTitle(*text);
    // This covers an empty title frame as well as a missing one.
    if (getTitle().empty())
        setTitle(titleFromPath(path));

    if (auto text = source.text(Id3Text::artist))
        setArtist(*text);
    if (auto text = source.text(Id3Text::album))
        setAlbum(*text);
    if (auto text = source.text(Id3Text::track))
        setTrack(*text);
    setReplayGain(source.replayGain());
}
