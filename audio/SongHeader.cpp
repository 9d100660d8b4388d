#include "audio/SongHeader.h"

#include "audio/FdInputStream.h"
#include "audio/HeaderChecks.h"
#include "audio/LibavSampleSource.h"
#include "audio/Mp4Movie.h"
#include "audio/MpegSampleSource.h"
#include "audio/OggPage.h"
#include "audio/OpusSampleSource.h"
#include "audio/SongKind.h"
#include "audio/VorbisSetup.h"

#include <climits>

namespace
{
using decoder::FileFormat;

// An Ogg Opus stream, as openOpusSampleSource takes it: 48 kHz always.
SongHeader opusHeader(decoder::FdInputStream& file, juce::int64 dataStart)
{
    SongHeader header;
    header.verdict = SongHeader::unknown;
    if (decoder::opusLength(file, dataStart, header.frames, &header.vorbisComments))
    {
        header.verdict = SongHeader::exact;
        header.sampleRate = 48000.0;
        header.hasVorbisComments = true;
        header.commentsAreOpus = true;
    }
    else
        header.vorbisComments.clear();
    return header;
}

// What FFmpeg reads, from the container's header as openLibavSampleSource takes it.
SongHeader libavHeader(decoder::FdInputStream& file, decoder::LibavInput input)
{
    SongHeader header;
    if (! decoder::libavLength(file, input, header.frames, header.sampleRate))
        return header;
    header.verdict = SongHeader::exact;
    return header;
}

// An MP4's one sound track, from the movie box read once; the box is kept for the tags.
SongHeader mp4Header(decoder::FdInputStream& file)
{
    SongHeader header;
    const auto layout = decoder::mp4Layout(file);
    if (! layout.valid)
        return header;
    header.verdict = SongHeader::unknown;
    if (! decoder::readMp4Movie(file, layout, header.mp4Movie))
    {
        header.mp4Movie.clear();
        return header;
    }
    const auto timing = decoder::mp4Timing(header.mp4Movie);
    if (timing.refused)
        return {};
    if (timing.exact)
    {
        header.verdict = SongHeader::exact;
        header.frames = timing.frames;
        header.sampleRate = timing.sampleRate;
    }
    return header;
}

// The data of a kind JUCE reads, as openCheckedJuceReader would take it.
SongHeader juceKindHeader(FileFormat kind, decoder::FdInputStream& file, juce::int64 dataStart)
{
    SongHeader header;
    if (kind == decoder::FF_OGG && decoder::oggStreamCodec(file, dataStart) == decoder::OggCodec::opus)
        return opusHeader(file, dataStart);
    const auto verdict = decoder::checkHeader(kind, file, dataStart);
    if (! verdict.believable)
        return header;
    header.verdict = SongHeader::unknown;
    if (kind == decoder::FF_OGG)
    {
        if (decoder::oggVorbisLength(file, dataStart, header.frames, header.sampleRate, &header.vorbisComments))
        {
            header.verdict = SongHeader::exact;
            header.hasVorbisComments = true;
        }
    }
    else if (verdict.frames >= 0)
    {
        header.frames = verdict.framesHeld >= 0 ? juce::jmin(verdict.frames, verdict.framesHeld) : verdict.frames;
        header.sampleRate = verdict.sampleRate;
        header.verdict = SongHeader::exact;
    }
    return header;
}

// A file named .mp3, whatever its data is, as the MP3 reader takes it.
SongHeader autodetectedHeader(decoder::FdInputStream& file)
{
    SongHeader header;
    const auto dataStart = decoder::skipId3v2Tags(file);
    if (dataStart >= file.getTotalLength())
        return header;
    const auto kind = decoder::sniff(file, dataStart);
    if (kind == decoder::FF_MP3)
    {
        const auto mpeg = decoder::readMpegLength(file, dataStart);
        if (! mpeg.found)
            return header;
        if (mpeg.decoderMustTell)
        {
            header.verdict = SongHeader::unknown;
            return header;
        }
        header.verdict = mpeg.exact ? SongHeader::exact : SongHeader::estimated;
        header.frames = mpeg.frames;
        header.sampleRate = mpeg.sampleRate;
        return header;
    }
    header = juceKindHeader(kind, file, dataStart);
    // The MP3 reader keeps the length in an int and the rate in whole hertz.
    header.frames = juce::jmin(header.frames, (juce::int64) INT_MAX);
    header.sampleRate = (double) juce::roundToInt(header.sampleRate);
    return header;
}
}

SongHeader readSongHeader(const juce::String& path)
{
    const auto* format = songFormatOfPath(path);
    if (format == nullptr)
        return {};
    // A library's paths are absolute: no need to ask for the working folder each time.
    const auto name = juce::File::isAbsolutePath(path) ? path
                                                       : juce::File::getCurrentWorkingDirectory().getChildFile(path).getFullPathName();
    auto file = decoder::openRegularFileStream(name.toRawUTF8());
    if (file == nullptr)
        return {};
    file->cacheSmallReads();
    if (format->decoderFormat == decoder::FF_AUTODETECT)
        return autodetectedHeader(*file);
    if (format->decoderFormat == decoder::FF_MP4)
        return mp4Header(*file);
    if (const auto input = decoder::libavInputOf(format->decoderFormat, *file); input != decoder::LibavInput::none)
        return libavHeader(*file, input);
    return juceKindHeader(format->decoderFormat, *file, 0);
}
