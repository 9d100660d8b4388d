/*
 * Opens a song's container with FFmpeg, which reads the bytes through callbacks on the caller's
 * stream. The constructor picks a demuxer and decoder list by kind of input, wraps the file in an
 * AVIOContext, opens the format on it and looks for the one audio stream. A step that fails
 * returns early and leaves isOpen() false, so test that before calling stream() or headerFrames().
 * The file is borrowed and must outlive the Demuxer.
 */
#include "audio/LibavDemuxer.h"

#include <cstring>

namespace decoder
{
namespace
{
struct Input
{
    const char* demuxer;
    const char* decoders;  // comma-separated, as FFmpeg's whitelists take them
};

Input inputFor(LibavInput input)
{
    switch (input)
    {
        case LibavInput::mp4: return { "mov", "aac,alac" };
        case LibavInput::oggFlac: return { "ogg", "flac" };
        case LibavInput::wav: return { "wav", "pcm_alaw,pcm_mulaw,pcm_f64le,adpcm_ima_wav" };
        case LibavInput::aiff: return { "aiff", "pcm_alaw,pcm_mulaw,pcm_f64be,adpcm_ima_qt" };
        default: return { nullptr, nullptr };
    }
}

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* file = static_cast<FdInputStream*>(opaque);
    const int got = file->read(buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<FdInputStream*>(opaque);
    // A question about size, not a move: it is answered before whence is compared with the SEEK
    // values.
    if ((whence & AVSEEK_SIZE) != 0)
        return file->getTotalLength();
    // FFmpeg may or this flag into whence; left in, SEEK_SET would match neither test and count
    // from the end.
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->getPosition() : file->getTotalLength();
    const auto target = base + offset;
    if (target < 0 || ! file->setPosition(target))
        return -1;
    return target;
}
}

// Compares whole items, length first: in "aac,alac" the name "ala" (3) does not match "alac" (4).
bool namedIn(const char* list, const char* name)
{
    const auto length = std::strlen(name);
    for (const char* p = list; p != nullptr && *p != 0;)
    {
        const char* comma = std::strchr(p, ',');
        const auto itemLength = comma != nullptr ? (size_t) (comma - p) : std::strlen(p);
        if (itemLength == length && std::strncmp(p, name, length) == 0)
            return true;
        p = comma != nullptr ? comma + 1 : nullptr;
    }
    return false;
}

Demuxer::Demuxer(FdInputStream& file, LibavInput input)
{
    if (loadLibav() == nullptr)
        return;
    const auto names = inputFor(input);
    const auto* format = names.demuxer != nullptr ? av().av_find_input_format(names.demuxer) : nullptr;
    if (format == nullptr || ! file.setPosition(0))
        return;
    constexpr int bufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av().av_malloc(bufferSize));
    if (buffer == nullptr)
        return;
    avio = av().avio_alloc_context(buffer, bufferSize, 0, &file, readPacket, nullptr, seekTo);
    if (avio == nullptr)
    {
        // No AVIOContext took the buffer over, so it is freed here.
        av().av_free(buffer);
        return;
    }
    context = av().avformat_alloc_context();
    if (context == nullptr)
        return;
    context->pb = avio;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Copies, because FFmpeg frees these strings along with the context and a literal cannot be
    // freed.
    context->format_whitelist = av().av_strdup(names.demuxer);
    context->codec_whitelist = av().av_strdup(names.decoders);
    context->protocol_whitelist = av().av_strdup("");
    decoders = names.decoders;
    AVDictionary* options = nullptr;
    // Never a reference to another file: the data is all in this one.
    av().av_dict_set(&options, "enable_drefs", "0", 0);
    const int opened = av().avformat_open_input(&context, nullptr, format, &options);
    av().av_dict_free(&options);
    if (opened < 0)
    {
        context = nullptr;  // freed by avformat_open_input
        return;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        const auto* stream = context->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            continue;  // an MP4's cover
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || streamIndex >= 0)
        {
            // Back to -1, so isOpen() fails even though the context stays open until the
            // destructor.
            streamIndex = -1;
            return;  // one audio stream and nothing else
        }
        streamIndex = (int) i;
    }
}

Demuxer::~Demuxer()
{
    if (context != nullptr)
        av().avformat_close_input(&context);
    if (avio != nullptr)
    {
        // Freed after the context that reads through it, and by way of avio, since FFmpeg may have
        // replaced the buffer first allocated.
        av().av_freep(&avio->buffer);
        av().avio_context_free(&avio);
    }
}

juce::int64 Demuxer::headerFrames(int rate) const
{
    const auto* s = stream();
    rate = rate > 0 ? rate : s->codecpar->sample_rate;
    if (rate <= 0)
        return -1;
    // Ticks of the stream's time base become samples: 2500 ticks of 1/1000 s at 44100 Hz give
    // 110250.
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return av().av_rescale_q(s->duration, s->time_base, AVRational { 1, rate });
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return av().av_rescale_q(context->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, rate });
    return -1;
}
}
