#include "audio/LibavSampleSource.h"

#include "audio/BigEndian.h"
#include "audio/LibavDemuxer.h"
#include "audio/LibavFrames.h"
#include "audio/LibavLibrary.h"
#include "audio/Mp4Movie.h"
#include "audio/OggPage.h"

#include <climits>
#include <cstring>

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


//==== Decoding ====================================================================================

constexpr int mostChannels = mostLibavChannels;

struct CodecDeleter
{
    void operator()(AVCodecContext* c) const { av().avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame* f) const { av().av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket* p) const { av().av_packet_free(&p); }
};


class LibavSampleSource final : public SampleSource
{
public:
    LibavSampleSource(std::unique_ptr<FdInputStream> f, std::unique_ptr<Demuxer> d,
                      std::unique_ptr<AVCodecContext, CodecDeleter> c, juce::int64 songFrames)
        : file(std::move(f)), demuxer(std::move(d)), codec(std::move(c)), trimmedFrames(songFrames),
          channels(codec->ch_layout.nb_channels), packet(av().av_packet_alloc()), frame(av().av_frame_alloc())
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
        const auto wantedPts = base + av().av_rescale_q(from, AVRational { 1, sampleRate }, stream->time_base);
        // On from the frame that holds the target to the sample itself. A demuxer that landed
        // past the target, or whose packets after the seek do not decode, is sent back to the
        // start and the way from there decoded.
        const auto scanFrom = [&](int64_t pts) {
            if (av().av_seek_frame(demuxer->context, demuxer->streamIndex, pts, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            av().avcodec_flush_buffers(codec.get());
            finished = false;
            for (bool first = true; nextFrame(); first = false)
            {
                const auto time = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
                if (time == AV_NOPTS_VALUE)
                    return false;
                const juce::int64 at = av().av_rescale_q(time - base, stream->time_base, AVRational { 1, sampleRate });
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
        if (av().av_seek_frame(demuxer->context, demuxer->streamIndex, firstPacketAt + block * codec->block_align,
                          AVSEEK_FLAG_BYTE)
            >= 0)
        {
            av().avcodec_flush_buffers(codec.get());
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
            const int received = av().avcodec_receive_frame(codec.get(), frame.get());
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
            const int got = av().av_read_frame(demuxer->context, packet.get());
            if (got < 0)
            {
                finished = true;
                av().avcodec_send_packet(codec.get(), nullptr);  // drain what the decoder holds
                continue;
            }
            if (packet->stream_index == demuxer->streamIndex)
            {
                if (firstPacketAt < 0)
                    firstPacketAt = packet->pos;
                av().avcodec_send_packet(codec.get(), packet.get());
                ++idlePackets;
            }
            av().av_packet_unref(packet.get());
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
    const auto* decoder = av().avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr || ! namedIn(demuxer.decoders, decoder->name))
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(av().avcodec_alloc_context3(decoder));
    if (codec == nullptr || av().avcodec_parameters_to_context(codec.get(), parameters) < 0)
        return nullptr;
    codec->codec_whitelist = av().av_strdup(demuxer.decoders);
    codec->thread_count = 1;
    if (av().avcodec_open2(codec.get(), decoder, nullptr) < 0)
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
