#include "audio/Mp4Movie.h"

#include "audio/BigEndian.h"
#include "audio/Mp4Boxes.h"

#include <cstdint>
#include <cstring>

namespace decoder
{
using namespace mp4;

namespace
{
// a × b / c, rounded to the nearest with halves away from zero, as FFmpeg rounds the same edit
// when it plays the file; INT64_MIN where c is not positive or the result does not fit.
int64_t rescaleToNearest(int64_t a, int64_t b, int64_t c)
{
    if (c <= 0)
        return INT64_MIN;
    const __int128 product = (__int128) a * b;
    const __int128 result = (product >= 0 ? product + c / 2 : product - c / 2) / c;
    return result > INT64_MAX || result < INT64_MIN ? INT64_MIN : (int64_t) result;
}

bool readAt(FdInputStream& file, juce::int64 offset, void* dest, int n)
{
    return offset >= 0 && file.setPosition(offset) && file.read(dest, n) == n;
}

// Larger than any song's movie box (an hour of AAC holds a few hundred kilobytes of tables).
constexpr juce::int64 mostMovieBytes = 64 << 20;

// A full box's time scale and duration (mvhd and mdhd share the layout after version 0 or 1).
bool timescaleAndDuration(const Box& box, uint32_t& timescale, uint64_t& duration)
{
    if (box.size < 4)
        return false;
    const bool wide = box.body[0] == 1;
    if (box.size < (wide ? 32u : 20u))
        return false;
    const auto* p = box.body + (wide ? 20 : 12);
    timescale = bytes::bigEndian32(p);
    duration = wide ? be64(p + 4) : bytes::bigEndian32(p + 4);
    // FFmpeg reads the scale as a signed number and takes 1 for one below 1.
    return timescale > 0 && timescale <= (uint32_t) INT32_MAX;
}

// The length an MPEG-4 descriptor states (up to four bytes of seven bits), after its tag.
bool descriptor(const uint8_t*& p, const uint8_t* end, int tag, size_t& length)
{
    if (p >= end || *p++ != tag)
        return false;
    length = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (p >= end)
            return false;
        const auto byte = *p++;
        length = length << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return length <= (size_t) (end - p);
    }
    return false;
}

constexpr int aacRates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

// The rate AAC's decoder plays at, from the AudioSpecificConfig in an esds box; 0 where the
// box is not AAC's or the rate is one an implicit SBR layer may yet double.
int aacRate(const Box& esds)
{
    if (esds.size < 4)
        return 0;
    const auto* p = esds.body + 4;
    const auto* end = esds.body + esds.size;
    size_t length = 0;
    if (! descriptor(p, end, 0x03, length) || length < 3)
        return 0;
    end = p + length;
    // The stream's id and flags, then what the flags say follows: a dependency, a URL, a clock.
    const auto flags = p[2];
    size_t skip = 3 + ((flags & 0x80) != 0 ? 2 : 0);
    if ((flags & 0x40) != 0)
        skip += skip < length ? 1 + (size_t) p[skip] : length;
    skip += (flags & 0x20) != 0 ? 2 : 0;
    if (skip > length)
        return 0;
    p += skip;
    if (! descriptor(p, end, 0x04, length) || length < 13)
        return 0;
    const auto objectType = p[0];
    if (objectType != 0x40 && objectType != 0x66 && objectType != 0x67 && objectType != 0x68)
        return 0;
    end = p + length;
    p += 13;
    if (! descriptor(p, end, 0x05, length) || length < 2)
        return 0;
    // The bits of the AudioSpecificConfig, read in order.
    const auto* config = p;
    size_t bit = 0;
    const auto bits = [&](int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++bit)
            value = value << 1 | (bit / 8 < length ? (config[bit / 8] >> (7 - bit % 8)) & 1u : 0u);
        return value;
    };
    const auto rateOf = [&]() -> int {
        const auto index = bits(4);
        if (index == 15)
            return (int) bits(24);
        return index < std::size(aacRates) ? aacRates[index] : 0;
    };
    auto audioObjectType = bits(5);
    if (audioObjectType == 31)
        audioObjectType = 32 + bits(6);
    const int coreRate = rateOf();
    bits(4);  // the channels
    if (audioObjectType == 5 || audioObjectType == 29)
        return rateOf();  // SBR stated: the extension's rate plays
    // A low rate may carry SBR unannounced, which the decoder finds in the first frame.
    return coreRate > 24000 ? coreRate : 0;
}

// The rate ALAC's magic cookie states, which must agree with the sample entry's.
int alacRate(const Box& entry, size_t childrenAt)
{
    Box cookie;
    if (! child(entry, "alac", cookie, childrenAt) || cookie.size < 28)
        return 0;
    return (int) bytes::bigEndian32(cookie.body + 24);
}

// The decoded rate of the sound track's one sample entry; 0 for anything else.
int playedRate(const Box& stsd)
{
    if (stsd.size < 8 || bytes::bigEndian32(stsd.body + 4) != 1)
        return 0;
    Boxes entries(stsd, 8);
    Box entry;
    if (! entries.next(entry) || entry.size < 28)
        return 0;
    const int version = bytes::bigEndian16(entry.body + 8);
    const int channels = bytes::bigEndian16(entry.body + 16);
    const int entryRate = (int) (bytes::bigEndian32(entry.body + 24) >> 16);
    if (version != 0 || channels < 1 || channels > 8)
        return 0;  // QuickTime's sound descriptions of version 1 and 2: left to FFmpeg
    int rate = 0;
    if (is(entry.type, "mp4a"))
    {
        Box esds;
        rate = child(entry, "esds", esds, 28) ? aacRate(esds) : 0;
    }
    else if (is(entry.type, "alac"))
        rate = alacRate(entry, 28);
    return rate == entryRate ? rate : 0;
}

// The sum of the sample durations in an stts box; -1 where its entries do not fill it exactly
// or do not count the samples stsz holds.
int64_t sampleTableDuration(const Box& stts, const Box& stsz)
{
    if (stts.size < 8 || stsz.size < 12)
        return -1;
    const uint32_t count = bytes::bigEndian32(stts.body + 4);
    if (count != (stts.size - 8) / 8 || stts.size % 8 != 0)
        return -1;
    int64_t total = 0, samples = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto n = bytes::bigEndian32(stts.body + 8 + 8 * i);
        samples += n;
        total += (int64_t) n * bytes::bigEndian32(stts.body + 12 + 8 * i);
    }
    // Samples of one size (a constant in stsz) are PCM's way, which FFmpeg indexes otherwise.
    if (bytes::bigEndian32(stsz.body + 4) != 0)
        return -1;
    return samples == (int64_t) bytes::bigEndian32(stsz.body + 8) ? total : -1;
}

// Whether the chunks (stco or co64) and stsc's runs of samples per chunk hold the samples stsz
// counts, one sample description throughout: where they differ, FFmpeg builds another index.
bool chunksHoldTheSamples(const Box& stbl, const Box& stsz)
{
    Box stsc, offsets;
    const bool wide = ! child(stbl, "stco", offsets) && child(stbl, "co64", offsets);
    if (! child(stbl, "stsc", stsc) || offsets.body == nullptr || offsets.size < 8 || stsc.size < 8 || stsz.size < 12)
        return false;
    const uint64_t chunks = bytes::bigEndian32(offsets.body + 4);
    const uint32_t runs = bytes::bigEndian32(stsc.body + 4);
    if (chunks > (offsets.size - 8) / (wide ? 8 : 4) || runs == 0 || runs != (stsc.size - 8) / 12)
        return false;
    uint64_t samples = 0;
    for (uint32_t i = 0; i < runs; ++i)
    {
        const auto* run = stsc.body + 8 + 12 * i;
        const uint64_t first = bytes::bigEndian32(run);
        const uint64_t next = i + 1 < runs ? bytes::bigEndian32(run + 12) : chunks + 1;
        if ((i == 0 && first != 1) || next <= first || next > chunks + 1 || bytes::bigEndian32(run + 8) != 1)
            return false;
        samples += (next - first) * bytes::bigEndian32(run + 4);
    }
    return samples == bytes::bigEndian32(stsz.body + 8);
}

// The text of an iTunes freeform tag ("----" with mean and name) of the given name in ilst.
bool freeformText(const Box& ilst, const char* name, const uint8_t*& text, size_t& length)
{
    Boxes items(ilst);
    for (Box item; items.next(item);)
    {
        Box mean, itemName, data;
        if (! is(item.type, "----") || ! child(item, "mean", mean) || ! child(item, "name", itemName)
            || ! child(item, "data", data) || itemName.size < 4 || data.size < 8)
            continue;
        const auto nameLength = std::strlen(name);
        if (itemName.size - 4 == nameLength && std::memcmp(itemName.body + 4, name, nameLength) == 0)
        {
            text = data.body + 8;
            length = data.size - 8;
            return true;
        }
    }
    return false;
}

// The tags' list: moov/udta/meta/ilst, or a meta straight in the movie. A meta box is a full
// box in MPEG-4 files and a plain one in QuickTime's: which it is shows where its hdlr lies.
bool findTagList(const Box& moov, Box& ilst)
{
    Box udta, meta;
    if (! (child(moov, "udta", udta) && child(udta, "meta", meta)) && ! child(moov, "meta", meta))
        return false;
    const size_t skip = meta.size >= 8 && is(meta.body + 4, "hdlr") ? 0 : 4;
    return child(meta, "ilst", ilst, skip);
}
}

Mp4Layout mp4Layout(FdInputStream& file)
{
    Mp4Layout layout;
    const auto fileEnd = file.getTotalLength();
    juce::int64 pos = 0;
    for (int boxes = 0; pos + 8 <= fileEnd; ++boxes)
    {
        uint8_t box[16];
        if (boxes > 4096 || ! readAt(file, pos, box, 8) || (boxes == 0 && ! is(box + 4, "ftyp")))
            return {};
        juce::int64 size = bytes::bigEndian32(box);
        if (size == 1)
        {
            if (! readAt(file, pos + 8, box + 8, 8))
                return {};
            size = (juce::int64) bytes::bigEndian32(box + 8) << 32 | bytes::bigEndian32(box + 12);
        }
        else if (size == 0)
            size = fileEnd - pos;
        if (size < 8 || size > fileEnd - pos)
        {
            layout.valid = layout.movieAt >= 0 && ! is(box + 4, "moov");
            return layout;
        }
        if (is(box + 4, "moov") && layout.movieAt < 0)
        {
            layout.movieAt = pos;
            layout.movieSize = size;
        }
        pos += size;
    }
    layout.valid = layout.movieAt >= 0;
    return layout;
}

bool readMp4Movie(FdInputStream& file, const Mp4Layout& layout, std::vector<uint8_t>& movie)
{
    if (! layout.valid || layout.movieSize > mostMovieBytes)
        return false;
    movie.resize((size_t) layout.movieSize);
    return readAt(file, layout.movieAt, movie.data(), (int) movie.size());
}

SmpbTrim parseSmpb(const char* text, size_t length)
{
    // " 00000000 00000840 000001C0 0000000000XXXXXX ...": a zero, the delay, the padding and
    // the song's samples, in hexadecimal.
    juce::int64 fields[4] = {};
    size_t at = 0;
    for (auto& field : fields)
    {
        while (at < length && text[at] == ' ')
            ++at;
        int digits = 0;
        for (; at < length && juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) (uint8_t) text[at]) >= 0; ++at)
            if (++digits <= 16)
                field = field << 4 | juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) (uint8_t) text[at]);
        if (digits == 0 || digits > 16 || field < 0)
            return {};
    }
    return { fields[1], fields[3] };
}

Mp4Timing mp4Timing(const std::vector<uint8_t>& movie)
{
    Mp4Timing timing;
    Boxes top(movie.data(), movie.size());
    Box moov, mvhd, trak, mdia, mdhd, hdlr, minf, stbl, stsd, stts, stsz, ilst;
    if (! top.next(moov) || ! is(moov.type, "moov") || ! child(moov, "mvhd", mvhd))
        return timing;
    const uint8_t* smpbText = nullptr;
    size_t smpbLength = 0;
    if (findTagList(moov, ilst) && freeformText(ilst, "iTunSMPB", smpbText, smpbLength))
        timing.smpb = parseSmpb(reinterpret_cast<const char*>(smpbText), smpbLength);

    // One track, of sound: whatever else FFmpeg would open as a stream is for it to refuse.
    int tracks = 0;
    bool tagsAfterTrack = false;
    Boxes children(moov);
    for (Box box; children.next(box);)
    {
        tracks += is(box.type, "trak") ? 1 : 0;
        if (is(box.type, "trak"))
            trak = box;
        // FFmpeg takes iTunSMPB's delay only from tags that follow the track they belong to.
        if ((is(box.type, "udta") || is(box.type, "meta")) && ilst.body != nullptr && ilst.body > box.body
            && ilst.body < box.body + box.size)
            tagsAfterTrack = tracks > 0;
        if (is(box.type, "mvex"))
            return timing;  // fragments: their durations are elsewhere
    }
    if (! children.atEnd())
        return timing;
    // Every track is a stream to FFmpeg: none of sound, or more than one, is no song.
    Box handler;
    timing.refused = tracks != 1 || ! child(trak, "mdia", mdia) || ! child(mdia, "hdlr", handler)
                     || handler.size < 12 || ! is(handler.body + 8, "soun");
    uint32_t movieScale = 0, mediaScale = 0;
    uint64_t movieDuration = 0, mediaDuration = 0;
    if (timing.refused || ! timescaleAndDuration(mvhd, movieScale, movieDuration) || ! child(trak, "mdia", mdia)
        || ! child(mdia, "mdhd", mdhd) || ! timescaleAndDuration(mdhd, mediaScale, mediaDuration)
        || ! child(mdia, "hdlr", hdlr) || hdlr.size < 12 || ! is(hdlr.body + 8, "soun") || ! child(mdia, "minf", minf)
        || ! child(minf, "stbl", stbl) || ! child(stbl, "stsd", stsd) || ! child(stbl, "stts", stts)
        || ! child(stbl, "stsz", stsz) || ! tiles(trak) || ! tiles(mdia) || ! tiles(minf) || ! tiles(stbl)
        || ! chunksHoldTheSamples(stbl, stsz))
        return timing;
    timing.sampleRate = playedRate(stsd);
    const auto samples = sampleTableDuration(stts, stsz);
    // The track's duration must be its samples': FFmpeg reads each its own way where they differ.
    if (timing.sampleRate <= 0 || (uint32_t) timing.sampleRate != mediaScale || samples <= 0
        || (uint64_t) samples != mediaDuration)
        return timing;

    Box edts, elst;
    timing.hasEditList = child(trak, "edts", edts);
    if (timing.hasEditList)
    {
        if (! tiles(edts) || ! child(edts, "elst", elst))
            return timing;
        // One edit that plays a stretch of the media at normal speed: the encoder's delay and
        // padding cut off.
        if (elst.size < 8 || bytes::bigEndian32(elst.body + 4) != 1)
            return timing;
        const bool wide = elst.body[0] == 1;
        if (elst.size < (wide ? 28u : 20u))
            return timing;
        const auto* entry = elst.body + 8;
        const auto duration = (int64_t) (wide ? be64(entry) : bytes::bigEndian32(entry));
        const auto start = wide ? (int64_t) be64(entry + 8) : (int64_t) (int32_t) bytes::bigEndian32(entry + 4);
        const auto rate = bytes::bigEndian32(entry + (wide ? 16 : 8));
        if (duration <= 0 || start < 0 || rate != 0x10000)
            return timing;
        timing.frames = rescaleToNearest(duration, mediaScale, movieScale);
        timing.exact = timing.frames > 0 && start + timing.frames <= samples;
        return timing;
    }
    // FFmpeg skips the delay iTunSMPB states (up to its bound) and plays on to the end of the
    // data; the song's length there is ours to keep.
    const auto& smpb = timing.smpb;
    if (tagsAfterTrack && smpb.delay >= 0 && smpb.delay < 16384 && smpb.frames > 0 && smpb.delay + smpb.frames <= samples)
    {
        timing.frames = smpb.frames;
        timing.trimmedBySmpb = true;
        timing.exact = true;
        return timing;
    }
    timing.frames = samples;
    timing.exact = true;
    return timing;
}
}
