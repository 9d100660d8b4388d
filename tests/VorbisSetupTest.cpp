#include "audio/VorbisSetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// A setup packet holding one codebook with the given codeword lengths (unordered, not sparse,
// no lookup), packed least significant bit first as Vorbis packs it.
std::vector<uint8_t> setupWithOneBook(int dimensions, const std::vector<int>& lengths)
{
    std::vector<uint8_t> packet { 5, 'v', 'o', 'r', 'b', 'i', 's' };
    int bit = 0;
    auto put = [&](uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++bit)
        {
            if (bit % 8 == 0)
                packet.push_back(0);
            packet.back() = (uint8_t) (packet.back() | (((value >> i) & 1) << (bit % 8)));
        }
    };
    put(0, 8);  // one codebook
    put(0x564342, 24);
    put((uint32_t) dimensions, 16);
    put((uint32_t) lengths.size(), 24);
    put(0, 1);  // unordered
    put(0, 1);  // not sparse
    for (int length : lengths)
        put((uint32_t) (length - 1), 5);
    put(0, 4);  // no lookup
    return packet;
}

struct BookCase
{
    const char* name;
    int dimensions;
    std::vector<int> lengths;
    bool sane;
};

void PrintTo(const BookCase& c, std::ostream* os) { *os << c.name; }

class VorbisSetupTest : public ::testing::TestWithParam<BookCase> {};

// libvorbis builds a decoder only from a whole prefix code; a book it cannot build leaves the
// books after it zeroed and the first block played divides by zero.
TEST_P(VorbisSetupTest, CodebooksLibvorbisCannotBuildAreRefused)
{
    const auto packet = setupWithOneBook(GetParam().dimensions, GetParam().lengths);
    EXPECT_EQ(decoder::vorbisCodebooksAreSane(packet.data(), packet.size()), GetParam().sane);
}

INSTANTIATE_TEST_SUITE_P(Books, VorbisSetupTest,
                         ::testing::Values(BookCase { "WholeCode", 1, { 1, 2, 3, 3 }, true },
                                           BookCase { "OneEntry", 1, { 4 }, true },
                                           BookCase { "TwoDimensions", 2, { 2, 2, 2, 2 }, true },
                                           BookCase { "CodeWithAHole", 1, { 1, 2, 3 }, false },
                                           BookCase { "MoreCodesThanFit", 1, { 1, 1, 2 }, false },
                                           BookCase { "NoDimensions", 0, { 1, 1 }, false }),
                         [](const auto& info) { return std::string(info.param.name); });

// What the walk cannot follow is left to libvorbis, which refuses it when it opens the stream.
TEST(VorbisSetup, PacketsTheWalkCannotFollowAreLeftToLibvorbis)
{
    auto packet = setupWithOneBook(1, { 1, 1 });
    packet[8] ^= 0xFF;  // the codebook's sync pattern
    EXPECT_TRUE(decoder::vorbisCodebooksAreSane(packet.data(), packet.size()));
    EXPECT_TRUE(decoder::vorbisCodebooksAreSane(packet.data(), 9));
}
}
