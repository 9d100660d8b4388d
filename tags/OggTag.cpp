#include "tags/OggTag.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// A comment whose first nameLength bytes are the name counts as that name (case matters,
// "TITLESORT" counts as "TITLE"); the byte after the name is skipped unread. A bare name
// with nothing after it has no value at all and changes nothing.
bool takeComment(const char* comment, const char* name, std::string& value)
{
    const size_t nameLength = std::strlen(name);
    if (std::strncmp(comment, name, nameLength) != 0)
        return false;
    if (comment[nameLength] != '\0')
        value = comment + nameLength + 1;
    return true;
}
} // namespace

OggTag::OggTag(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return;

    OggVorbis_File vorbis;
    if (ov_open(file, &vorbis, nullptr, 0) < 0)
    {
        std::fclose(file);
        return;
    }
    // From here on the library owns the file and closes it in ov_clear.

    if (ov_streams(&vorbis) > 0)
    {
        const vorbis_info* info = ov_info(&vorbis, 0);
        const vorbis_comment* comments = ov_comment(&vorbis, -1);

        if (comments != nullptr)
        {
            std::string title, artist, album, track;
            for (int i = 0; i < comments->comments; ++i)
            {
                const char* comment = comments->user_comments[i];
                if (comment == nullptr)
                    continue;
                // Later comments of the same name overwrite earlier ones.
                (void) (takeComment(comment, "TITLE", title) || takeComment(comment, "ARTIST", artist)
                    || takeComment(comment, "ALBUM", album) || takeComment(comment, "TRACKNUMBER", track));
            }
            setTitle(title);
            setArtist(artist);
            setAlbum(album);
            setTrack(track);
        }

        if (getTitle().empty())
            setTitle(titleFromPath(path));

        // The sample count is taken as 32 bits; an error code is no count and leaves the length.
        const ogg_int64_t total = ov_pcm_total(&vorbis, 0);
        if (info != nullptr && info->rate > 0 && total >= 0)
            setLength((int) (static_cast<uint32_t>(total) / static_cast<unsigned long>(info->rate)));
    }

    ov_clear(&vorbis);
}
