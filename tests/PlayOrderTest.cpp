#include "library/PlayOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// The play order alone: places to rows under each rule, and what a change keeps.
namespace
{
struct Rows
{
    int count = 10;
    PlayOrder order { [this] { return count; } };

    std::vector<int> places(int from, int n)
    {
        std::vector<int> rows;
        for (int place = from; place < from + n; ++place)
            rows.push_back(order.rowAt(place));
        return rows;
    }
};

bool isPermutationOf(std::vector<int> rows, std::vector<int> of)
{
    std::sort(rows.begin(), rows.end());
    std::sort(of.begin(), of.end());
    return rows == of;
}

std::vector<int> upTo(int n)
{
    std::vector<int> rows((size_t) n);
    for (int i = 0; i < n; ++i)
        rows[(size_t) i] = i;
    return rows;
}
}

TEST(PlayOrder, WithNoRuleAPlaceIsItsRowAndSongsAppendedAreReached)
{
    Rows r;
    EXPECT_EQ(r.order.startAt(4), 4);
    EXPECT_TRUE(r.order.isPlaylistOrder());
    EXPECT_EQ(r.order.count(), 10);
    r.count = 12;
    EXPECT_EQ(r.order.count(), 12);
    EXPECT_EQ(r.order.rowAt(11), 11);
    EXPECT_EQ(r.order.rowAt(12), -1);
}

// Rules the order is made by, and the rows of its places from a start.
struct OrderCase
{
    const char* name;
    std::vector<int> pool;  // empty: every row; { -1 }: none
    RepeatMode repeat;
    int startRow, expectedPlace;
    std::vector<int> expectedRows;  // from place 0
    int expectedCount;              // -1: endless
};

class PlayOrderInListOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PlayOrderInListOrder, GoesThroughTheRowsAsTheListReads)
{
    const auto& c = GetParam();
    Rows r;
    static const std::vector<int> none;
    r.order.setPool(c.pool.empty() ? nullptr : c.pool == std::vector<int> { -1 } ? &none : &c.pool);
    r.order.setRepeat(c.repeat);
    EXPECT_EQ(r.order.startAt(c.startRow), c.expectedPlace);
    EXPECT_EQ(r.places(0, (int) c.expectedRows.size()), c.expectedRows);
    if (c.expectedCount >= 0)
        EXPECT_EQ(r.order.count(), c.expectedCount);
    else
        EXPECT_GT(r.order.count(), 1000000);
}

INSTANTIATE_TEST_SUITE_P(Rules, PlayOrderInListOrder, ::testing::Values(
    OrderCase { "filtered", { 1, 3, 5 }, RepeatMode::off, 3, 1, { 1, 3, 5 }, 3 },
    OrderCase { "aHiddenSongPlayingKeepsItsPlace", { 1, 3, 5 }, RepeatMode::off, 4, 2, { 1, 3, 4, 5 }, 4 },
    OrderCase { "repeatAllStartsTheListAgain", { 2, 7 }, RepeatMode::all, 7, 1, { 2, 7, 2, 7, 2 }, -1 },
    OrderCase { "repeatOnePlaysTheSongAgain", {}, RepeatMode::one, 8, 8, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8 }, -1 },
    OrderCase { "nothingShownRepeatsOnlyTheSongChosen", { -1 }, RepeatMode::all, 6, 0, { 6, -1 }, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayOrder, ShuffleBeginsWithTheSongChosenAndPlaysEveryOtherOnceARound)
{
    for (const auto repeat : { RepeatMode::off, RepeatMode::all })
    {
        Rows r;
        r.order.setShuffle(true);
        r.order.setRepeat(repeat);
        ASSERT_EQ(r.order.startAt(6), 0);
        const auto first = r.places(0, 10);
        EXPECT_EQ(first[0], 6);
        EXPECT_TRUE(isPermutationOf(first, upTo(10)));
        if (repeat == RepeatMode::off)
        {
            EXPECT_EQ(r.order.count(), 10);
            EXPECT_EQ(r.order.rowAt(10), -1);
            continue;
        }
        // Each further round holds every song once and does not begin with the song before it.
        for (int round = 1; round < 4; ++round)
        {
            const auto rows = r.places(10 * round, 10);
            EXPECT_TRUE(isPermutationOf(rows, upTo(10))) << "round " << round;
            EXPECT_NE(rows[0], r.order.rowAt(10 * round - 1));
        }
    }
}

TEST(PlayOrder, ShuffleOverTheRowsShownOnly)
{
    Rows r;
    const std::vector<int> shown { 0, 4, 5, 9 };
    r.order.setPool(&shown);
    r.order.setShuffle(true);
    r.order.startAt(5);
    EXPECT_EQ(r.order.count(), 4);
    EXPECT_TRUE(isPermutationOf(r.places(0, 4), shown));
}

// A change of rules keeps the places already played (Previous goes back through them) and
// remakes the rest; shuffle turned on mid-list keeps what the round has played out of it.
TEST(PlayOrder, ARevisionKeepsThePlacesBeforeItAndTheRoundSoFar)
{
    Rows r;
    r.order.startAt(0);
    r.order.setShuffle(true);
    r.order.reviseFrom(3);
    EXPECT_EQ(r.places(0, 3), std::vector<int>({ 0, 1, 2 }));
    EXPECT_EQ(r.order.count(), 10);
    const auto rest = r.places(3, 7);
    EXPECT_TRUE(isPermutationOf(rest, { 3, 4, 5, 6, 7, 8, 9 }));

    // And off again: in list order after the song at the place before.
    r.order.setShuffle(false);
    r.order.reviseFrom(5);
    const int at4 = r.order.rowAt(4);
    std::vector<int> expected;
    for (int row = at4 + 1; row < 10; ++row)
        expected.push_back(row);
    EXPECT_EQ(r.places(5, (int) expected.size()), expected);
    EXPECT_EQ(r.order.count(), 5 + (int) expected.size());
}

TEST(PlayOrder, NextUnderRepeatOneMovesOnAndRepeatsTheNewSong)
{
    Rows r;
    r.order.setRepeat(RepeatMode::one);
    ASSERT_EQ(r.order.startAt(3), 3);
    EXPECT_EQ(r.places(3, 3), std::vector<int>({ 3, 3, 3 }));
    r.order.skipAfter(4);
    EXPECT_EQ(r.places(3, 4), std::vector<int>({ 3, 3, 4, 4 }));
}

// Whether the song opened ahead (the place after the one playing) survives a change.
TEST(PlayOrder, KeepsTheRowAtAPlaceOnlyWhereTheNewRulesWouldGiveItToo)
{
    Rows r;
    r.order.setPool(nullptr);
    r.order.startAt(2);  // list order: places are rows
    EXPECT_TRUE(r.order.keepsRowAt(3));

    const std::vector<int> showsNext { 2, 3, 8 };
    const std::vector<int> hidesNext { 2, 8 };
    r.order.setPool(&showsNext);
    EXPECT_FALSE(r.order.keepsRowAt(3)) << "the places are rows no more";
    r.order.reviseFrom(3);  // as the engine would once it has let go of place 3
    EXPECT_EQ(r.places(0, 5), std::vector<int>({ 0, 1, 2, 3, 8 }));
    EXPECT_TRUE(r.order.keepsRowAt(3));
    r.order.setPool(&hidesNext);
    EXPECT_FALSE(r.order.keepsRowAt(3));
    r.order.setRepeat(RepeatMode::one);
    r.order.setPool(&showsNext);
    EXPECT_FALSE(r.order.keepsRowAt(3)) << "repeat one wants the song playing again";
}

TEST(PlayOrder, RemovedRowsLeaveTheirPlacesEmptyAndTheOthersFollowTheirSongs)
{
    Rows r;
    r.order.setShuffle(true);
    r.order.startAt(5);
    const auto before = r.places(0, 10);
    juce::SparseSet<int> removed;
    removed.addRange({ 2, 4 });  // rows 2 and 3
    r.count = 8;
    r.order.rowsRemoved(removed);
    for (int place = 0; place < 10; ++place)
    {
        const int was = before[(size_t) place];
        const int expected = was == 2 || was == 3 ? -1 : was > 3 ? was - 2 : was;
        EXPECT_EQ(r.order.rowAt(place), expected) << "place " << place;
    }
}
