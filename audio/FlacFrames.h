#pragma once

#include "audio/FdInputStream.h"

#include <cstdint>

// Where a FLAC stream's frames are and how far they reach, from their headers alone (each
// carries its first sample's number and is checked by its own CRC-8): a STREAMINFO may promise
// minutes that a cut file no longer holds.
namespace decoder
{
struct FlacFrameHeader
{
    int64_t firstSample = 0;
    int blockSize = 0;
};

// The frame header at data[0], size bytes available; false for anything that is not one whose
// checksum holds, or whose channels, bit depth or blocking differ from the stream's (taken from
// STREAMINFO: its channels, and its smallest block size for fixed blocking).
bool parseFlacFrameHeader(const uint8_t* data, int size, int channels, int fixedBlockSize, FlacFrameHeader& header);

// What the frames present hold: whether a frame follows the metadata, and the end (in samples)
// of the last frame the file holds whole. streamInfo is the 34-byte block, framesStart where
// the metadata ends.
struct FlacFramesHeld
{
    bool anyFrame = false;
    int64_t end = -1;  // -1: the last frame was not found in the file's tail
};
FlacFramesHeld flacFramesHeld(FdInputStream& file, juce::int64 framesStart, const uint8_t* streamInfo);
}
