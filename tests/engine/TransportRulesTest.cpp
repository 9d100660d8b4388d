#include "engine/TransportRules.h"

#include <gtest/gtest.h>

namespace
{
TEST(TransportRules, PreviousGoesBackEarlyInASongAndRestartsItLater)
{
    struct Case { int current; double seconds; int expected; };
    const Case cases[] = {
        { 5, 0.0, 4 },   // just started: the song before
        { 5, 2.999, 4 },
        { 5, 3.0, 5 },   // from 3 s on: this song again
        { 5, 120.0, 5 },
        { 1, 1.0, 0 },
        { 0, 1.0, 0 },   // the first song has none before it: it restarts
        { 0, 10.0, 0 },
        { -1, 0.0, -1 }, // no song
        { 3, -0.5, 2 },  // a position before the start counts as early
    };
    for (const auto& c : cases)
        EXPECT_EQ(previousSongIndex(c.current, c.seconds), c.expected) << c.current << " at " << c.seconds << " s";
    static_assert(previousSongIndex(2, 0.5) == 1, "usable where a constant is needed");
}
}
