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

// The page checksum against the polynomial's definition, a bit at a time: every length around
// the eight-byte steps, and a checksum continued from one piece to the next.
TEST(VorbisSetup, OggCrcIsThePolynomialsAtEveryLengthAndWhenContinued)
{
    const auto bitwise = [](const uint8_t* data, size_t size, uint32_t crc) {
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (uint32_t) data[i] << 24;
            for (int b = 0; b < 8; ++b)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        return crc;
    };
    const uint8_t check[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ(decoder::oggCrc(check, sizeof(check), 0), 0x89A1897Fu);

    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) (i * 167 + 13);
    for (size_t size = 0; size <= 40; ++size)
        EXPECT_EQ(decoder::oggCrc(bytes.data(), size, 0), bitwise(bytes.data(), size, 0)) << size;
    for (size_t split : { 1, 7, 8, 13, 299 })
        EXPECT_EQ(decoder::oggCrc(bytes.data() + split, bytes.size() - split, decoder::oggCrc(bytes.data(), split, 0)),
                  bitwise(bytes.data(), bytes.size(), 0)) << split;
}
}
