#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Songs in the kinds the player hands to libopusfile and FFmpeg, made by those projects' own
// encoders (opusenc, ffmpeg) from a WAV the test wrote: what real files of those kinds hold.
namespace vmtest
{
enum class Encoding
{
    opus,       // opusenc
    aac,        // ffmpeg's AAC in MP4, its edit list in the track's own time scale
    aacMovieInMilliseconds,  // the same, its edit list in ffmpeg's default movie time scale (1/1000 s)
    aacWithoutEditList,      // the same without an edit list: the encoder's delay and padding play
    aacItunesTrim,  // without an edit list; the delay and length in an iTunSMPB tag, as iTunes keeps them
    alac,       // ffmpeg's ALAC in MP4
    oggFlac,    // ffmpeg's FLAC in Ogg
    wavAlaw, wavMulaw, wavFloat64, wavImaAdpcm,
    aiffAlaw, aiffMulaw, aiffFloat64, aiffImaAdpcm
};

struct EncodedTags
{
    juce::String title, artist, album, track;
    juce::File cover;  // a JPEG or PNG, or none
};

// Encodes the WAV source (48 kHz, as Opus plays and as an MP4's edit list is kept exact here)
// into target (its ending as given); false with a test failure when the encoder fails.
bool encodeSong(const juce::File& source, const juce::File& target, Encoding encoding, const EncodedTags& tags = {});

// Stereo interleaved floats of a whole song as ffmpeg decodes it (f32le): the reference the
// player's decode must equal where the coding is lossless or plain PCM.
std::vector<float> decodeWithFfmpeg(const juce::File& song);
}
