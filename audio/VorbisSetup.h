#pragma once

#include "audio/FdInputStream.h"

#include <cstddef>
#include <cstdint>

namespace decoder
{
// libvorbis trusts the codebooks of a stream's setup header: a book of dimension 0 makes its
// residue decoder divide by zero, and a book whose codeword lengths make no whole prefix code
// fails to build while the books after it are left zeroed, so the same divide happens on the
// next try (which libvorbisfile's seek makes). Either way the first block played kills the
// player. Walks the codebooks of the setup packet (the third header) and says whether each is
// sound. A packet this walk cannot follow is left to libvorbis.
bool vorbisCodebooksAreSane(const uint8_t* setupPacket, size_t size);

// Finds the setup header of the first logical stream of the Ogg data at start and checks its
// codebooks. False only for a setup header libvorbis would trip over.
bool oggVorbisSetupIsSane(FdInputStream& file, juce::int64 start);
}
