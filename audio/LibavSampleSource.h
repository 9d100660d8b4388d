#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <memory>

// What JUCE's readers leave out, through FFmpeg's libavformat and libavcodec: AAC and ALAC in
// MPEG-4 files, FLAC in Ogg, and the WAV and AIFF codings JUCE does not decode (A-law, mu-law,
// 64-bit float, IMA ADPCM). In a safe form: FFmpeg reads only the descriptor we opened (its
// own I/O over our stream, so no protocol is ever opened and no other file is followed), one
// named demuxer per container with nothing probed, only the decoders listed here, and exactly
// one audio stream per file (an MP4 cover, a picture stream, is allowed beside it).
namespace decoder
{
enum class LibavInput
{
    none,
    mp4,      // AAC or ALAC in an MPEG-4 (QuickTime) file
    oggFlac,  // FLAC in an Ogg stream
    wav,      // a WAV coding JUCE does not decode
    aiff      // an AIFF-C coding JUCE does not decode
};

// Which of the inputs above the data at the file's start is, for a file of the given kind
// (FF_MP4, FF_OGG, FF_WAV or FF_AIFF): told by its bytes, never by its name. none for data
// that is not one of them (a WAV JUCE reads, for one: JUCE keeps those).
LibavInput libavInputOf(FileFormat kind, FdInputStream& file);

// The song through FFmpeg, as interleaved floats; the encoder's delay skipped and the length
// cut to what the container says plays (an MP4's edit list), so songs join to the sample.
// Null where the container, the stream or its first packet is refused.
SampleSource* openLibavSampleSource(std::unique_ptr<FdInputStream> file, LibavInput input);

// The length and rate the source above would report, read from the container's header alone
// (an MP4's track duration and edit list, a WAV's chunk sizes, an Ogg stream's last page):
// nothing is decoded. False where the header does not say.
bool libavLength(FdInputStream& file, LibavInput input, juce::int64& frames, double& sampleRate);
}
