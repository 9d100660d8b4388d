#pragma once

#include "audio/FdInputStream.h"
#include "audio/LibavLibrary.h"
#include "audio/LibavSampleSource.h"

// The container of a song FFmpeg reads, opened on our stream: the one named demuxer, nothing
// probed, no protocol, and exactly one audio stream (an MP4's cover aside).
namespace decoder
{
class Demuxer
{
public:
    Demuxer(FdInputStream& file, LibavInput input);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    bool isOpen() const { return context != nullptr && streamIndex >= 0; }
    AVStream* stream() const { return context->streams[streamIndex]; }

    // The stream's length in samples at rate (the header's own rate unless told) from the
    // header; -1 where it gives none.
    juce::int64 headerFrames(int rate = 0) const;

    AVFormatContext* context = nullptr;
    const char* decoders = nullptr;  // the decoders allowed, comma-separated
    int streamIndex = -1;

private:
    AVIOContext* avio = nullptr;
};

// Whether a comma-separated list of FFmpeg's names holds name.
bool namedIn(const char* list, const char* name);
}
