/*
 * Turns the shuffle, repeat and filter settings into numbered places, each naming a playlist row.
 * While none is set, identity is true, place equals row and nothing is stored. Otherwise sequence
 * holds the rows made so far, lapLeft the rows a shuffled round has still to draw, and following()
 * picks the next row from both. With repeat off, reviseFrom makes the order to its end; with
 * repeat on, rowAt makes places as they are asked for. The setters rebuild nothing: startAt or
 * reviseFrom must follow them to renew the places ahead and the count.
 */
#include "library/PlayOrder.h"

#include <algorithm>

PlayOrder::PlayOrder(std::function<int()> rows) : rowCount(std::move(rows)) {}

int PlayOrder::poolSize() const
{
    return pool != nullptr ? (int) pool->size() : rowCount();
}

int PlayOrder::poolRow(int index) const
{
    return pool != nullptr ? (*pool)[(size_t) index] : index;
}

int PlayOrder::poolIndexAfter(int row) const
{
    if (pool == nullptr)
        return juce::jmax(0, row + 1);
    // The pool must be ascending, but row need not be in it: with rows 2, 5 and 9, both row 5 and
    // row 6 give index 2, which is row 9.
    return (int) (std::upper_bound(pool->begin(), pool->end(), row) - pool->begin());
}

void PlayOrder::publishCount()
{
    const bool repeats = repeat != RepeatMode::off && ! sequence.empty()
                      && (repeat == RepeatMode::one || poolSize() > 0);
    places.store(repeats ? endless : (int) sequence.size(), std::memory_order_release);
    // Stored after places, so that when reviseFrom leaves place-for-row order, a thread in count()
    // that sees false here also sees the new number.
    identity.store(false, std::memory_order_release);
}

// A new round of the shuffle: the pool in random order, drawn from the back, and not
// beginning with the song just heard when there is another.
void PlayOrder::refillLap(int avoid)
{
    lapLeft.clear();
    for (int i = 0, n = poolSize(); i < n; ++i)
        lapLeft.push_back(poolRow(i));
    std::shuffle(lapLeft.begin(), lapLeft.end(), random);
    if (lapLeft.size() > 1 && lapLeft.back() == avoid)
        std::swap(lapLeft.back(), lapLeft.front());
}

int PlayOrder::following(bool repeatOne)
{
    const int last = sequence.empty() ? -1 : sequence.back();
    // A removed song leaves -1 as the last row; it cannot be repeated, so the choice below is made
    // as if no song came before.
    if (repeatOne && last >= 0)
        return last;
    if (shuffle)
    {
        if (lapLeft.empty())
        {
            if (repeat == RepeatMode::off)
                return -1;
            refillLap(last);
        }
        if (lapLeft.empty())
            return -1;
        const int row = lapLeft.back();
        lapLeft.pop_back();
        return row;
    }
    const int n = poolSize();
    const int index = last < 0 ? 0 : poolIndexAfter(last);
    if (index < n)
        return poolRow(index);
    return repeat == RepeatMode::all && n > 0 ? poolRow(0) : -1;
}

// Makes places up to `place` where the order repeats (an endless count is made as it is
// asked for).
void PlayOrder::extendTo(int place)
{
    // With repeat off there is nothing to add, as reviseFrom has already made the order to its
    // end.
    while ((int) sequence.size() <= place && repeat != RepeatMode::off)
    {
        const int row = following(repeat == RepeatMode::one);
        if (row < 0)
            break;
        sequence.push_back(row);
    }
}

int PlayOrder::startAt(int row)
{
    sequence.clear();
    lapLeft.clear();
    if (rulesArePlaylistOrder())
    {
        identity.store(true, std::memory_order_release);
        return begunAt = row;
    }
    identity.store(false, std::memory_order_release);
    int place = 0;
    if (shuffle)
    {
        sequence.push_back(row);
        refillLap(-1);
        lapLeft.erase(std::remove(lapLeft.begin(), lapLeft.end(), row), lapLeft.end());
    }
    else
    {
        // Every row of the pool before it, so that Previous goes back as the list reads.
        for (int i = 0, n = poolSize(); i < n && poolRow(i) < row; ++i)
            sequence.push_back(poolRow(i));
        // The place is the number of pool rows before the song: in a pool of 2, 5 and 9, row 5
        // gets place 1, and row 6, which the pool lacks, place 2.
        place = (int) sequence.size();
        sequence.push_back(row);
    }
    begunAt = place;
    reviseFrom(place + 1);
    return place;
}

void PlayOrder::reviseFrom(int first)
{
    first = juce::jmax(0, first);
    if (identity.load())
    {
        if (rulesArePlaylistOrder())
            return;
        // The places played so far were rows; they stay what they were.
        sequence.clear();
        for (int row = 0; row < first && row < rowCount(); ++row)
            sequence.push_back(row);
    }
    // Places before first that nobody has asked for yet are made now, since the resize below can
    // keep no more than exists.
    extendTo(first - 1);
    sequence.resize(juce::jmin(sequence.size(), (size_t) first));
    lapLeft.clear();
    if (shuffle)
    {
        // The round goes on without the songs it has already played since it began.
        refillLap(-1);
        // Back to where this playback began: the places before it were never heard.
        std::vector<bool> heard((size_t) juce::jmax(rowCount(), 1), false);
        for (int place = (int) sequence.size() - 1; place >= juce::jmax(0, begunAt); --place)
        {
            // A row met twice belongs to an earlier round, so the walk back ends there, as it does
            // at a removed song's -1.
            const int row = sequence[(size_t) place];
            if (row < 0 || (size_t) row >= heard.size() || heard[(size_t) row])
                break;
            heard[(size_t) row] = true;
        }
        // Pool rows index heard directly, so they must be below rowCount().
        lapLeft.erase(std::remove_if(lapLeft.begin(), lapLeft.end(), [&heard](int row) { return heard[(size_t) row]; }),
                      lapLeft.end());
    }
    if (repeat == RepeatMode::off)
        for (int row = following(false); row >= 0; row = following(false))
            sequence.push_back(row);
    publishCount();
}

void PlayOrder::skipAfter(int place)
{
    if (identity.load())
        reviseFrom(place + 1);
    extendTo(place);
    sequence.resize(juce::jmin(sequence.size(), (size_t) place + 1));
    // With false, following passes over repeat one and gives the next song, which extendTo then
    // repeats. If there is none, the count drops from endless to the places made, and playback
    // stops.
    const int row = following(false);
    if (row >= 0)
        sequence.push_back(row);
    else
        places.store((int) sequence.size(), std::memory_order_release);
}

int PlayOrder::rowAt(int place)
{
    if (identity.load())
        return juce::isPositiveAndBelow(place, rowCount()) ? place : -1;
    // Checked before extendTo, which under repeat one would go on adding places after skipAfter
    // has ended the order.
    if (place < 0 || place >= count())
        return -1;
    extendTo(place);
    return place < (int) sequence.size() ? sequence[(size_t) place] : -1;
}

bool PlayOrder::keepsRowAt(int place)
{
    if (identity.load())
        return rulesArePlaylistOrder();
    const int row = rowAt(place);
    if (row < 0)
        return false;
    if (repeat == RepeatMode::one)
        return row == rowAt(place - 1);
    if (pool != nullptr && ! std::binary_search(pool->begin(), pool->end(), row))
        return false;
    if (shuffle)
        return true;
    // In list order the song after a place is the pool's next row.
    const int before = rowAt(place - 1);
    if (before < 0)
        return false;
    const int n = poolSize();
    const int index = poolIndexAfter(before);
    // In a pool of 2, 5 and 9, a place after row 5 must hold 9; after 9 it must hold 2 under
    // repeat all, and with repeat off no row fits.
    return row == (index < n ? poolRow(index) : (repeat == RepeatMode::all && n > 0 ? poolRow(0) : -1));
}

void PlayOrder::rowsRemoved(const juce::SparseSet<int>& rows)
{
    if (identity.load())
        return;
    const auto moved = [&rows](int row) {
        if (row < 0 || rows.contains(row))
            return -1;
        // Each removed row below this one moves it up by one: with rows 1, 2 and 5 removed, row 4
        // becomes 2 and row 6 becomes 3.
        int before = 0;
        for (int k = 0; k < rows.getNumRanges() && rows.getRange(k).getEnd() <= row; ++k)
            before += rows.getRange(k).getLength();
        return row - before;
    };
    for (auto& row : sequence)
        row = moved(row);
    for (auto& row : lapLeft)
        row = moved(row);
    // sequence keeps its -1 entries so that later places keep their numbers, but a round must not
    // draw one.
    lapLeft.erase(std::remove(lapLeft.begin(), lapLeft.end(), -1), lapLeft.end());
}
