#include "audio/SongKind.h"

#include <cstring>

namespace
{
const struct
{
    const char* ending;
    SongKind kind;
} songEndings[] = {
    { ".wav", SongKind::wav },   { ".aif", SongKind::aiff }, { ".aiff", SongKind::aiff },
    { ".flac", SongKind::flac }, { ".ogg", SongKind::ogg },  { ".mp3", SongKind::mp3 },
};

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

SongKind songKindOfPath(const juce::String& path)
{
    for (const auto& entry : songEndings)
        if (endsWithIgnoringAsciiCase(path, entry.ending))
            return entry.kind;
    return SongKind::none;
}
