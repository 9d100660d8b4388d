/*
 * Decodes Ogg Opus through libopusfile and, separately, works out a file's length from its pages
 * alone. Opening checks the OpusHead first, then hands libopusfile callbacks that read, seek and
 * tell on one FdInputStream, with dataStart as their zero. The source returned owns the stream,
 * the cursor and the decoder, and keeps its frame position in step with libopusfile's. opusLength
 * makes no decoder: it takes the first and last pages, then walks from the header to the first
 * audio page that carries a granule position.
 */
#include "audio/OpusSampleSource.h"

#include "audio/OggPage.h"

#include <opus/opus.h>
#include <opus/opusfile.h>

#include <climits>
#include <cstdio>
#include <vector>

namespace decoder
{
namespace
{
constexpr int opusRate = 48000;

// libopusfile reads through our descriptor's stream: no path is ever opened a second time.
struct StreamCursor
{
    FdInputStream* file;
    juce::int64 start;  // the Ogg data's start: libopusfile sees the file from there
};

int readCallback(void* stream, unsigned char* ptr, int bytes)
{
    auto& cursor = *static_cast<StreamCursor*>(stream);
    const int got = cursor.file->read(ptr, bytes);
    return got < 0 ? -1 : got;
}

// Offsets count from the Ogg data: with start at 1000 in a file of 5000 bytes, SEEK_END with 0
// gives target 4000 and sets the file to 5000. A target before the data is refused.
int seekCallback(void* stream, opus_int64 offset, int whence)
{
    auto& cursor = *static_cast<StreamCursor*>(stream);
    const auto length = cursor.file->getTotalLength() - cursor.start;
    const opus_int64 base = whence == SEEK_SET ? 0
                            : whence == SEEK_CUR ? cursor.file->getPosition() - cursor.start
                                                 : length;
    const auto target = base + offset;
    if (target < 0)
        return -1;
    return cursor.file->setPosition(cursor.start + target) ? 0 : -1;
}

opus_int64 tellCallback(void* stream)
{
    auto& cursor = *static_cast<StreamCursor*>(stream);
    return cursor.file->getPosition() - cursor.start;
}

struct OpusFileDeleter
{
    void operator()(OggOpusFile* f) const { op_free(f); }
};

class OpusSampleSource final : public SampleSource
{
public:
    OpusSampleSource(std::unique_ptr<FdInputStream> f, std::unique_ptr<StreamCursor> c,
                     std::unique_ptr<OggOpusFile, OpusFileDeleter> o, int len)
        : file(std::move(f)), cursor(std::move(c)), opus(std::move(o)), length(len)
    {
    }

    void getFormat(int& channelCount, int& rate, SampleFormat& sampleFormat) override
    {
        channelCount = 2;
        rate = opusRate;
        sampleFormat = SF_F32;
    }

    int read(int frameCount, void* buffer) override
    {
        const int wanted = juce::jmin(frameCount, length - position);
        auto* out = static_cast<float*>(buffer);
        int done = 0, idleCalls = 0;
        while (done < wanted)
        {
            const int got = op_read_float_stereo(opus.get(), out + (size_t) done * 2, (wanted - done) * 2);
            if (got == OP_HOLE)
                continue;  // a gap in the pages: libopusfile goes on after it
            if (got < 0)
                break;
            // Zeros add up over the whole call and the ninth ends it; the caller then gets the
            // frames decoded so far.
            if (got == 0 && ++idleCalls > 8)
                break;  // the end, or pages that give nothing: the reader must not spin
            done += got;
        }
        position += done;
        return done;
    }

    bool isSeekable() override { return true; }
    int getLength() override { return length; }
    int getPosition() override { return position; }

    void setPosition(int newPosition) override
    {
        const int target = juce::jlimit(0, length, newPosition);
        // After a failed seek the position is taken from where libopusfile says it stands; a
        // negative error from op_pcm_tell is clamped to 0.
        if (op_pcm_seek(opus.get(), target) == 0)
            position = target;
        else
            position = (int) juce::jlimit((ogg_int64_t) 0, (ogg_int64_t) length, op_pcm_tell(opus.get()));
    }

private:
    // The order matters: members are destroyed in reverse, so libopusfile is freed while the
    // cursor it holds and the file behind it still exist. The cursor lives on the heap because
    // libopusfile keeps its address.
    std::unique_ptr<FdInputStream> file;
    std::unique_ptr<StreamCursor> cursor;
    std::unique_ptr<OggOpusFile, OpusFileDeleter> opus;
    const int length;
    int position = 0;
};

// The comments of an OpusTags packet, parsed by libopusfile itself.
bool takeOpusTags(const std::vector<uint8_t>& packet, std::vector<std::string>& comments)
{
    OpusTags tags;
    if (opus_tags_parse(&tags, packet.data(), packet.size()) != 0)
        return false;
    for (int i = 0; i < tags.comments; ++i)
        if (tags.user_comments[i] != nullptr && tags.comment_lengths[i] >= 0)
            comments.emplace_back(tags.user_comments[i], (size_t) tags.comment_lengths[i]);
    opus_tags_clear(&tags);
    return true;
}

// The stream's OpusHead, parsed by libopusfile itself from the first page.
bool readOpusHead(FdInputStream& file, juce::int64 start, OggPage& first, OpusHead& head)
{
    // The head must fill its page: the first lacing value has to equal the body's size, and 255
    // would mean that the packet goes on.
    if (! readOggPage(file, start, first) || ! first.beginsStream() || first.lacing.empty()
        || first.body.size() != first.lacing[0] || first.lacing[0] == 255)
        return false;
    return opus_head_parse(&head, first.body.data(), first.body.size()) == 0;
}
}

SampleSource* openOpusSampleSource(std::unique_ptr<FdInputStream> file, juce::int64 dataStart)
{
    if (file == nullptr)
        return nullptr;
    OggPage first;
    OpusHead head;
    if (! readOpusHead(*file, dataStart, first, head))
        return nullptr;
    auto cursor = std::make_unique<StreamCursor>(StreamCursor { file.get(), dataStart });
    if (! file->setPosition(dataStart))
        return nullptr;
    const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
    int error = 0;
    std::unique_ptr<OggOpusFile, OpusFileDeleter> opus(op_open_callbacks(cursor.get(), &callbacks, nullptr, 0, &error));
    if (opus == nullptr || ! op_seekable(opus.get()))
        return nullptr;
    const auto total = op_pcm_total(opus.get(), -1);
    if (total <= 0)
        return nullptr;
    // INT_MAX frames are about 12.4 hours at 48 kHz; a longer file is cut there.
    const int length = (int) juce::jmin(total, (ogg_int64_t) INT_MAX);
    return new OpusSampleSource(std::move(file), std::move(cursor), std::move(opus), length);
}

bool opusLength(FdInputStream& file, juce::int64 dataStart, juce::int64& frames, std::vector<std::string>* comments)
{
    OggPage first, last;
    OpusHead head;
    // Another serial on the last page means that it belongs to a different logical stream, whose
    // granule positions say nothing of this one's length.
    if (! readOpusHead(file, dataStart, first, head) || ! lastOggPage(file, dataStart, last)
        || last.serial != first.serial || last.granule < 0)
        return false;

    // libopusfile starts the stream where its first audio page's granule position, less the
    // samples of the packets that end on that page, says: 0 for every file an encoder wrote.
    // A cover makes the comment header long: its bytes are only stepped over.
    constexpr int mostHeaderPages = 4096;
    int packetsDone = 1;  // the OpusHead
    opus_int64 samples = 0;
    std::vector<uint8_t> packet;
    OggPage page;
    for (auto pos = first.next, pages = (juce::int64) 0;; pos = page.next)
    {
        if (++pages > mostHeaderPages || ! readOggPage(file, pos, page) || page.serial != first.serial)
            return false;
        size_t offset = 0;
        for (const auto l : page.lacing)
        {
            if (packetsDone >= 2 || (packetsDone == 1 && comments != nullptr))
                packet.insert(packet.end(), page.body.begin() + (long) offset, page.body.begin() + (long) (offset + l));
            offset += l;
            // 255 means that the packet goes on, perhaps on the next page: 600 bytes are laced
            // 255, 255, 90. So packet and packetsDone must outlive the page.
            if (l == 255)
                continue;
            if (packetsDone == 1 && comments != nullptr)
            {
                // The comments are added before the later checks, so they may be filled in even
                // when the result is false.
                if (! takeOpusTags(packet, *comments))
                    return false;
                packet.clear();
            }
            if (packetsDone >= 2)
            {
                const int n = opus_packet_get_nb_samples(packet.data(), (opus_int32) packet.size(), opusRate);
                if (n < 0)
                    return false;
                samples += n;
                packet.clear();
            }
            ++packetsDone;
        }
        if (packetsDone > 2 && page.granule != -1)
            break;
    }
    // A stream whose first audio page is also its last ends before its packets do (the end is
    // trimmed): it starts at 0 too.
    const bool lastPage = (page.flags & 4) != 0;
    // With 50 packets of 960 samples, samples is 48000: a granule position of 48000 means a start
    // at 0, while 148000 does not and is refused. On a last page 47000 passes, its final 1000
    // samples being trimmed.
    if (lastPage ? page.granule - samples > 0 : page.granule - samples != 0)
        return false;
    // A last granule position of 480312 with a pre-skip of 312 gives 480000 frames, ten seconds. A
    // stream no longer than its pre-skip gives 0 and false.
    frames = juce::jmax((juce::int64) 0, (juce::int64) last.granule - head.pre_skip);
    return frames > 0;
}
}
