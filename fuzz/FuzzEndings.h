#pragma once

// The kinds of song each reader fuzzer names its inputs as: an input's first byte picks one
// (ReaderPlayback.h), and the seed corpus writes its first bytes by the same lists. The
// endings come from the player's format table; a kind listed again is named by its next
// ending, so both of an AIFF's are tried.
#include "audio/SongKind.h"

#include <cstddef>

namespace fuzzendings
{
// JUCE's readers and libmpg123.
constexpr SongKind audioKinds[] = { SongKind::wav, SongKind::aiff, SongKind::aiff, SongKind::flac, SongKind::ogg, SongKind::mp3 };
// libopusfile.
constexpr SongKind opusKinds[] = { SongKind::ogg, SongKind::ogg };
// FFmpeg: MP4, FLAC in Ogg and the rarer WAV and AIFF codings.
constexpr SongKind mp4Kinds[] = { SongKind::mp4, SongKind::ogg, SongKind::wav, SongKind::aiff };

// The ending that entry i of kinds names its input with.
template <std::size_t size>
const char* ending(const SongKind (&kinds)[size], std::size_t i)
{
    int earlier = 0;
    for (std::size_t j = 0; j < i; ++j)
        earlier += kinds[j] == kinds[i] ? 1 : 0;
    const auto& endings = songFormat(kinds[i])->endings;
    const char* named = earlier < (int) std::size(endings) ? endings[earlier] : nullptr;
    return named != nullptr ? named : endings[0];
}

// The entry of kinds that is the kind's n-th (from 0).
template <std::size_t size>
constexpr int entryOf(const SongKind (&kinds)[size], SongKind kind, int n = 0)
{
    for (std::size_t i = 0; i < size; ++i)
        if (kinds[i] == kind && n-- == 0)
            return (int) i;
    return -1;
}
} // namespace fuzzendings
