/*
 * Checks how a path's ending leads to a SongKind and its SongFormat, and how tables keyed by kind
 * are proved complete. The paths name files that the tests never create, so the path's text has to
 * be enough. The table checks are static_asserts: a break there stops the build instead of failing
 * a test.
 */
#include "audio/SongKind.h"

#include <gtest/gtest.h>

namespace
{
// The last ending decides, so "x.ogg.wav" is a WAV, and a name that is nothing but an ending
// (".mp3") still counts. The dot is required, and anything after the ending, even a space or a
// slash, gives none.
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
        { "/music/a.aifc", SongKind::none },       { "/music/a.mp4", SongKind::mp4 },
        { "/music/a.M4A", SongKind::mp4 },         { "/music/book.m4b", SongKind::mp4 },
        { "/music/a.opus", SongKind::ogg },        { "/music/a.OGA", SongKind::ogg },
        { "/music/a.m4", SongKind::none },         { "/music/a.opu", SongKind::none },
        { "/music/a.mp3 ", SongKind::none },       { "/music/amp3", SongKind::none },
        { "/music/a.mp3.txt", SongKind::none },    { "/music/a.wav/", SongKind::none },
        { "", SongKind::none },                    { "mp3", SongKind::none },
        // Letters that other case foldings take for ASCII ones (a dotless i, a dotted
        // capital I) are not.
        { "/music/a.a\xC4\xB1" "ff", SongKind::none }, { "/music/a.A\xC4\xB0" "FF", SongKind::none },
        { "/music/\xC3\xA9t\xC3\xA9.MP3", SongKind::mp3 },
    };
    // The paths hold UTF-8 bytes, so they are decoded explicitly; the accented and Turkish letters
    // would not survive being taken as ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(songKindOfPath(juce::String::fromUTF8(c.path)), c.kind) << c.path;
}

TEST(SongKindTest, EachKindHasOneFormatThatEachOfItsEndingsFinds)
{
    EXPECT_EQ(songFormat(SongKind::none), nullptr);
    // Walks the enum's values from the one after none up to songKindCount, so a kind added between
    // them is tested here without an edit.
    for (int k = (int) SongKind::none + 1; k < songKindCount; ++k)
    {
        const auto kind = (SongKind) k;
        const SongFormat* format = songFormat(kind);
        ASSERT_NE(format, nullptr) << k;
        EXPECT_EQ(format->kind, kind);
        ASSERT_NE(format->endings[0], nullptr) << k;
        for (const char* ending : format->endings)
        {
            // Unused places in the endings array are null and are skipped; the first place must be
            // filled.
            if (ending == nullptr)
                continue;
            const juce::String lower(ending);
            for (const auto& path : { "/music/a" + lower, "/music/a" + lower.toUpperCase() })
            {
                // Compares addresses: both cases of an ending must lead to the very same format
                // object, not to an equal copy.
                EXPECT_EQ(songFormatOfPath(path), format) << path;
                EXPECT_EQ(songKindOfPath(path), kind) << path;
            }
        }
    }
    EXPECT_EQ(songFormatOfPath("/music/a.aac"), nullptr);
}

// The check that every table by kind makes of itself at compile time.
struct KindEntry
{
    // The least a table entry needs for these checks: a member called kind.
    SongKind kind;
};
constexpr KindEntry everyKind[] = { { SongKind::mp3 }, { SongKind::wav }, { SongKind::ogg }, { SongKind::aiff },
                                    { SongKind::flac }, { SongKind::mp4 } };
constexpr KindEntry oneLeftOut[] = { { SongKind::mp3 }, { SongKind::wav }, { SongKind::ogg }, { SongKind::aiff },
                                     { SongKind::mp4 } };
// Every kind is present here, so a check that only looked for missing kinds would accept it; the
// second wav must be what fails.
constexpr KindEntry oneTwice[] = { { SongKind::mp3 }, { SongKind::wav }, { SongKind::ogg }, { SongKind::aiff },
                                   { SongKind::flac }, { SongKind::mp4 }, { SongKind::wav } };
constexpr KindEntry withNone[] = { { SongKind::none }, { SongKind::mp3 }, { SongKind::wav }, { SongKind::ogg },
                                   { SongKind::aiff }, { SongKind::flac }, { SongKind::mp4 } };
// The six kinds are complete, so only the extra value, just past the last kind, can make the check
// fail.
constexpr KindEntry pastTheLast[] = { { SongKind::mp3 }, { SongKind::wav }, { SongKind::ogg }, { SongKind::aiff },
                                      { SongKind::flac }, { SongKind::mp4 }, { (SongKind) songKindCount } };
static_assert(namesEachSongKindOnce(everyKind));
static_assert(! namesEachSongKindOnce(oneLeftOut));
static_assert(! namesEachSongKindOnce(oneTwice));
static_assert(! namesEachSongKindOnce(withNone));
static_assert(! namesEachSongKindOnce(pastTheLast));
// Found by its kind, not by using the kind as an index: ogg is the third entry, and a kind without
// an entry gives null.
static_assert(entryForSongKind(oneLeftOut, SongKind::ogg) == &oneLeftOut[2]);
static_assert(entryForSongKind(oneLeftOut, SongKind::flac) == nullptr);
} // namespace
