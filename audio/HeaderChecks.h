#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The structural checks every song passes before JUCE's readers see its bytes, whatever the
// file is named. JUCE's WAV and AIFF readers believe their headers: they allocate what a chunk
// claims, add metadata for every marker a count promises, loop for ever on a frame larger than
// their copy buffer, and report lengths far past the end of the file. A header no real file has
// is refused here; a length is cut to what the bytes hold.
namespace decoder
{
// What no real song exceeds. The channel limit also keeps a frame within the block JUCE's WAV
// and AIFF readers copy per pass (a larger one makes them loop without progress).
constexpr int mostChannels = 256;
constexpr double lowestSampleRate = 1000.0;
constexpr double highestSampleRate = 768000.0;
constexpr int largestFrameJuceCopies = 480 * 3 * 4;

// What the header of a song promises and the file can keep.
struct HeaderVerdict
{
    bool believable = false;
    // The most frames the data present can hold; -1 when the kind gives no such bound.
    juce::int64 framesHeld = -1;
    // The length and rate JUCE's reader will report, read from the same header (before the
    // cut to framesHeld); -1 where the walk cannot be sure of it (an unusual layout, or a
    // length only a decode finds). Filled for WAV, AIFF and FLAC.
    juce::int64 frames = -1;
    double sampleRate = 0.0;
    // False only when the walk went over every chunk of the file, each of even size (so that
    // no reader can step differently) and none an ID3 chunk ("ID3 " or "id3 "). WAV and AIFF.
    bool mayHoldId3Chunk = true;
};

// Walks the header of data of the given kind starting at dataStart (RIFF/RF64 WAV, AIFF/AIFC,
// FLAC's STREAMINFO, the codebooks of Ogg Vorbis's setup header). MP3 is checked by its own source.
HeaderVerdict checkHeader(FileFormat kind, FdInputStream& file, juce::int64 dataStart);

// The fields JUCE's reader came back with: channel count, rate and, for the PCM kinds, a bit
// depth JUCE copies (8, 16, 24 or 32; for any other it leaves the buffers as they were).
bool readerFieldsArePlayable(const juce::AudioFormatReader& reader, FileFormat kind);
}
