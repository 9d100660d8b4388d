#include "audio/HeaderChecks.h"
#include "audio/BigEndian.h"
#include "audio/FlacFrames.h"
#include "audio/VorbisSetup.h"

#include <cstring>

namespace decoder
{
namespace
{
// Reads exactly n bytes at offset, or fails.
bool readAt(FdInputStream& file, juce::int64 offset, void* dest, int n)
{
    return offset >= 0 && file.setPosition(offset) && file.read(dest, n) == n;
}

juce::uint32 littleEndian32(const uint8_t* p) { return (juce::uint32) juce::ByteOrder::littleEndianInt(p); }
juce::uint16 littleEndian16(const uint8_t* p) { return juce::ByteOrder::littleEndianShort(p); }
using bytes::bigEndian16;
using bytes::bigEndian32;

bool is(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

bool isCopiedBitDepth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

bool isBelievableRate(double rate) { return rate >= lowestSampleRate && rate <= highestSampleRate; }

// Channels, rate and bit depth together: a frame JUCE can copy, at a rate a song has.
bool isBelievablePcm(int channels, double rate, int bits)
{
    return channels >= 1 && channels <= mostChannels && isBelievableRate(rate) && isCopiedBitDepth(bits)
           && channels * (bits / 8) <= largestFrameJuceCopies;
}

//==== WAV =======================================================================================

struct WavFormat
{
    bool seen = false;
    bool extensible = false;
    int bytesPerFrame = 0;
    double sampleRate = 0.0;
};

bool wavFormatIsBelievable(const uint8_t* fmt, juce::uint32 length, WavFormat& format)
{
    if (length < 16)
        return false;
    const int tag = littleEndian16(fmt);
    const int channels = littleEndian16(fmt + 2);
    const double rate = littleEndian32(fmt + 4);
    const int bits = littleEndian16(fmt + 14);
    // PCM, float, or the extensible form of either (JUCE needs its whole 40 bytes).
    if (tag != 1 && tag != 3 && ! (tag == 0xFFFE && length >= 40))
        return false;
    if (tag == 3 && bits != 32)
        return false;
    if (! isBelievablePcm(channels, rate, bits))
        return false;
    format.seen = true;
    format.extensible = tag == 0xFFFE;
    format.bytesPerFrame = channels * bits / 8;
    format.sampleRate = rate;
    return true;
}

// JUCE reads a LIST/adtl chunk entry by entry and takes a label's text length from its size.
bool adtlEntriesFit(FdInputStream& file, juce::int64 body, juce::uint32 length)
{
    const auto end = body + length;
    for (auto pos = body + 4; pos < end;)
    {
        uint8_t entry[8];
        if (pos + 8 > end || ! readAt(file, pos, entry, 8))
            return false;
        const auto size = littleEndian32(entry + 4);
        const juce::uint32 smallest = is(entry, "ltxt") ? 20 : (is(entry, "labl") || is(entry, "note")) ? 4 : 0;
        if (size < smallest || pos + 8 + size > end)
            return false;
        pos += 8 + size + (size & 1);
    }
    return true;
}

// The chunks JUCE's WAV reader reads the body of (it steps over all others by their size).
bool juceReadsWavChunk(const uint8_t* id)
{
    for (const char* name : { "fmt ", "ds64", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (is(id, name))
            return true;
    return false;
}

HeaderVerdict checkWav(FdInputStream& file, juce::int64 start)
{
    HeaderVerdict verdict;
    const auto fileEnd = file.getTotalLength();
    uint8_t riff[12];
    if (! readAt(file, start, riff, 12) || ! is(riff + 8, "WAVE"))
        return verdict;
    const bool rf64 = is(riff, "RF64");
    if (! rf64 && ! is(riff, "RIFF"))
        return verdict;

    // JUCE stops where the RIFF size says; past the end of the file nothing is read anyway.
    juce::int64 riffEnd = rf64 ? fileEnd : start + 8 + littleEndian32(riff + 4);
    juce::int64 rf64DataBytes = -1;
    WavFormat format;
    juce::int64 framesHeld = 0;
    // JUCE's length: the last data chunk's size over the frame size known when it was read.
    juce::int64 frames = -1;
    bool plainLayout = ! rf64;
    int formatChunks = 0;
    bool everyChunkWalked = ! rf64 && riffEnd >= fileEnd, id3Chunk = false;
    auto pos = start + 12;
    while (pos + 8 <= juce::jmin(riffEnd, fileEnd))
    {
        uint8_t chunk[8];
        if (! readAt(file, pos, chunk, 8))
            return verdict;
        const auto length = littleEndian32(chunk + 4);
        const auto body = pos + 8;
        id3Chunk = id3Chunk || is(chunk, "ID3 ") || is(chunk, "id3 ");
        if ((length & 1) != 0)
            everyChunkWalked = false;

        if (is(chunk, "data"))
        {
            const juce::int64 claimed = rf64 && rf64DataBytes >= 0 ? rf64DataBytes : (juce::int64) length;
            const auto present = juce::jmin(claimed, fileEnd - body);
            framesHeld = format.bytesPerFrame > 0 ? present / format.bytesPerFrame : 0;
            if (frames >= 0 || ! format.seen)
                plainLayout = false;
            frames = format.bytesPerFrame > 0 ? claimed / format.bytesPerFrame : 0;
            if (body + claimed > fileEnd)
            {
                everyChunkWalked = false;
                break;  // a cut-off file still plays what it holds
            }
            pos = body + claimed + (claimed & 1);
            continue;
        }
        // The chunks JUCE reads it reads whole, allocating what they claim; one of those cut
        // short is refused. Any other chunk JUCE steps over unread: one that runs past the end
        // only ends the walk, and the audio before it still plays (without audio before it,
        // there is nothing to play).
        if (body + length > fileEnd)
        {
            if (juceReadsWavChunk(chunk) || frames < 0)
                return verdict;
            everyChunkWalked = false;
            break;
        }

        if (is(chunk, "fmt "))
        {
            uint8_t fmt[40] = {};
            if (! readAt(file, body, fmt, (int) juce::jmin(length, (juce::uint32) sizeof(fmt)))
                || ! wavFormatIsBelievable(fmt, length, format))
                return verdict;
            ++formatChunks;
        }
        else if (is(chunk, "ds64") && rf64)
        {
            uint8_t ds64[16];
            if (length < 28 || ! readAt(file, body, ds64, 16))
                return verdict;
            riffEnd = start + 8 + (juce::int64) juce::ByteOrder::littleEndianInt64(ds64);
            rf64DataBytes = (juce::int64) juce::ByteOrder::littleEndianInt64(ds64 + 8);
            if (rf64DataBytes < 0 || riffEnd < start)
                return verdict;
        }
        else if (is(chunk, "cue ") || is(chunk, "smpl"))
        {
            // Both count 24-byte entries after a fixed part that holds the count.
            const bool cue = is(chunk, "cue ");
            const int fixedPart = cue ? 4 : 36;
            uint8_t count[4];
            if (length < (juce::uint32) fixedPart || ! readAt(file, body + (cue ? 0 : 28), count, 4)
                || fixedPart + (juce::int64) littleEndian32(count) * 24 > (juce::int64) length)
                return verdict;
        }
        else if (is(chunk, "LIST"))
        {
            uint8_t kind[4];
            if (length < 4 || ! readAt(file, body, kind, 4) || (is(kind, "adtl") && ! adtlEntriesFit(file, body, length)))
                return verdict;
        }
        pos = body + length + (length & 1);
    }
    verdict.believable = format.seen;
    verdict.framesHeld = framesHeld;
    verdict.mayHoldId3Chunk = ! everyChunkWalked || id3Chunk;
    // One format before one data chunk, plain RIFF, plain PCM or float: anything else is left
    // to JUCE's own reading.
    if (plainLayout && formatChunks == 1 && ! format.extensible && frames >= 0)
    {
        verdict.frames = frames;
        verdict.sampleRate = format.sampleRate;
    }
    return verdict;
}

//==== AIFF ======================================================================================

// The 80-bit extended rate as JUCE's reader reads it; 0 where JUCE gives up.
double aiffRate(const uint8_t* extended)
{
    const int exponent = bigEndian16(extended);
    if (exponent < 0x3FFF || exponent > 0x401C)
        return 0.0;
    return (double) (bigEndian32(extended + 2) >> (16414 - exponent));
}

HeaderVerdict checkAiff(FdInputStream& file, juce::int64 start)
{
    HeaderVerdict verdict;
    const auto fileEnd = file.getTotalLength();
    uint8_t form[12];
    if (! readAt(file, start, form, 12) || ! is(form, "FORM") || ! (is(form + 8, "AIFF") || is(form + 8, "AIFC")))
        return verdict;
    const auto formEnd = start + 8 + (juce::int64) bigEndian32(form + 4);

    int bytesPerFrame = 0;
    juce::int64 soundBytes = 0;
    bool commSeen = false;
    // JUCE's length: COMM's frame count, cut to what the SSND chunk's size holds.
    juce::int64 frames = -1;
    double rate = 0.0;
    bool plainLayout = true, soundSeen = false;
    bool everyChunkWalked = formEnd >= fileEnd, id3Chunk = false;
    auto pos = start + 12;
    while (pos + 8 <= juce::jmin(formEnd, fileEnd))
    {
        uint8_t chunk[8];
        if (! readAt(file, pos, chunk, 8))
            return verdict;
        const auto length = bigEndian32(chunk + 4);
        const auto body = pos + 8;
        id3Chunk = id3Chunk || is(chunk, "ID3 ") || is(chunk, "id3 ");
        if ((length & 1) != 0)
            everyChunkWalked = false;

        if (is(chunk, "SSND"))
        {
            uint8_t offset[4];
            if (length < 8 || ! readAt(file, body, offset, 4))
                return verdict;
            if (! commSeen || soundSeen)
                plainLayout = false;
            else
                frames = bytesPerFrame > 0 ? juce::jmin(frames, (juce::int64) length / bytesPerFrame) : 0;
            soundSeen = true;
            const auto soundStart = body + 8 + (juce::int64) bigEndian32(offset);
            soundBytes = juce::jmax((juce::int64) 0, juce::jmin(body + (juce::int64) length, fileEnd) - soundStart);
            if (body + length > fileEnd)
            {
                everyChunkWalked = false;
                break;  // a cut-off file still plays what it holds
            }
        }
        else if (body + length > fileEnd)
        {
            return verdict;
        }
        else if (is(chunk, "COMM"))
        {
            uint8_t comm[22] = {};
            if (length < 18 || ! readAt(file, body, comm, length >= 22 ? 22 : 18))
                return verdict;
            const int channels = (juce::int16) bigEndian16(comm);
            const int bits = (juce::int16) bigEndian16(comm + 6);
            if (! isBelievablePcm(channels, aiffRate(comm + 8), bits))
                return verdict;
            if (length >= 22)
            {
                // The AIFC compression types JUCE plays; it refuses the rest itself.
                const auto* type = comm + 18;
                const bool floats = is(type, "fl32") || is(type, "FL32");
                if (floats ? bits != 32 : ! (is(type, "NONE") || is(type, "twos") || is(type, "sowt")))
                    return verdict;
            }
            if (commSeen)
                plainLayout = false;
            bytesPerFrame = channels * bits / 8;
            commSeen = true;
            // JUCE reads the count as a signed int.
            frames = (juce::int32) bigEndian32(comm + 2);
            rate = aiffRate(comm + 8);
            if (frames < 0)
                plainLayout = false;
        }
        else if (is(chunk, "FVER"))
        {
            // JUCE stops reading the header at a version it does not know.
            uint8_t version[4];
            if (length < 4 || ! readAt(file, body, version, 4)
                || (bigEndian32(version) != 0 && bigEndian32(version) != 0xA2805140))
                plainLayout = false;
        }
        else if (is(chunk, "MARK") || is(chunk, "COMT"))
        {
            // JUCE adds metadata for every entry a count claims; the smallest takes eight bytes.
            uint8_t count[2];
            if (length < 2 || ! readAt(file, body, count, 2) || 2 + (juce::int64) bigEndian16(count) * 8 > (juce::int64) length)
                return verdict;
        }
        // Chunks start on even offsets from the start of the data, as JUCE steps.
        const auto next = body + length - start;
        pos = start + next + (next & 1);
    }
    verdict.believable = commSeen;
    verdict.framesHeld = bytesPerFrame > 0 ? soundBytes / bytesPerFrame : 0;
    verdict.mayHoldId3Chunk = ! everyChunkWalked || id3Chunk;
    if (plainLayout && commSeen)
    {
        verdict.frames = frames;
        verdict.sampleRate = rate;
    }
    return verdict;
}

//==== FLAC ======================================================================================

// Where "fLaC" begins: at start, or after ID3v2 tags (libFLAC passes over one by itself; behind
// more, JUCE's reader refuses the file).
juce::int64 flacMarker(FdInputStream& file, juce::int64 start)
{
    const auto marker = skipId3v2Tags(file, start);
    uint8_t h[4];
    return readAt(file, marker, h, 4) && is(h, "fLaC") ? marker : -1;
}

HeaderVerdict checkFlac(FdInputStream& file, juce::int64 start)
{
    HeaderVerdict verdict;
    const auto marker = flacMarker(file, start);
    uint8_t block[4 + 34];
    // STREAMINFO comes first and is 34 bytes long.
    if (marker < 0 || ! readAt(file, marker + 4, block, (int) sizeof(block)) || (block[0] & 0x7F) != 0
        || (block[1] << 16 | block[2] << 8 | block[3]) != 34)
        return verdict;
    const uint8_t* info = block + 4;
    const int largestBlock = bigEndian16(info + 2);
    const double rate = (double) (info[10] << 12 | info[11] << 4 | info[12] >> 4);
    const int channels = ((info[12] >> 1) & 7) + 1;
    const int bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
    if (largestBlock < 16 || ! isBelievableRate(rate) || bits < 4)
        return verdict;

    // The smallest frame: a 6-byte header, one byte per channel (a constant subframe) and a
    // 2-byte check; each holds at most the largest block.
    const auto audioBytes = file.getTotalLength() - marker;
    verdict.framesHeld = (audioBytes / (8 + channels) + 1) * largestBlock;

    // The frames follow the last metadata block. A stream without a single frame is no song;
    // one cut short holds only up to the end of its last whole frame, whatever STREAMINFO says.
    auto framesStart = marker + 4;
    for (bool last = false; ! last;)
    {
        uint8_t header[4];
        if (! readAt(file, framesStart, header, 4))
            return verdict;
        last = (header[0] & 0x80) != 0;
        framesStart += 4 + (header[1] << 16 | header[2] << 8 | header[3]);
    }
    const auto frames = flacFramesHeld(file, framesStart, info);
    if (! frames.anyFrame || frames.end == 0)
        return verdict;  // not one whole frame
    if (frames.end >= 0)
        verdict.framesHeld = juce::jmin(verdict.framesHeld, (juce::int64) frames.end);
    verdict.believable = true;
    // JUCE keeps the total in 32 bits and counts the frames by decoding when it is 0.
    const auto total = (juce::int64) (info[13] & 0x0F) << 32 | (juce::int64) bigEndian32(info + 14);
    if (total > 0 && total <= 0xFFFFFFFFLL)
    {
        verdict.frames = total;
        verdict.sampleRate = rate;
    }
    return verdict;
}
}

HeaderVerdict checkHeader(FileFormat kind, FdInputStream& file, juce::int64 dataStart)
{
    switch (kind)
    {
        case FF_WAV: return checkWav(file, dataStart);
        case FF_AIFF: return checkAiff(file, dataStart);
        case FF_FLAC: return checkFlac(file, dataStart);
        case FF_OGG: return { oggVorbisSetupIsSane(file, dataStart), -1 };
        default: return {};
    }
}

bool readerFieldsArePlayable(const juce::AudioFormatReader& reader, FileFormat kind)
{
    const int channels = (int) reader.numChannels;
    if (channels < 1 || channels > mostChannels || ! isBelievableRate(reader.sampleRate) || reader.lengthInSamples < 0)
        return false;
    if (kind == FF_WAV || kind == FF_AIFF)
        return isCopiedBitDepth((int) reader.bitsPerSample);
    return true;
}
}
