#pragma once

#include "cover/CoverPicture.h"

#include <juce_core/juce_core.h>

#include <optional>

// The picture a song file carries inside it: an ID3 APIC frame (MP3, and the ID3 chunk of a
// WAV or AIFF), a FLAC PICTURE block, an Ogg METADATA_BLOCK_PICTURE comment (Vorbis, Opus, FLAC), or an MP4 covr atom. The
// first front cover, else the first picture of any type; links to pictures elsewhere do not
// count. The kind of file is told by the path's ending, as for playing it. Empty when the
// song holds none or is not a regular file.
juce::MemoryBlock findEmbeddedPicture(const juce::String& songPath);

// JPEG or PNG, told by the data's first bytes (the MIME types that files declare are often
// wrong); nothing for anything else.
std::optional<CoverFormat> sniffCoverFormat(const void* data, size_t size);

// The song's embedded picture, decoded exactly as a cover file is; a null image without one.
juce::Image loadEmbeddedCover(const juce::String& songPath);
