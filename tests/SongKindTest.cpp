#include "audio/SongKind.h"

#include <gtest/gtest.h>

namespace
{
TEST(SongKindTest, TheEndingInAnyAsciiCaseNamesTheKind)
{
    const struct { const char* path; SongKind kind; } cases[] = {
        { "/music/a.wav", SongKind::wav },         { "/music/UP.WAV", SongKind::wav },
        { "/music/a.Wav", SongKind::wav },         { "/music/a.aif", SongKind::aiff },
        { "/music/a.AIF", SongKind::aiff },        { "/music/a.aiff", SongKind::aiff },
        { "/music/a.AiFF", SongKind::aiff },       { "/music/a.flac", SongKind::flac },
        { "/music/a.FLAC", SongKind::flac },       { "/music/a.ogg", SongKind::ogg },
        { "/music/UP.OGG", SongKind::ogg },        { "/music/a.mp3", SongKind::mp3 },
        { "/music/S.MP3", SongKind::mp3 },         { "/music/Track.Mp3", SongKind::mp3 },
        { "C:\\Music\\x.ogg.wav", SongKind::wav }, { ".mp3", SongKind::mp3 },
        { "/music/a.aifc", SongKind::none },       { "/music/a.mp4", SongKind::none },
        { "/music/a.mp3 ", SongKind::none },       { "/music/amp3", SongKind::none },
        { "/music/a.mp3.txt", SongKind::none },    { "/music/a.wav/", SongKind::none },
        { "", SongKind::none },                    { "mp3", SongKind::none },
        // Letters that other case foldings take for ASCII ones (a dotless i, a dotted
        // capital I) are not.
        { "/music/a.a\xC4\xB1" "ff", SongKind::none }, { "/music/a.A\xC4\xB0" "FF", SongKind::none },
        { "/music/\xC3\xA9t\xC3\xA9.MP3", SongKind::mp3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(songKindOfPath(juce::String::fromUTF8(c.path)), c.kind) << c.path;
}
} // namespace
