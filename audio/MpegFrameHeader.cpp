/*
 * Decodes MPEG audio frame headers from memory and derives from them where a stream starts, how
 * many samples its bytes can hold and which samples are the song. The frame searches and
 * readXingHeader all go through parseMpegFrameHeader, and a frame is believed by what lies
 * frameBytes after it. The counts readXingHeader finds go to soundWithin, which turns them into
 * sample positions. Nothing is kept between calls.
 */
#include "audio/MpegFrameHeader.h"
#include "audio/BigEndian.h"

#include <cstring>

namespace decoder
{
namespace
{
// kbit/s by bitrate index 1..14: [MPEG-1 L1, L2, L3, MPEG-2/2.5 L1, L2 and L3]
constexpr int bitrates[5][15] = {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
};
constexpr int mpeg1Rates[3] = { 44100, 48000, 32000 };

int frameBytesAt(int version, int layer, int bitrate, int sampleRate, int padding)
{
    if (layer == 1)
        return (12000 * bitrate / sampleRate + padding) * 4;
    // MPEG-2 and -2.5 Layer III frames hold 576 samples, not 1152, hence half the factor. The
    // division rounds down before padding is added: 128 kbit/s at 44100 Hz gives 417 bytes, or 418
    // padded.
    return ((layer == 3 && version != 10) ? 72000 : 144000) * bitrate / sampleRate + padding;
}

int bitrateTable(int version, int layer)
{
    return version != 10 ? (layer == 1 ? 3 : 4) : layer - 1;
}

using bytes::bigEndian32;

bool sameStream(const MpegFrameHeader& a, const MpegFrameHeader& b)
{
    // Bitrate is left out because it may change from frame to frame in one stream.
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

bool startsWith(const uint8_t* data, int size, int offset, const char* text)
{
    const int n = (int) std::strlen(text);
    return offset >= 0 && offset + n <= size && std::memcmp(data + offset, text, (size_t) n) == 0;
}
}

bool parseMpegFrameHeader(const uint8_t* p, MpegFrameHeader& header)
{
    // Reads four bytes unchecked, so callers first make sure that offset + 4 fits the data.
    const uint32_t h = bigEndian32(p);
    if ((h >> 21) != 0x7FF)
        return false;
    const int versionBits = (int) (h >> 19) & 3;
    const int layerBits = (int) (h >> 17) & 3;
    const int bitrateIndex = (int) (h >> 12) & 15;
    const int rateIndex = (int) (h >> 10) & 3;
    // Reserved values go before the table lookups: bitrate index 15 and rate index 3 would read
    // past their arrays.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (h & 3) == 2)
        return false;

    MpegFrameHeader f;
    f.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    f.layer = 4 - layerBits;
    f.bitrate = bitrates[bitrateTable(f.version, f.layer)][bitrateIndex];
    f.sampleRate = mpeg1Rates[rateIndex] / (f.version == 10 ? 1 : f.version == 20 ? 2 : 4);
    f.channels = ((h >> 6) & 3) == 3 ? 1 : 2;
    f.hasCrc = ((h >> 16) & 1) == 0;
    f.frameBytes = frameBytesAt(f.version, f.layer, f.bitrate, f.sampleRate, (int) (h >> 9) & 1);
    // For FF FB 90 64 this is MPEG-1 Layer III, bitrate index 9 (128 kbit/s), 44100 Hz, two
    // channels, no CRC, 417 bytes.
    header = f;
    return f.frameBytes > 4;
}

int samplesPerFrame(const MpegFrameHeader& header)
{
    if (header.layer == 1)
        return 384;
    return header.layer == 3 && header.version != 10 ? 576 : 1152;
}

int64_t mostSamplesIn(int64_t bytes, const MpegFrameHeader& header)
{
    if (header.layer < 1 || header.layer > 3 || header.sampleRate <= 0 || bytes < 0)
        return 0;
    const int lowestBitrate = bitrates[bitrateTable(header.version, header.layer)][1];
    const int smallest = frameBytesAt(header.version, header.layer, lowestBitrate, header.sampleRate, 0);
    // The extra frame covers a partial one at the end. For MPEG-1 Layer III at 44100 Hz the
    // smallest frame is 104 bytes, so 1000 bytes give (9 + 1) * 1152 = 11520.
    return (bytes / smallest + 1) * samplesPerFrame(header);
}

int findFirstMpegFrame(const uint8_t* data, int size, int searchLimit, bool dataEndsHere)
{
    for (int offset = 0; offset <= searchLimit && offset + 4 <= size; ++offset)
    {
        MpegFrameHeader first;
        if (data[offset] != 0xFF || ! parseMpegFrameHeader(data + offset, first))
            continue;
        const int next = offset + first.frameBytes;
        MpegFrameHeader second;
        if (next + 4 <= size && parseMpegFrameHeader(data + next, second) && sameStream(first, second))
            return offset;
        // A last frame that is cut short passes here (next beyond size), while frameChainsAt wants
        // it to end exactly at size.
        if (dataEndsHere && (next >= size || startsWith(data, size, next, "TAG")
                             || startsWith(data, size, next, "APETAGEX")))
            return offset;
    }
    return -1;
}

bool frameChainsAt(const uint8_t* data, int size, int offset, const MpegFrameHeader& like, bool dataEndsHere)
{
    MpegFrameHeader frame, next;
    if (offset < 0 || offset + 4 > size || ! parseMpegFrameHeader(data + offset, frame) || ! sameStream(frame, like))
        return false;
    const int after = offset + frame.frameBytes;
    if (after + 4 <= size && parseMpegFrameHeader(data + after, next) && sameStream(frame, next))
        return true;
    return dataEndsHere && (after == size || startsWith(data, size, after, "TAG") || startsWith(data, size, after, "APETAGEX"));
}

bool readXingHeader(const uint8_t* data, int size, int frameOffset, XingHeader& xing)
{
    MpegFrameHeader f;
    if (frameOffset < 0 || frameOffset + 4 > size || ! parseMpegFrameHeader(data + frameOffset, f) || f.layer != 3)
        return false;
    const int sideInfo = f.version == 10 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
    const int body = frameOffset + 4 + (f.hasCrc ? 2 : 0);
    const int tag = body + sideInfo;
    // The 120 bytes are the tag, flags, frame count, byte count and quality at 4 each, plus the
    // 100-byte table.
    if (f.frameBytes - 4 < 120 + sideInfo || tag + 8 > size)
        return false;
    for (int i = body + 2; i < tag; ++i)
        if (data[i] != 0)
            return false;
    if (! startsWith(data, size, tag, "Xing") && ! startsWith(data, size, tag, "Info"))
        return false;
    const uint32_t flags = bigEndian32(data + tag + 4);
    int field = tag + 8;
    XingHeader found;
    if ((flags & 1) != 0)
    {
        if (field + 4 > size)
            return false;
        found.frames = bigEndian32(data + field);
        field += 4;
    }
    if ((flags & 2) != 0)
    {
        if (field + 4 > size)
            return false;
        found.bytes = bigEndian32(data + field);
        field += 4;
    }
    // Then a table of contents and a quality, each when its flag is set, and the LAME tag: a
    // 9-byte encoder name (none when its first byte is zero), 12 bytes of settings, then delay
    // and padding in 12 bits each.
    field += ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    // 9 + 12 bytes on lie the three that pack both numbers: 24 04 68 gives delay 0x240 = 576 and
    // padding 0x468 = 1128. They must also lie within this frame, or the next one's bytes would be
    // taken for them.
    const int gap = field + 21;
    if (field < size && data[field] != 0 && gap + 3 <= size && gap + 3 <= frameOffset + f.frameBytes)
    {
        found.delay = data[gap] << 4 | data[gap + 1] >> 4;
        found.padding = (data[gap + 1] & 0x0F) << 8 | data[gap + 2];
    }
    // Assigned only on success, so a refused header leaves the caller's xing as it was.
    xing = found;
    return true;
}

MpegSound soundWithin(int64_t rawSamples, const XingHeader& xing, int spf)
{
    MpegSound sound;
    sound.begin = mpegDecoderDelay + (xing.delay > 0 ? xing.delay : 0);
    sound.end = rawSamples;
    if (xing.frames > 0)
    {
        // The decoder's delay shifts the end as well as the start. With 100 frames of 1152, delay
        // 576 and padding 1128, the sound runs from 1105 to 114601, which is 113496 samples.
        const int64_t announcedEnd = xing.frames * spf + mpegDecoderDelay - (xing.padding > 0 ? xing.padding : 0);
        sound.end = announcedEnd < rawSamples ? announcedEnd : rawSamples;
    }
    else if (xing.padding > 0)
    {
        sound.end = rawSamples + mpegDecoderDelay - xing.padding;
    }
    // Padding below 529 would otherwise put the end past the decoded samples.
    if (sound.end > rawSamples)
        sound.end = rawSamples;
    return sound;
}
}
