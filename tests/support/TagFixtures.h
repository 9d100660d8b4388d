#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Writers for tagged song files: ID3 tags through id3lib (v2.3, 8-bit text) and TagLib
// (v2.3/v2.4 in any text encoding), ID3 tags from raw bytes, and Ogg Vorbis files with
// chosen comments through libvorbisenc.
namespace vmtest
{
struct Id3TextFrame
{
    std::string id;   // "TIT2", "TPE1", ...
    std::string text; // 8-bit bytes for id3lib, UTF-8 for TagLib
};

// Adds an ID3v2.3 tag with 8-bit text frames through id3lib (in front of what the file holds).
bool writeId3libTag(const juce::File& file, const std::vector<Id3TextFrame>& frames,
                    size_t pictureBytes = 0);

enum class Id3Encoding { latin1, utf16, utf16be, utf8 };

// Replaces the file's tags with an ID3v2 tag of the given version (3 or 4) written by TagLib.
bool writeTagLibId3(const juce::File& file, const std::vector<Id3TextFrame>& frames, int majorVersion,
                    Id3Encoding encoding);

// Raw ID3v2 building blocks: a frame (v2.3 plain size, v2.4 syncsafe size) and a whole tag.
std::string id3RawFrame(int majorVersion, const std::string& id, const std::string& body,
                        uint8_t statusFlags = 0, uint8_t formatFlags = 0);
std::string id3RawTag(int majorVersion, uint8_t flags, const std::string& frames, size_t padding = 0);
std::string id3Syncsafe(uint32_t value);

// A file of the given bytes, optionally followed by the contents of another file.
bool writeBytes(const juce::File& file, const std::string& bytes, const juce::File& append = {});
std::string fileBytes(const juce::File& file);

// An Ogg Vorbis file of numFrames of the test signal, with these comments ("NAME=value", or
// anything else, added as written). With finalGranule >= 0 the last page claims that many
// samples instead (so long songs cost nothing to make).
bool writeOggVorbis(const juce::File& file, const std::vector<std::string>& comments, int sampleRate,
                    int numChannels, int64_t numFrames, int64_t finalGranule = -1);

// A FLAC file of numFrames of the test signal (JUCE's writer) whose metadata is its stream
// information followed by these blocks, exactly as given; with totalSamples >= 0 the stream
// information claims that many samples instead.
struct FlacBlock
{
    int type;         // 4 Vorbis comment, 6 picture, anything else as it is
    std::string body; // without the four-byte block header
};
bool writeFlacWithBlocks(const juce::File& file, const std::vector<FlacBlock>& blocks, int sampleRate,
                         int numChannels, int64_t numFrames, int64_t totalSamples = -1);

// The body of a FLAC Vorbis comment block holding these comments, each exactly as written.
FlacBlock flacCommentBlock(const std::vector<std::string>& comments);

// A 24-bit stereo FLAC of these samples (interleaved left, right) with the Vorbis comments
// TITLE (the file name), ALBUM and the ReplayGain fields REPLAYGAIN_TRACK_GAIN ("-6.50 dB"),
// REPLAYGAIN_ALBUM_GAIN and REPLAYGAIN_TRACK_PEAK; a field given as NaN is left out.
// (GainTagFixtures.cpp)
bool writeGainTaggedFlac(const juce::File& file, const std::vector<float>& interleavedStereo, int sampleRate,
                         const std::string& album, float trackGainDb, float albumGainDb, float trackPeak);

// The body of a FLAC picture block, which is also what an Ogg METADATA_BLOCK_PICTURE holds.
FlacBlock flacPictureBlock(int pictureType, const std::string& mimeType, const std::string& data);

// An Ogg Vorbis comment carrying that picture: "METADATA_BLOCK_PICTURE=" and the base64 block.
std::string oggPictureComment(int pictureType, const std::string& mimeType, const std::string& data);

struct Id3Picture
{
    int type; // 3 front cover, 0 other, 4 back cover...
    std::string mimeType;
    std::string data;
};

// Adds text frames (UTF-8) and attached pictures (APIC) to the ID3v2 tag of an MP3, WAV or
// AIFF file through TagLib, keeping the frames already there; ID3v2.4 unless majorVersion is 3.
bool addTagLibId3(const juce::File& file, const std::vector<Id3TextFrame>& texts,
                  const std::vector<Id3Picture>& pictures, int majorVersion = 4);

// The bytes of a picture encoded as JPEG or PNG.
std::string encodePicture(const juce::Image& image, bool png);

// One song of each kind the load benchmarks mix, `seconds` of the test signal, as
// "one.mp3" (an ID3 tag by id3lib), "one.ogg" (comments), "one.flac" and "one.wav" in folder:
// in that order.
std::array<juce::File, 4> writeMixedKinds(const juce::File& folder, int seconds);
}
