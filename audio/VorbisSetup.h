#pragma once

#include "audio/FdInputStream.h"
#include "audio/OggPage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decoder
{
// libvorbis trusts the codebooks of a stream's setup header: a book of dimension 0 makes its
// residue decoder divide by zero, and a book whose codeword lengths make no whole prefix code
// fails to build while the books after it are left zeroed, so the same divide happens on the
// next try (which libvorbisfile's seek makes). Either way the first block played kills the
// player. Walks the codebooks of the setup packet (the third header) and says whether each is
// sound. A packet this walk cannot follow is left to libvorbis.
bool vorbisCodebooksAreSane(const uint8_t* setupPacket, size_t size);

// Whether each mode of a stream's setup header uses the long block: the last part of the
// header, after the codebooks, floors, residues and mappings, each walked with the checks
// libvorbis makes when it unpacks them. False where libvorbis would refuse the header, or
// where this walk does not follow it (floor type 0): ask libvorbis then.
struct VorbisModes
{
    int count = 0;
    std::array<bool, 64> longBlock {};
};
bool readVorbisModes(const uint8_t* setupPacket, size_t size, int channels, VorbisModes& modes);
// The mode of an audio packet; -1 for a packet that is not audio or names no mode.
int vorbisPacketMode(const VorbisModes& modes, const uint8_t* packet, size_t size);

// Whether libvorbis can be trusted with the Ogg data at start: a Vorbis stream begins right
// there, its header pages are whole (checksums hold, none missing), and the setup header of
// that stream and of every stream chained after it has sound codebooks. libvorbisfile would
// skip leading bytes, damaged pages and other streams to find a setup header this check never
// saw, so all of those are refused.
bool oggVorbisSetupIsSane(FdInputStream& file, juce::int64 start);

// The length (frames) and rate JUCE's Ogg reader reports for the stream at start, from its
// headers, its first audio page and its last page, without decoding. False where that cannot
// be told for sure (chained or multiplexed streams, unusual page layouts): open a reader then.
// Call after oggVorbisSetupIsSane has passed. With comments, the stream's comments as
// libvorbis unpacked them come back too (the headers are read once for both).
bool oggVorbisLength(FdInputStream& file, juce::int64 start, juce::int64& frames, double& sampleRate,
                     std::vector<std::string>* comments = nullptr);
}
