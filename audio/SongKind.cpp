#include "audio/SongKind.h"

#include <cstring>

namespace
{
// Every format can carry a picture: an ID3v2 tag (MP3, and the ID3 chunk of a WAV or AIFF),
// a FLAC PICTURE block, an Ogg METADATA_BLOCK_PICTURE comment, an MP4 covr atom.
// cmake/Install.cmake copies this table's MIME types into the desktop entry: each is a plain
// string literal, and no other quoted string in this file outside an #include begins as they do.
constexpr SongFormat songFormats[] = {
    { SongKind::wav, { ".wav" }, decoder::FF_WAV, true, { "audio/x-wav", "audio/wav", "audio/vnd.wave" } },
    { SongKind::aiff, { ".aif", ".aiff" }, decoder::FF_AIFF, true, { "audio/x-aiff" } },
    { SongKind::flac, { ".flac" }, decoder::FF_FLAC, true, { "audio/flac", "audio/x-flac" } },
    // Vorbis, Opus or FLAC: an Ogg stream is read by the codec its first page names (Speex is
    // not among them).
    { SongKind::ogg, { ".ogg", ".oga", ".opus" }, decoder::FF_OGG, true,
      { "audio/ogg", "audio/x-ogg", "audio/x-vorbis+ogg", "audio/vorbis", "audio/x-vorbis", "audio/x-flac+ogg",
        "audio/x-oggflac", "audio/x-opus+ogg" } },
    // A file named .mp3 is left to the decoder to recognise; every other ending names the
    // data it must hold.
    { SongKind::mp3, { ".mp3" }, decoder::FF_AUTODETECT, true,
      { "audio/mpeg", "audio/mp3", "audio/x-mp3", "audio/x-mpeg", "audio/x-mpg" } },
    // AAC or ALAC; an .mp4 only when its one stream is audio (a cover beside it is allowed).
    { SongKind::mp4, { ".m4a", ".m4b", ".mp4" }, decoder::FF_MP4, true,
      { "audio/m4a", "audio/mp4", "audio/x-m4a", "audio/x-m4b" } },
};
static_assert(namesEachSongKindOnce(songFormats));

// Only ASCII letters fold: no other character may stand in for one of an ending's letters.
juce::juce_wchar asciiLower(juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool endsWithIgnoringAsciiCase(const juce::String& path, const char* ending)
{
    const int length = (int) std::strlen(ending);
    if (path.length() < length)
        return false;
    auto p = path.getCharPointer() + (path.length() - length);
    for (int i = 0; i < length; ++i, ++p)
        if (asciiLower(*p) != (juce::juce_wchar) ending[i])
            return false;
    return true;
}
} // namespace

const SongFormat* songFormatOfPath(const juce::String& path)
{
    for (const auto& format : songFormats)
        for (const char* ending : format.endings)
            if (ending != nullptr && endsWithIgnoringAsciiCase(path, ending))
                return &format;
    return nullptr;
}

const SongFormat* songFormat(SongKind kind) { return entryForSongKind(songFormats, kind); }

juce::StringArray songMimeTypes()
{
    juce::StringArray types;
    for (const auto& format : songFormats)
        for (const char* type : format.mimeTypes)
            if (type != nullptr)
                types.add(type);
    return types;
}

SongKind songKindOfPath(const juce::String& path)
{
    const auto* format = songFormatOfPath(path);
    return format != nullptr ? format->kind : SongKind::none;
}
