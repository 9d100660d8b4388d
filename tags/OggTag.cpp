#include "tags/OggTag.h"
#include "tags/VorbisComment.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>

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

        // The first of a repeated name counts (takeVorbisComment).
        replaygain::GainFields gains;
        if (comments != nullptr)
            for (int i = 0; i < comments->comments; ++i)
                if (comments->user_comments[i] != nullptr && comments->comment_lengths[i] >= 0)
                    takeVorbisComment(*this, gains, comments->user_comments[i], (size_t) comments->comment_lengths[i]);
        setReplayGain(gains.result(replaygain::GainFields::Prefer::replayGain));

        finish(path, ov_pcm_total(&vorbis, 0), info != nullptr ? info->rate : 0);
    }

    ov_clear(&vorbis);
}

OggTag::OggTag(const std::string& path, const std::vector<std::string>& comments, int64_t samples, long rate,
               bool opus)
{
    replaygain::GainFields gains;
    for (const auto& comment : comments)
        takeVorbisComment(*this, gains, comment.data(), comment.size());
    setReplayGain(gains.result(opus ? replaygain::GainFields::Prefer::r128 : replaygain::GainFields::Prefer::replayGain));
    finish(path, samples, rate);
}

void OggTag::finish(const std::string& path, int64_t samples, long rate)
{
    if (getTitle().empty())
        setTitle(titleFromPath(path));

    // The sample count is taken as 32 bits; an error code is no count and leaves the length.
    if (rate > 0 && samples >= 0)
        setLength(secondsOfSamples(static_cast<uint32_t>(samples), (unsigned long) rate));
}
