#pragma once

#include "audio/FdInputStream.h"

#include <cstddef>
#include <cstdint>

namespace decoder
{
// libvorbis trusts the codebooks of a stream's setup header: a book of dimension 0 makes its
// residue decoder divide by zero and its vector decoders loop without end, on the first block
// played. Walks the codebooks of the setup packet (the third header) and says whether each
// has a dimension and entries. A packet this walk cannot follow is left to libvorbis.
bool vorbisCodebooksAreSane(const uint8_t* setupPacket, size_t size);

// Finds the setup header of the first logical stream of the Ogg data at start and checks its
// codebooks. False only for a setup header libvorbis would trip over.
bool oggVorbisSetupIsSane(FdInputStream& file, juce::int64 start);
}
