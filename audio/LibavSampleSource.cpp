#include "audio/LibavSampleSource.h"

#include "audio/BigEndian.h"
#include "audio/Mp4Movie.h"
#include "audio/OggPage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <climits>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decoder
{
namespace
{
//==== What the data is ===========================================================================

bool readAt(FdInputStream& file, juce::int64 offset, void* dest, int n)
{
    return offset >= 0 && file.setPosition(offset) && file.read(dest, n) == n;
}

bool is(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// Where the body of chunk id starts in a RIFF or IFF file of the given form, and its length;
// -1 when the file is not of that form, or the chunk does not come before stopAt (if any).
juce::int64 findChunk(FdInputStream& file, const char* container, const char* form, const char* id,
                      const char* stopAt, bool bigEndian, juce::uint32& length)
{
    uint8_t head[12];
    if (! readAt(file, 0, head, 12) || ! is(head, container) || ! is(head + 8, form))
        return -1;
    const auto fileEnd = file.getTotalLength();
    juce::int64 pos = 12;
    for (int chunks = 0; chunks < 1024 && pos + 8 <= fileEnd; ++chunks)
    {
        uint8_t chunk[8];
        if (! readAt(file, pos, chunk, 8))
            return -1;
        length = bigEndian ? bytes::bigEndian32(chunk + 4) : (juce::uint32) juce::ByteOrder::littleEndianInt(chunk + 4);
        if (is(chunk, id))
            return pos + 8;
        if (stopAt != nullptr && is(chunk, stopAt))
            return -1;
        pos += 8 + (juce::int64) length + (length & 1);
    }
    return -1;
}

// A WAV whose format is A-law, mu-law, IMA ADPCM or 64-bit float: what JUCE refuses to decode.
bool isOtherWavCoding(FdInputStream& file)
{
    juce::uint32 length = 0;
    const auto pos = findChunk(file, "RIFF", "WAVE", "fmt ", "data", false, length);
    uint8_t fmt[40];
    if (pos < 0 || length < 16 || ! readAt(file, pos, fmt, length >= 40 ? 40 : 16))
        return false;
    int tag = juce::ByteOrder::littleEndianShort(fmt);
    const int bits = juce::ByteOrder::littleEndianShort(fmt + 14);
    // The extensible form names its coding in the first two bytes of its subformat.
    if (tag == 0xFFFE)
        tag = length >= 40 ? juce::ByteOrder::littleEndianShort(fmt + 24) : 0;
    return tag == 6 || tag == 7 || tag == 0x11 || (tag == 3 && bits == 64);
}

// An AIFF-C whose compression is A-law, mu-law, IMA ADPCM or 64-bit float.
bool isOtherAiffCoding(FdInputStream& file)
{
    juce::uint32 length = 0;
    const auto pos = findChunk(file, "FORM", "AIFC", "COMM", nullptr, true, length);
    uint8_t type[4];
    if (pos < 0 || length < 22 || ! readAt(file, pos + 18, type, 4))
        return false;
    for (const char* name : { "alaw", "ALAW", "ulaw", "ULAW", "fl64", "FL64", "ima4" })
        if (is(type, name))
            return true;
    return false;
}

//==== The demuxer over our descriptor ==============================================================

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
    if ((whence & AVSEEK_SIZE) != 0)
        return file->getTotalLength();
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->getPosition() : file->getTotalLength();
    const auto target = base + offset;
    if (target < 0 || ! file->setPosition(target))
        return -1;
    return target;
}

void quietFFmpeg()
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void) quiet;
}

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

// The container opened on our stream, with its one audio stream.
class Demuxer
{
public:
    Demuxer(FdInputStream& file, LibavInput input)
    {
        quietFFmpeg();
        const auto names = inputFor(input);
        const auto* format = names.demuxer != nullptr ? av_find_input_format(names.demuxer) : nullptr;
        if (format == nullptr || ! file.setPosition(0))
            return;
        constexpr int bufferSize = 32768;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (buffer == nullptr)
            return;
        avio = avio_alloc_context(buffer, bufferSize, 0, &file, readPacket, nullptr, seekTo);
        if (avio == nullptr)
        {
            av_free(buffer);
            return;
        }
        context = avformat_alloc_context();
        if (context == nullptr)
            return;
        context->pb = avio;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        context->format_whitelist = av_strdup(names.demuxer);
        context->codec_whitelist = av_strdup(names.decoders);
        context->protocol_whitelist = av_strdup("");
        decoders = names.decoders;
        AVDictionary* options = nullptr;
        // Never a reference to another file: the data is all in this one.
        av_dict_set(&options, "enable_drefs", "0", 0);
        const int opened = avformat_open_input(&context, nullptr, format, &options);
        av_dict_free(&options);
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
                streamIndex = -1;
                return;  // one audio stream and nothing else
            }
            streamIndex = (int) i;
        }
    }

    ~Demuxer()
    {
        if (context != nullptr)
            avformat_close_input(&context);
        if (avio != nullptr)
        {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
    }

    bool isOpen() const { return context != nullptr && streamIndex >= 0; }
    AVStream* stream() const { return context->streams[streamIndex]; }

    // The stream's length in samples at rate (the header's own rate unless told) from the
    // header; -1 where it gives none.
    juce::int64 headerFrames(int rate = 0) const
    {
        const auto* s = stream();
        rate = rate > 0 ? rate : s->codecpar->sample_rate;
        if (rate <= 0)
            return -1;
        if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
            return av_rescale_q(s->duration, s->time_base, AVRational { 1, rate });
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
            return av_rescale_q(context->duration, AVRational { 1, AV_TIME_BASE }, AVRational { 1, rate });
        return -1;
    }

    AVFormatContext* context = nullptr;
    const char* decoders = nullptr;
    int streamIndex = -1;

private:
    AVIOContext* avio = nullptr;
};

//==== Decoding ====================================================================================

constexpr int mostChannels = 8;

struct CodecDeleter
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Samples as floats, each format's way (the same for both read forms, so they agree to the bit).
inline float toFloat(uint8_t v) { return ((int) v - 128) * (1.0f / 128.0f); }
inline float toFloat(int16_t v) { return v * (1.0f / 32768.0f); }
inline float toFloat(int32_t v) { return (float) (v * (1.0 / 2147483648.0)); }
inline float toFloat(float v) { return v; }
inline float toFloat(double v) { return (float) v; }

// Frames [from, from + count) of a decoded frame as floats: into `out` one channel `step`
// floats apart (1 for a buffer per channel, the channel count for interleaved), or, for a
// packed stereo frame read into two buffers, both channels in one pass. The contiguous cases
// are plain loops the compiler vectorises.
template <typename Sample>
void convertFrames(const AVFrame& frame, int from, int count, float* const* out, int outCount, size_t step)
{
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar((AVSampleFormat) frame.format) != 0;
    if (! planar && channels == 2 && step == 1 && outCount >= 2 && out[0] != nullptr && out[1] != nullptr)
    {
        const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[0]) + (size_t) from * 2;
        float* left = out[0];
        float* right = out[1];
        int i = 0;
#if defined(__SSE2__)
        // 16-bit pairs (A-law and mu-law decode to them) split four frames at a time: the
        // compiler does not see through the interleaving. Exact: a scale by a power of two.
        if constexpr (std::is_same_v<Sample, int16_t>)
            for (const auto scale = _mm_set1_ps(1.0f / 32768.0f); i + 4 <= count; i += 4)
            {
                const auto pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
                const auto lefts = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
                const auto rights = _mm_srai_epi32(pairs, 16);
                _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(lefts), scale));
                _mm_storeu_ps(right + i, _mm_mul_ps(_mm_cvtepi32_ps(rights), scale));
            }
#endif
        for (; i < count; ++i)
        {
            left[i] = toFloat(in[2 * i]);
            right[i] = toFloat(in[2 * i + 1]);
        }
        return;
    }
    for (int c = 0; c < channels && c < outCount; ++c)
    {
        float* dest = out[c];
        if (dest == nullptr)
            continue;
        const auto* in = reinterpret_cast<const Sample*>(planar ? frame.extended_data[c] : frame.extended_data[0]);
        if (planar && step == 1)
        {
            in += from;
            for (int i = 0; i < count; ++i)
                dest[i] = toFloat(in[i]);
            continue;
        }
        const size_t stride = planar ? 1 : (size_t) channels;
        in += planar ? (size_t) from : (size_t) from * (size_t) channels + (size_t) c;
        for (int i = 0; i < count; ++i)
            dest[(size_t) i * step] = toFloat(in[(size_t) i * stride]);
    }
}

void convertFrames(const AVFrame& frame, int from, int count, float* const* out, int outCount, size_t step)
{
    switch (av_get_packed_sample_fmt((AVSampleFormat) frame.format))
    {
        case AV_SAMPLE_FMT_U8: convertFrames<uint8_t>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_S16: convertFrames<int16_t>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_S32: convertFrames<int32_t>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_FLT: convertFrames<float>(frame, from, count, out, outCount, step); return;
        case AV_SAMPLE_FMT_DBL: convertFrames<double>(frame, from, count, out, outCount, step); return;
        default:
            for (int c = 0; c < outCount && c < frame.ch_layout.nb_channels; ++c)
                if (out[c] != nullptr)
                    for (int i = 0; i < count; ++i)
                        out[c][(size_t) i * step] = 0.0f;
    }
}

class LibavSampleSource final : public SampleSource
{
public:
    LibavSampleSource(std::unique_ptr<FdInputStream> f, std::unique_ptr<Demuxer> d,
                      std::unique_ptr<AVCodecContext, CodecDeleter> c, juce::int64 songFrames)
        : file(std::move(f)), demuxer(std::move(d)), codec(std::move(c)), trimmedFrames(songFrames),
          channels(codec->ch_layout.nb_channels), packet(av_packet_alloc()), frame(av_frame_alloc())
    {
    }

    // Decodes the first frame: a stream that gives none is refused before anyone plays it. Its
    // rate is the one that plays (HE-AAC's doubles what the header may say).
    bool start()
    {
        if (packet == nullptr || frame == nullptr || ! nextFrame())
            return false;
        firstPts = frame->pts;
        sampleRate = frame->sample_rate;
        // IMA ADPCM in WAV codes blocks that each decode alone to the same count of samples.
        if (codec->codec_id == AV_CODEC_ID_ADPCM_IMA_WAV && codec->block_align > 0 && firstPacketAt >= 0)
            blockSamples = frame->nb_samples;
        auto frames = demuxer->headerFrames(sampleRate);
        // Without an edit list FFmpeg skips iTunSMPB's delay but plays the padding after the song.
        if (trimmedFrames > 0)
            frames = juce::jmin(frames, trimmedFrames);
        length = (int) juce::jmin(frames, (juce::int64) INT_MAX);
        return sampleRate >= 1000 && sampleRate <= 768000 && length > 0;
    }

    void getFormat(int& channelCount, int& rate, SampleFormat& sampleFormat) override
    {
        channelCount = channels;
        rate = sampleRate;
        sampleFormat = SF_F32;
    }

    int read(int frameCount, void* buffer) override
    {
        auto* out = static_cast<float*>(buffer);
        float* starts[mostChannels];
        return readInto(frameCount, [&](int done) {
            for (int c = 0; c < channels; ++c)
                starts[c] = out + (size_t) done * (size_t) channels + (size_t) c;
            return starts;
        }, channels, (size_t) channels);
    }

    int readPlanar(int frameCount, float* const* destinations, int destinationCount) override
    {
        float* starts[mostChannels];
        const int count = juce::jmin(destinationCount, channels);
        return readInto(frameCount, [&](int done) {
            for (int c = 0; c < count; ++c)
                starts[c] = destinations[c] != nullptr ? destinations[c] + done : nullptr;
            return starts;
        }, count, 1);
    }

    bool isSeekable() override { return true; }
    int getLength() override { return length; }
    int getPosition() override { return position; }

    void setPosition(int newPosition) override
    {
        const int target = juce::jlimit(0, length, newPosition);
        if (target == position)
            return;
        if (blockSamples > 0)
        {
            seekToBlockOf(target);
            return;
        }
        auto* stream = demuxer->stream();
        const auto base = firstPts != AV_NOPTS_VALUE ? firstPts : 0;
        // From a little before the target: a lossy decoder needs the frames before a sample to
        // rebuild it (AAC overlaps each frame with the last).
        constexpr int preRoll = 4096;
        // Before the start too: an MP4's priming packet lies before time 0, and the first frame
        // needs it.
        const auto from = target - preRoll;
        const auto wantedPts = base + av_rescale_q(from, AVRational { 1, sampleRate }, stream->time_base);
        // On from the frame that holds the target to the sample itself. A demuxer that landed
        // past the target, or whose packets after the seek do not decode, is sent back to the
        // start and the way from there decoded.
        const auto scanFrom = [&](int64_t pts) {
            if (av_seek_frame(demuxer->context, demuxer->streamIndex, pts, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            avcodec_flush_buffers(codec.get());
            finished = false;
            for (bool first = true; nextFrame(); first = false)
            {
                const auto time = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
                if (time == AV_NOPTS_VALUE)
                    return false;
                const juce::int64 at = av_rescale_q(time - base, stream->time_base, AVRational { 1, sampleRate });
                if (first && at > target)
                    return false;
                if (at + frame->nb_samples > target)
                {
                    used = (int) juce::jlimit((juce::int64) 0, (juce::int64) frame->nb_samples, (juce::int64) target - at);
                    position = (int) juce::jmax((juce::int64) target, at);
                    return true;
                }
            }
            return false;
        };
        if (scanFrom(wantedPts) || (from > 0 && scanFrom(base)))
            return;
        position = length;
    }

private:
    // Decoded frames into the buffers outAt(done) gives for the frames done so far.
    template <typename Where>
    int readInto(int frameCount, Where outAt, int outCount, size_t step)
    {
        const int wanted = juce::jmin(frameCount, length - position);
        int done = 0;
        while (done < wanted)
        {
            if (used >= frame->nb_samples && ! nextFrame())
                break;
            const int n = juce::jmin(wanted - done, frame->nb_samples - used);
            convertFrames(*frame, used, n, outAt(done), outCount, step);
            used += n;
            done += n;
        }
        position += done;
        return done;
    }

    // FFmpeg's WAV demuxer times the blocks of an IMA ADPCM file by its byte rate, which is
    // not the coding's (a seek lands thousands of samples off) and gives the frames after a
    // packet's first no time at all. The block that holds the target is found by its place
    // in the data instead, and decoded on from its start to the sample.
    void seekToBlockOf(int target)
    {
        const juce::int64 block = target / blockSamples;
        if (av_seek_frame(demuxer->context, demuxer->streamIndex, firstPacketAt + block * codec->block_align,
                          AVSEEK_FLAG_BYTE)
            >= 0)
        {
            avcodec_flush_buffers(codec.get());
            finished = false;
            for (juce::int64 at = block * blockSamples; nextFrame(); at += frame->nb_samples)
                if (at + frame->nb_samples > target)
                {
                    used = (int) (target - at);
                    position = target;
                    return;
                }
        }
        position = length;
    }

    // The next decoded frame into `frame`; false at the end or on damage the decoder cannot pass.
    bool nextFrame()
    {
        used = 0;
        // Packets that give no audio are bounded: a hostile file must not hold the reader.
        for (int idlePackets = 0; idlePackets < 256;)
        {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0)
            {
                // A stream that changes its channels or rate midway is cut there.
                if (frame->ch_layout.nb_channels != channels || (sampleRate > 0 && frame->sample_rate != sampleRate))
                    return false;
                if (frame->nb_samples > 0)
                    return true;
                ++idlePackets;
                continue;
            }
            if (received != AVERROR(EAGAIN) || finished)
                return false;
            const int got = av_read_frame(demuxer->context, packet.get());
            if (got < 0)
            {
                finished = true;
                avcodec_send_packet(codec.get(), nullptr);  // drain what the decoder holds
                continue;
            }
            if (packet->stream_index == demuxer->streamIndex)
            {
                if (firstPacketAt < 0)
                    firstPacketAt = packet->pos;
                avcodec_send_packet(codec.get(), packet.get());
                ++idlePackets;
            }
            av_packet_unref(packet.get());
        }
        return false;
    }

    std::unique_ptr<FdInputStream> file;
    std::unique_ptr<Demuxer> demuxer;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    const juce::int64 trimmedFrames;  // the song's length where FFmpeg would play on past it
    int length = 0;
    int sampleRate = 0;
    const int channels;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t firstPacketAt = -1;  // where the first packet's bytes lie in the file
    int blockSamples = 0;        // for a coding of blocks that decode alone: the samples of each
    int used = 0;
    int position = 0;
    bool finished = false;
};

std::unique_ptr<AVCodecContext, CodecDeleter> openDecoder(const Demuxer& demuxer)
{
    const auto* parameters = demuxer.stream()->codecpar;
    const auto* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr || ! namedIn(demuxer.decoders, decoder->name))
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(decoder));
    if (codec == nullptr || avcodec_parameters_to_context(codec.get(), parameters) < 0)
        return nullptr;
    codec->codec_whitelist = av_strdup(demuxer.decoders);
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    const int channels = codec->ch_layout.nb_channels;
    if (channels < 1 || channels > mostChannels || codec->sample_rate < 1000 || codec->sample_rate > 768000)
        return nullptr;
    return codec;
}
}

LibavInput libavInputOf(FileFormat kind, FdInputStream& file)
{
    switch (kind)
    {
        case FF_MP4: return mp4Layout(file).valid ? LibavInput::mp4 : LibavInput::none;
        case FF_OGG: return oggStreamCodec(file, 0) == OggCodec::flac ? LibavInput::oggFlac : LibavInput::none;
        case FF_WAV: return isOtherWavCoding(file) ? LibavInput::wav : LibavInput::none;
        case FF_AIFF: return isOtherAiffCoding(file) ? LibavInput::aiff : LibavInput::none;
        default: return LibavInput::none;
    }
}

SampleSource* openLibavSampleSource(std::unique_ptr<FdInputStream> file, LibavInput input)
{
    if (file == nullptr || input == LibavInput::none)
        return nullptr;
    juce::int64 trimmedFrames = 0;
    if (input == LibavInput::mp4)
    {
        std::vector<uint8_t> movie;
        if (readMp4Movie(*file, mp4Layout(*file), movie))
            if (const auto timing = mp4Timing(movie); timing.trimmedBySmpb)
                trimmedFrames = timing.frames;
    }
    auto demuxer = std::make_unique<Demuxer>(*file, input);
    if (! demuxer->isOpen())
        return nullptr;
    auto codec = openDecoder(*demuxer);
    if (codec == nullptr)
        return nullptr;
    auto source = std::make_unique<LibavSampleSource>(std::move(file), std::move(demuxer), std::move(codec), trimmedFrames);
    if (! source->start())
        return nullptr;
    return source.release();
}

namespace
{
// FLAC in Ogg: the rate from the STREAMINFO in its first packet, the length from the last
// page's granule position (a sample count). FFmpeg's Ogg demuxer learns neither without decoding.
bool oggFlacLength(FdInputStream& file, juce::int64& frames, double& sampleRate)
{
    OggPage first, last;
    // "\x7F" "FLAC", the mapping's version and header count, "fLaC", then STREAMINFO's block.
    constexpr size_t streamInfoAt = 9 + 4 + 4;
    if (! readOggPage(file, 0, first) || first.body.size() < streamInfoAt + 34 || ! lastOggPage(file, 0, last)
        || last.serial != first.serial || last.granule <= 0)
        return false;
    const auto* info = first.body.data() + streamInfoAt;
    sampleRate = (double) (info[10] << 12 | info[11] << 4 | info[12] >> 4);
    frames = last.granule;
    return sampleRate > 0.0;
}
}

bool libavLength(FdInputStream& file, LibavInput input, juce::int64& frames, double& sampleRate)
{
    if (input == LibavInput::none)
        return false;
    if (input == LibavInput::oggFlac)
        return oggFlacLength(file, frames, sampleRate);
    Demuxer demuxer(file, input);
    if (! demuxer.isOpen())
        return false;
    frames = demuxer.headerFrames();
    sampleRate = demuxer.stream()->codecpar->sample_rate;
    return frames > 0;
}
}
