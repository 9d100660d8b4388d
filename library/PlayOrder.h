#pragma once

#include "library/PlayModes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <random>
#include <vector>

// The order the songs play in: the engine counts songs by their places in this order, and
// each place names a playlist row. With shuffle and repeat off and no filter, place and row
// are the same, and songs appended while one plays are reached as before.
//
// The places already played stay as they were when the rules change (Previous goes back
// through the songs actually heard); only the places after a given one are made again
// (reviseFrom). Message thread, except count().
class PlayOrder
{
public:
    // rowCount: the playlist's rows now (any thread: the loader may have added more).
    explicit PlayOrder(std::function<int()> rowCount);

    // The rows the order goes through, ascending; null: every row of the playlist. What it
    // points to must last until the next call. Taken up by the next startAt or reviseFrom.
    void setPool(const std::vector<int>* shownRows) { pool = shownRows; }
    void setShuffle(bool on) { shuffle = on; }
    void setRepeat(RepeatMode mode) { repeat = mode; }
    bool isShuffled() const { return shuffle; }
    RepeatMode getRepeat() const { return repeat; }

    // A new order in which row plays first (shuffled) or in its place (in order); the place
    // of row. A row the pool does not hold (a song the filter hides) still starts it.
    int startAt(int row);
    // Keeps the places before first and makes the rest again by the rules now set.
    void reviseFrom(int first);
    // Next under repeat one: the place after `place` moves on to another song.
    void skipAfter(int place);
    // The row at a place; -1 for none (past the end, or a song removed since).
    int rowAt(int place);
    // Places there are: after the last, playback stops. Any thread.
    int count() const { return identity.load(std::memory_order_acquire) ? rowCount() : places.load(std::memory_order_acquire); }
    // Whether the place holds the row reviseFrom(place) would give it now (a revision from
    // the place after would then change nothing the engine holds).
    bool keepsRowAt(int place);
    // The playlist's rows were removed: the order's rows follow their songs, and a removed
    // song's places hold -1.
    void rowsRemoved(const juce::SparseSet<int>& rows);

    // How many rows the order goes through.
    int poolSize() const;
    // Whether the order is place for row (shuffle off, every row, no repeat).
    bool isPlaylistOrder() const { return identity.load(); }

private:
    // Counted as endless while a repeat mode is on and something can repeat.
    static constexpr int endless = 1 << 30;

    int poolRow(int index) const;
    // The first pool index whose row is after row.
    int poolIndexAfter(int row) const;
    // The song after the last one made, by the rules; -1 when the order ends there.
    int following(bool repeatOne);
    void refillLap(int avoid);
    void extendTo(int place);
    void publishCount();
    bool rulesArePlaylistOrder() const { return ! shuffle && pool == nullptr && repeat == RepeatMode::off; }

    std::function<int()> rowCount;
    const std::vector<int>* pool = nullptr;
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;

    // The places made so far, when place is not row.
    std::vector<int> sequence;
    // Shuffled: the rows of the pool still to come in this round.
    std::vector<int> lapLeft;
    // Place is row: nothing is made, and songs appended are reached as they come.
    std::atomic<bool> identity { true };
    // The place the last start began at: the places before it were not heard.
    int begunAt = 0;
    std::atomic<int> places { 0 };
    std::mt19937 random { std::random_device {}() };
};
