#include "support/EngineTestSupport.h"
#include "support/Fixtures.h"
#include "engine/ReadAhead.h"

#include <gtest/gtest.h>

#include <vector>

// The read-ahead thread sleeps between refills: it fills a ring to the top, and wakes again
// only when reads take the ring below half, a seek is asked for, or a stream is added.
namespace
{
struct ReadCase
{
    const char* name;
    int framesPerRead;  // a quarter of the ring or one device block
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadAheadRefillTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAheadRefillTest, RefillsWhenReadsTakeTheRingBelowHalfAndDecodesASeek)
{
    const juce::int64 length = 44100 * 20;
    SongStream stream(std::make_unique<vmtest::SyntheticReader>(44100.0, length, 0), 1.0);
    const int capacity = stream.getCapacity();
    ReadAhead readAhead;
    readAhead.add(stream);
    ASSERT_TRUE(vmtest::pumpUntil([&] { return stream.getBufferedFrames() == capacity; }));

    const int perRead = GetParam().framesPerRead > 0 ? GetParam().framesPerRead : capacity / 4;
    std::vector<float> left((size_t) perRead), right((size_t) perRead);
    // Twice round: the thread sleeps after the first refill and must be woken again.
    for (int round = 0; round < 2; ++round)
    {
        while (stream.getBufferedFrames() >= capacity / 2)
            ASSERT_EQ(stream.read(left.data(), right.data(), perRead), perRead);
        EXPECT_TRUE(vmtest::pumpUntil([&] { return stream.getBufferedFrames() == capacity; })) << "round " << round;
    }

    // A seek on a full ring, with nothing read meanwhile: only the seek's own wake can have it
    // decoded, and its first device block fits at once.
    stream.seek(length / 2);
    readAhead.raise();
    EXPECT_TRUE(vmtest::pumpUntil([&] { return ! stream.isSeeking() && stream.holds(512); }));
    EXPECT_EQ(stream.takeLandedSeek(), length / 2);

    // Landing drops the frames before the seek at a stroke: the reads after it still wake the
    // thread, through two rings' worth.
    for (juce::int64 read = 0; read < 2 * capacity;)
    {
        ASSERT_TRUE(vmtest::pumpUntil([&] { return stream.getBufferedFrames() > 0; })) << "after " << read;
        read += stream.read(left.data(), right.data(), perRead);
    }
    readAhead.remove(stream);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadAheadRefillTest,
                         ::testing::Values(ReadCase { "QuarterRing", 0 }, ReadCase { "DeviceBlocks", 512 }),
                         [](const auto& info) { return std::string(info.param.name); });
}
