#include "tags/FlacTag.h"
#include "audio/FdInputStream.h"
#include "tags/VorbisComment.h"

#include <FLAC/metadata.h>

#include <memory>

namespace
{
struct IteratorDeleter
{
    void operator()(FLAC__Metadata_SimpleIterator* it) const { FLAC__metadata_simple_iterator_delete(it); }
};
struct BlockDeleter
{
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using Block = std::unique_ptr<FLAC__StreamMetadata, BlockDeleter>;
} // namespace

FlacTag::FlacTag(const std::string& path)
{
    if (! decoder::opensAsRegularFile(path.c_str()))
        return;
    std::unique_ptr<FLAC__Metadata_SimpleIterator, IteratorDeleter> it(FLAC__metadata_simple_iterator_new());
    if (it == nullptr || ! FLAC__metadata_simple_iterator_init(it.get(), path.c_str(), true, false))
        return;

    // Only the two blocks needed are read; pictures and padding are skipped unread, so a
    // large embedded cover costs nothing here.
    Tag comments;
    replaygain::GainFields gains;
    bool sawStreamInfo = false;
    FLAC__uint64 totalSamples = 0;
    unsigned sampleRate = 0;
    do
    {
        const auto type = FLAC__metadata_simple_iterator_get_block_type(it.get());
        if (type == FLAC__METADATA_TYPE_STREAMINFO && ! sawStreamInfo)
        {
            if (Block block { FLAC__metadata_simple_iterator_get_block(it.get()) })
            {
                sawStreamInfo = true;
                totalSamples = block->data.stream_info.total_samples;
                sampleRate = block->data.stream_info.sample_rate;
            }
        }
        else if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            if (Block block { FLAC__metadata_simple_iterator_get_block(it.get()) })
            {
                const auto& vorbis = block->data.vorbis_comment;
                for (FLAC__uint32 i = 0; i < vorbis.num_comments; ++i)
                    takeVorbisComment(comments, gains, reinterpret_cast<const char*>(vorbis.comments[i].entry),
                                      vorbis.comments[i].length);
            }
        }
    } while (FLAC__metadata_simple_iterator_next(it.get()));

    // Without its stream information it is no FLAC stream we can read: nothing counts.
    if (! sawStreamInfo)
        return;

    setTitle(comments.getTitle());
    setArtist(comments.getArtist());
    setAlbum(comments.getAlbum());
    setTrack(comments.getTrack());
    setReplayGain(gains.result(replaygain::GainFields::Prefer::replayGain));
    if (getTitle().empty())
        setTitle(titleFromPath(path));
    // A count of 0 means the encoder did not know it: the length stays unknown.
    if (totalSamples > 0 && sampleRate > 0)
        setLength(secondsOfSamples(totalSamples, sampleRate));
}
