#pragma once

#include <cstdint>

namespace decoder
{
// One MPEG audio frame header (Layers I-III, MPEG-1, -2 and -2.5).
struct MpegFrameHeader
{
    int version = 0;     // 10 = MPEG-1, 20 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;       // 1..3
    int bitrate = 0;     // kbit/s, never 0: free format is refused
    int sampleRate = 0;  // Hz
    int channels = 0;
    int frameBytes = 0;  // the whole frame, header included
    bool hasCrc = false;
};

// Parses the four bytes at p; false for anything that is not a usable header, free format
// included (silent PCM looks like free-format Layer I and would "decode" to noise).
bool parseMpegFrameHeader(const uint8_t* p, MpegFrameHeader& header);

// Samples per channel one frame of this stream decodes to.
int samplesPerFrame(const MpegFrameHeader& header);

// The most samples per channel bytes of this stream can hold: every frame takes at least the
// size of one at the lowest bitrate of its version, layer and rate.
int64_t mostSamplesIn(int64_t bytes, const MpegFrameHeader& header);

// The offset of the first frame within searchLimit bytes of data whose successor is a
// matching header, or that runs to the end of the data when dataEndsHere (a one-frame file).
// -1 when there is none.
int findFirstMpegFrame(const uint8_t* data, int size, int searchLimit, bool dataEndsHere);

// True when the frame at data[offset] is one of the stream `like` belongs to and is followed
// by another of it, or ends exactly where the data does when dataEndsHere (before an ID3v1 or
// APE tag, or the end): as libmpg123 checks a stream's first frame before it takes it.
bool frameChainsAt(const uint8_t* data, int size, int offset, const MpegFrameHeader& like, bool dataEndsHere);

// What a Xing/Info header in the Layer III frame at data[frameOffset] announces for the whole
// stream; -1 for what it leaves out.
struct XingHeader
{
    int64_t frames = -1;
    int64_t bytes = -1;
    // The encoder's delay and padding in samples, from a LAME tag right after it; -1 without.
    int delay = -1;
    int padding = -1;
};
// Takes a header only where libmpg123 takes it (and then skips its frame rather than playing
// it): a frame large enough for it whose side information is all zero before it.
bool readXingHeader(const uint8_t* data, int size, int frameOffset, XingHeader& xing);

// The samples a Layer III decoder gives out before the first one of the stream's own.
constexpr int mpegDecoderDelay = 529;

// Where the encoded sound lies in rawSamples, the whole decode of a stream whose first frame
// held `xing` (samplesPerFrame spf): past the decoder's delay and the encoder's, and before the
// encoder's padding at the announced end. A stream cut short ends where its data does.
struct MpegSound
{
    int64_t begin = 0;
    int64_t end = 0;
    int64_t length() const { return end > begin ? end - begin : 0; }
};
MpegSound soundWithin(int64_t rawSamples, const XingHeader& xing, int spf);
}
