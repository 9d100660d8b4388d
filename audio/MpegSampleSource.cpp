#include "audio/MpegSampleSource.h"

#include "audio/MpegFrameHeader.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <unistd.h>
#include <vector>

namespace decoder
{
namespace
{
// How far past the tags the first frame may lie. Kept small: the further we look, the likelier
// a stray sync word in data of another kind passes for MPEG.
constexpr int resyncLimit = 4096;
constexpr int largestFrame = 2881;

class MpegSampleSource final : public SampleSource
{
public:
    MpegSampleSource(std::unique_ptr<FdInputStream> f, mpg123_handle* h, int ch, int rate, int soundBegins, int len)
        : file(std::move(f)), handle(h), channels(ch), sampleRate(rate), begin(soundBegins), length(len),
          scratch((size_t) ch * 2 * 1152)
    {
        // A fresh handle stands at the start of libmpg123's decode, trimmed or not. Only the
        // untrimmed one has delays to drop; a seek to where the handle stands would be a real
        // one in gapless mode, after which libmpg123 rounds some samples of an MPEG-2 stream a
        // step away from its straight decode.
        if (begin > 0)
            setPosition(0);
    }

    ~MpegSampleSource() override
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }

    void getFormat(int& channelCount, int& rate, SampleFormat& sampleFormat) override
    {
        channelCount = channels;
        rate = sampleRate;
        sampleFormat = SF_S16;
    }

    int read(int frameCount, void* buffer) override
    {
        const int wanted = juce::jmin(frameCount, length - position);
        if (wanted <= 0)
            return 0;
        const size_t frameBytes = (size_t) channels * 2;
        const size_t bytesWanted = (size_t) wanted * frameBytes;
        auto* out = static_cast<unsigned char*>(buffer);
        size_t got = 0;
        int idleCalls = 0;
        while (got < bytesWanted)
        {
            size_t done = 0;
            const int result = mpg123_read(handle, out + got, bytesWanted - got, &done);
            got += done;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;  // the end, or damage the decoder could not get past
            // A decoder that keeps answering OK without output must not hold the audio thread.
            idleCalls = done == 0 ? idleCalls + 1 : 0;
            if (idleCalls > 8)
                break;
        }
        const int frames = (int) (got / frameBytes);
        position += frames;
        return frames;
    }

    bool isSeekable() override { return true; }
    int getLength() override { return length; }
    int getPosition() override { return position; }

    void setPosition(int newPosition) override
    {
        const int target = juce::jlimit(0, length, newPosition);
        if (target == 0)
        {
            // The start is decoded from the first frame on, the delays read and dropped, so the
            // song begins exactly as a straight decode of the file does.
            position = mpg123_seek(handle, 0, SEEK_SET) == 0 && skipRaw(begin) ? 0 : length;
            return;
        }
        const off_t reached = mpg123_seek(handle, (off_t) begin + target, SEEK_SET);
        const off_t now = (reached >= 0 ? reached : mpg123_tell(handle)) - begin;
        position = (int) juce::jlimit((off_t) 0, (off_t) length, now);
    }

private:
    // Reads and drops `frames` samples of the raw decode: at most the delays, a few frames.
    bool skipRaw(int frames)
    {
        const size_t frameBytes = (size_t) channels * 2;
        size_t left = (size_t) frames * frameBytes;
        while (left > 0)
        {
            size_t done = 0;
            const int result = mpg123_read(handle, scratch.data(), juce::jmin(left, scratch.size()), &done);
            left -= juce::jmin(left, done);
            if ((result != MPG123_OK && result != MPG123_NEW_FORMAT) || done == 0)
                return left == 0;
        }
        return true;
    }

    std::unique_ptr<FdInputStream> file;  // owns the descriptor libmpg123 reads
    mpg123_handle* handle;
    int channels, sampleRate;
    int begin;   // where the song's first sample lies in libmpg123's untrimmed decode
    int length;
    int position = 0;
    std::vector<unsigned char> scratch;
};

struct HandleDeleter
{
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// What the start of the stream tells before libmpg123 sees it.
struct StreamStart
{
    bool found = false;             // a believable first frame right after the tags
    bool lengthIsAnnounced = false; // an Info header whose frame count can be believed
    bool infoFrameLeadsOn = true;   // no Info frame, or one followed by sound frames
    bool hasXing = false;           // the first frame is a Xing/Info header
    juce::int64 mostSamples = 0;    // what the bytes present can hold at most
    juce::int64 available = 0;      // the stream's bytes from its first frame
    MpegFrameHeader first;
    XingHeader xing;
};

// Looks for a believable first frame right after the tags, and tells whether its Xing/Info
// header gives the stream's frame count without promising more than the file holds: more
// bytes (a cut-off file keeps the header of the whole) or more frames than fit in them.
StreamStart checkStreamStart(FdInputStream& file, juce::int64 dataStart)
{
    StreamStart start;
    std::vector<uint8_t> window((size_t) (resyncLimit + 2 * largestFrame + 8));
    file.setPosition(dataStart);
    const int got = file.read(window.data(), (int) window.size());
    if (got < 4)
        return start;
    const bool endsHere = dataStart + got >= file.getTotalLength();
    const int first = findFirstMpegFrame(window.data(), got, resyncLimit, endsHere);
    MpegFrameHeader header;
    if (first < 0 || ! parseMpegFrameHeader(window.data() + first, header))
        return start;
    start.found = true;

    juce::int64 available = file.getTotalLength() - dataStart - first;
    uint8_t tail[3] = {};
    if (file.getTotalLength() >= 128 && file.setPosition(file.getTotalLength() - 128) && file.read(tail, 3) == 3
        && tail[0] == 'T' && tail[1] == 'A' && tail[2] == 'G')
        available -= 128;
    start.mostSamples = mostSamplesIn(available, header);
    start.available = available;
    start.first = header;

    XingHeader& xing = start.xing;
    if (readXingHeader(window.data(), got, first, xing))
    {
        start.hasXing = true;
        // libmpg123 skips the Info frame and takes its format from the frames after it: an
        // Info frame followed by anything else is a file it refuses, or finds music in further
        // on. Only its own open can tell which.
        start.infoFrameLeadsOn = frameChainsAt(window.data(), got, first + header.frameBytes, header, endsHere);
        if (xing.frames > 0)
            start.lengthIsAnnounced = start.infoFrameLeadsOn && xing.bytes >= 0 && xing.bytes <= available
                                      && xing.frames * samplesPerFrame(header) <= start.mostSamples;
    }
    return start;
}
}

MpegLength readMpegLength(FdInputStream& file, juce::int64 dataStart)
{
    MpegLength length;
    const auto start = checkStreamStart(file, dataStart);
    if (! start.found)
        return length;
    length.found = true;
    length.decoderMustTell = ! start.infoFrameLeadsOn;
    length.sampleRate = start.first.sampleRate;
    juce::int64 raw = 0;
    if (start.lengthIsAnnounced)
    {
        raw = start.xing.frames * samplesPerFrame(start.first);
        length.exact = true;
    }
    else
    {
        // Without a frame count, the first frame's bitrate over the bytes: exact for constant
        // bitrate, an estimate otherwise. Only the decoder's scan of every frame knows.
        raw = start.available * 8 * start.first.sampleRate / ((juce::int64) start.first.bitrate * 1000);
    }
    raw = juce::jmin(raw, start.mostSamples);
    // What the decoder plays of it: the song the header describes, as openMpegSampleSource trims it.
    const juce::int64 frames = start.hasXing ? soundWithin(raw, start.xing, samplesPerFrame(start.first)).length() : raw;
    length.frames = juce::jlimit((juce::int64) 0, (juce::int64) INT_MAX, frames);
    return length;
}

SampleSource* openMpegSampleSource(std::unique_ptr<FdInputStream> file, juce::int64 dataStart)
{
    if (file == nullptr)
        return nullptr;
    const auto start = checkStreamStart(*file, dataStart);
    if (! start.found)
        return nullptr;

    mpg123_init();
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (handle == nullptr)
        return nullptr;
    auto* mh = handle.get();
    // Quiet before anything else: one odd file otherwise prints thousands of lines. Without the
    // Frankenstein flag a stitched file could change its format under the reader. A whole file
    // with an Info header is trimmed by libmpg123 itself (gapless mode: the decoder's delay, the
    // LAME tag's delay and padding). In a file cut short its scan finds fewer frames than the
    // header announced, and then it drops the trimming altogether: there the header's delay and
    // padding are cut here (soundWithin), as the row's length has them.
    const bool decoderTrims = start.lengthIsAnnounced;
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN | (decoderTrims ? MPG123_GAPLESS : 0), 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, resyncLimit, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (::lseek(file->getDescriptor(), 0, SEEK_SET) != 0 || mpg123_open_fd(mh, file->getDescriptor()) != MPG123_OK)
        return nullptr;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_SIGNED_16
        || rate <= 0 || (channels != 1 && channels != 2))
        return nullptr;
    mpg123_frameinfo info {};
    if (mpg123_info(mh, &info) != MPG123_OK || info.layer < 1 || info.layer > 3 || info.bitrate <= 0)
        return nullptr;

    if (decoderTrims)
    {
        // The announced frames, trimmed: no scan needed.
        const off_t length = mpg123_length(mh);
        if (length < 0)
            return nullptr;
        return new MpegSampleSource(std::move(file), handle.release(), channels, (int) rate, 0,
                                    (int) std::min<int64_t>(length, INT_MAX));
    }

    // The encoder's delay and padding as libmpg123 read them: a header it did not take (and
    // so plays as a frame of sound) trims nothing.
    const auto& xing = start.xing;
    long delay = -1, padding = -1;
    if (mpg123_getstate(mh, MPG123_ENC_DELAY, &delay, nullptr) != MPG123_OK
        || mpg123_getstate(mh, MPG123_ENC_PADDING, &padding, nullptr) != MPG123_OK)
        delay = padding = -1;
    const bool trims = start.hasXing && (xing.delay < 0 || (delay == xing.delay && padding == xing.padding));

    // Without a header to believe, libmpg123 only estimates the length (from the file size):
    // a walk over every frame gives the exact count and the seek index.
    if (mpg123_scan(mh) != MPG123_OK)
        return nullptr;
    const off_t raw = mpg123_length(mh);
    if (raw < 0)
        return nullptr;

    // Whatever the headers said, a song is never longer than its bytes can hold.
    const auto held = juce::jmin((juce::int64) raw, start.mostSamples);
    const auto sound = trims ? soundWithin(held, xing, samplesPerFrame(start.first)) : MpegSound { 0, held };
    return new MpegSampleSource(std::move(file), handle.release(), channels, (int) rate, (int) sound.begin,
                                (int) std::min<int64_t>(sound.length(), INT_MAX));
}
}
