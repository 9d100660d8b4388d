/*
 * Works out how much of a FLAC stream's audio a file holds, from frame headers alone and without
 * decoding. flacFramesHeld tries parseFlacFrameHeader at successive bytes, forwards from the start
 * of the audio until one header passes, then backwards from the file's end for the last frame.
 * Sync codes also turn up inside compressed audio, so a candidate must pass the field checks, the
 * header's CRC-8 and, near the end, a comparison with the stream's total.
 */
#include "audio/FlacFrames.h"

#include "audio/BigEndian.h"

#include <vector>

namespace decoder
{
namespace
{
uint8_t crc8(const uint8_t* data, int size)
{
    uint8_t crc = 0;
    for (int i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (uint16_t) (data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Codes 0 to 7 mean one to eight separate channels, and 8 to 10 are the stereo forms with a side
// channel. The rest are reserved and give 0, which matches no real channel count.
int channelsOfAssignment(int assignment) { return assignment < 8 ? assignment + 1 : assignment <= 10 ? 2 : 0; }

bool readAt(FdInputStream& file, juce::int64 offset, void* dest, int n)
{
    return offset >= 0 && file.setPosition(offset) && file.read(dest, n) == n;
}
}

bool parseFlacFrameHeader(const uint8_t* p, int size, int channels, int fixedBlockSize, FlacFrameHeader& header)
{
    // Fourteen sync bits and a reserved zero: the second byte is 0xF8 for fixed block sizes and
    // 0xF9 for variable ones.
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const bool variable = (p[1] & 1) != 0;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
    const int assignment = p[3] >> 4, depthCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelsOfAssignment(assignment) != channels || depthCode == 3
        || (p[3] & 1) != 0)
        return false;
    // The frame's (or, with variable blocking, the sample's) number, UTF-8 coded.
    int at = 4, extra = 0;
    // The first byte tells how many follow, each adding six bits: C4 80 gives 4, then 4 << 6 | 0 =
    // 256. The seven-byte form starting with 0xFE is taken only for sample numbers, as frame
    // numbers fit in six bytes.
    uint64_t number = p[at];
    if (number < 0x80)
        extra = 0;
    else if ((number & 0xE0) == 0xC0)
        extra = 1, number &= 0x1F;
    else if ((number & 0xF0) == 0xE0)
        extra = 2, number &= 0x0F;
    else if ((number & 0xF8) == 0xF0)
        extra = 3, number &= 0x07;
    else if ((number & 0xFC) == 0xF8)
        extra = 4, number &= 0x03;
    else if ((number & 0xFE) == 0xFC)
        extra = 5, number &= 0x01;
    else if (number == 0xFE && variable)
        extra = 6, number = 0;
    else
        return false;
    ++at;
    if (at + extra > size)
        return false;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if ((p[at] & 0xC0) != 0x80)
            return false;
        number = number << 6 | (p[at] & 0x3F);
    }
    // Codes 2 to 5 give 576 to 4608 and codes 8 to 15 give 256 to 32768, so code 12 is 256 << 4 =
    // 4096. Codes 6 and 7 store the size less one after the number.
    int blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576 << (blockCode - 2);
    else if (blockCode == 6)
    {
        if (at + 1 > size)
            return false;
        blockSize = p[at++] + 1;
    }
    else if (blockCode == 7)
    {
        if (at + 2 > size)
            return false;
        blockSize = bytes::bigEndian16(p + at) + 1;
        at += 2;
    }
    else
        blockSize = 256 << (blockCode - 8);
    // The sample rate itself is not needed, but its bytes must be stepped over to reach the
    // checksum.
    if (rateCode == 12)
        at += 1;
    else if (rateCode == 13 || rateCode == 14)
        at += 2;
    // The checksum covers every header byte before it; the size test comes first so that p[at] is
    // inside the buffer.
    if (at + 1 > size || crc8(p, at) != p[at])
        return false;
    if (! variable && fixedBlockSize <= 0)
        return false;
    // A fixed-size stream numbers its frames, and its last one may be shorter, so the stream's
    // block size is the factor, not the frame's own. With 4096, frame 10 starts at 40960; if it
    // holds 1000 samples it ends at 41960.
    header.firstSample = variable ? (int64_t) number : (int64_t) number * fixedBlockSize;
    header.blockSize = blockSize;
    return true;
}

FlacFramesHeld flacFramesHeld(FdInputStream& file, juce::int64 framesStart, const uint8_t* info)
{
    FlacFramesHeld held;
    // info is the body of the STREAMINFO block and must hold at least 18 bytes. The total is a
    // 36-bit number: the low half of byte 13, then bytes 14 to 17.
    const int smallestBlock = bytes::bigEndian16(info);
    const int largestFrame = info[7] << 16 | info[8] << 8 | info[9];
    const int channels = ((info[12] >> 1) & 7) + 1;
    const int64_t total = (int64_t) (info[13] & 0x0F) << 32 | (int64_t) bytes::bigEndian32(info + 14);
    const auto fileEnd = file.getTotalLength();

    // The first frame: right after the metadata, or a little further where an encoder left
    // something between them (libFLAC looks for the sync code).
    constexpr int firstFrameSearch = 65536;
    // The 16 extra bytes are the longest header there is: 4 fixed, 7 for the number, 2 each for
    // block size and rate, 1 checksum.
    std::vector<uint8_t> window((size_t) juce::jmin((juce::int64) firstFrameSearch + 16, juce::jmax((juce::int64) 0, fileEnd - framesStart)));
    if (window.empty() || ! readAt(file, framesStart, window.data(), (int) window.size()))
        return held;
    FlacFrameHeader frame;
    for (size_t i = 0; i + 6 <= window.size() && ! held.anyFrame; ++i)
        held.anyFrame = parseFlacFrameHeader(window.data() + i, (int) (window.size() - i), channels, smallestBlock, frame);
    if (! held.anyFrame)
        return held;

    // The last frame lies within the largest frame's size of the end (an ID3v1 tag may follow).
    const juce::int64 tailSize = largestFrame > 0 ? (juce::int64) largestFrame + 16 + 128 : 262144;
    const auto from = juce::jmax(framesStart, fileEnd - tailSize);
    window.resize((size_t) (fileEnd - from));
    if (! readAt(file, from, window.data(), (int) window.size()))
        return held;
    // The index is signed: a window under 6 bytes starts it below zero and the loop never runs.
    for (auto i = (juce::int64) window.size() - 6; i >= 0; --i)
    {
        const auto* p = window.data() + i;
        if (! parseFlacFrameHeader(p, (int) (window.size() - (size_t) i), channels, smallestBlock, frame))
            continue;
        const auto frameEnd = frame.firstSample + frame.blockSize;
        if (total > 0 && frameEnd > total)
            continue;  // a sync code inside the audio that passed for a header
        // The stream's own last frame counts whole. An earlier one ends the file early: its
        // samples count only when its checksum, over everything up to the end, holds.
        const auto bytesToEnd = window.size() - (size_t) i;
        // When the total is 0, meaning unknown, the checksum alone decides. A last frame covering
        // 40960 to 45056 ends the audio at 45056 if it holds and at 40960 if not.
        const bool whole = (total > 0 && frameEnd == total)
                           || (bytesToEnd > 2 && crc16(p, bytesToEnd - 2) == bytes::bigEndian16(p + bytesToEnd - 2));
        held.end = whole ? frameEnd : frame.firstSample;
        return held;
    }
    return held;
}
}
