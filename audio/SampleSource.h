#pragma once

#include <memory>

// A small decoding layer: a reference-counted source of interleaved PCM frames, opened by
// file name, that detects the kind of data by itself (MPEG audio through libmpg123; WAV,
// AIFF, FLAC and Ogg Vorbis through JUCE's readers; Ogg Opus through libopusfile).
namespace decoder
{
class FdInputStream;

// The codes are stable: readers map them to bit depths.
enum SampleFormat
{
    SF_U8 = 0,  // unsigned 8-bit, 128 is silence
    SF_S16 = 1, // signed 16-bit, native byte order
    SF_F32 = 2  // 32-bit float, full scale at 1.0
};

enum FileFormat
{
    FF_AUTODETECT = 0,
    FF_WAV,
    FF_AIFF,
    FF_FLAC,
    FF_OGG,  // Vorbis through JUCE; Opus and FLAC streams, told by the first page, elsewhere
    FF_MP3,
    FF_MP4
};

class SampleSource
{
public:
    SampleSource(const SampleSource&) = delete;
    SampleSource& operator=(const SampleSource&) = delete;

    // Gives back the owner's reference: the source deletes itself.
    void unref() noexcept;

    virtual void getFormat(int& channelCount, int& sampleRate, SampleFormat& sampleFormat) = 0;
    // Writes up to frameCount interleaved frames into buffer and returns how many it wrote.
    // Never delivers frames past getLength().
    virtual int read(int frameCount, void* buffer) = 0;
    // The same as floats straight into one buffer per channel (null ones are skipped, channels
    // past the source's are left alone): no interleaved copy between. -1 where the source
    // only reads interleaved.
    virtual int readPlanar(int frameCount, float* const* channels, int channelCount);
    virtual bool isSeekable() = 0;
    virtual int getLength() = 0;
    virtual void setPosition(int position) = 0;
    virtual int getPosition() = 0;

protected:
    SampleSource() = default;
    virtual ~SampleSource() = default;
};

// Opens fileName (the file system's bytes, UTF-8 here). Returns a source holding one
// reference, or null when the file is missing, not a regular file, or holds nothing we decode.
SampleSource* openSampleSource(const char* fileName, FileFormat fileFormat = FF_AUTODETECT);

// Where the data begins after any ID3v2 tags from start on (some files carry more than one).
long long skipId3v2Tags(FdInputStream& file, long long start = 0);

// The kind the data at dataStart announces. Containers announce themselves; only what none of
// them claims is tried as MPEG. Quiet PCM in particular must never reach the MPEG decoder.
FileFormat sniff(FdInputStream& file, long long dataStart);

// The same over a file already opened (openRegularFileStream); the source takes it over.
SampleSource* openSampleSourceOnStream(std::unique_ptr<FdInputStream> file, FileFormat fileFormat = FF_AUTODETECT);
}
