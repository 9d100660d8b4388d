/*
 * Picks the decoder for a file: leading ID3v2 tags are stepped over, the first four bytes after
 * them name the container unless the caller gave a format, and the stream goes to the MPEG, Opus
 * or JUCE opener together with dataStart. Ownership of the file moves along that path.
 */
#include "audio/SampleSource.h"
#include "audio/BigEndian.h"

#include "audio/FdInputStream.h"
#include "audio/JuceSampleSource.h"
#include "audio/MpegSampleSource.h"
#include "audio/OggPage.h"
#include "audio/OpusSampleSource.h"

#include <cstring>
#include <memory>

namespace decoder
{
void SampleSource::unref() noexcept { delete this; }

int SampleSource::readPlanar(int, float* const*, int) { return -1; }

juce::int64 skipId3v2Tags(FdInputStream& file, juce::int64 start)
{
    // Tags can follow one another: after one of 2000 bytes and one of 500, the loop ends at start
    // + 2500. Fewer than ten bytes left count as no tag.
    for (auto offset = start;;)
    {
        uint8_t h[10];
        file.setPosition(offset);
        const auto length = file.read(h, 10) == 10 ? bytes::id3v2TagLength(h) : 0;
        if (length == 0)
            return offset;
        offset += length;
    }
}

FileFormat sniff(FdInputStream& file, juce::int64 dataStart)
{
    char magic[4] = {};
    file.setPosition(dataStart);
    if (file.read(magic, 4) != 4)
        return FF_MP3;
    const auto is = [&magic](const char* text) { return std::memcmp(magic, text, 4) == 0; };
    if (is("RIFF") || is("RIFX") || is("RF64"))
        return FF_WAV;
    if (is("FORM"))
        return FF_AIFF;
    if (is("fLaC"))
        return FF_FLAC;
    if (is("OggS"))
        return FF_OGG;
    return FF_MP3;
}

SampleSource* openSampleSourceOnStream(std::unique_ptr<FdInputStream> file, FileFormat fileFormat)
{
    if (file == nullptr)
        return nullptr;
    const auto dataStart = skipId3v2Tags(*file);
    if (dataStart >= file->getTotalLength())
        return nullptr;
    const auto kind = fileFormat == FF_AUTODETECT ? sniff(*file, dataStart) : fileFormat;
    if (kind == FF_MP3)
        return openMpegSampleSource(std::move(file), dataStart);
    // Checked for an FF_OGG the caller gave as well as a sniffed one, since the container does not
    // tell the codec.
    if (kind == FF_OGG && oggStreamCodec(*file, dataStart) == OggCodec::opus)
        return openOpusSampleSource(std::move(file), dataStart);
    return openJuceSampleSource(kind, std::move(file), dataStart);
}

SampleSource* openSampleSource(const char* fileName, FileFormat fileFormat)
{
    return openSampleSourceOnStream(openRegularFileStream(fileName), fileFormat);
}
}
