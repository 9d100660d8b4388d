#include "audio/VorbisSetup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <cstring>
#include <functional>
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

// Every packet of an Ogg Vorbis file, in order (one logical stream).
std::vector<std::vector<uint8_t>> packetsOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::memcpy(ogg_sync_buffer(&sync, (long) bytes.getSize()), bytes.getData(), bytes.getSize());
    ogg_sync_wrote(&sync, (long) bytes.getSize());
    std::vector<std::vector<uint8_t>> packets;
    ogg_stream_state stream {};
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
    {
        if (! started)
            ogg_stream_init(&stream, ogg_page_serialno(&page));
        started = true;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

struct EncoderCase
{
    const char* name;
    std::function<bool(const juce::File&)> write;
};

void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

class VorbisModesTest : public ::testing::TestWithParam<EncoderCase> {};

juce::File writtenWav(const juce::File& ogg, double rate, int channels)
{
    const auto wav = ogg.withFileExtension("wav");
    return vmtest::writeAudioFile(wav, vmtest::AudioKind::wav, rate, channels, (juce::int64) rate * 2) ? wav : juce::File();
}

bool oggenc(const juce::File& ogg, double rate, int channels, const juce::StringArray& options)
{
    const auto wav = writtenWav(ogg, rate, channels);
    juce::StringArray args { "oggenc", "-Q", "-o", ogg.getFullPathName() };
    args.addArray(options);
    args.add(wav.getFullPathName());
    return wav.exists() && vmtest::runCommand(args) == 0;
}

// The modes read by walking the setup header give every audio packet the block size
// libvorbis gives it, for the setups of several encoders and settings.
TEST_P(VorbisModesTest, BlockSizesAreLibvorbissForEveryPacket)
{
    vmtest::TempDir temp;
    const auto file = temp.file("song.ogg");
    ASSERT_TRUE(GetParam().write(file));
    const auto packets = packetsOf(file);
    ASSERT_GT(packets.size(), 10u);

    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    for (size_t i = 0; i < 3; ++i)
    {
        ogg_packet op {};
        op.packet = const_cast<uint8_t*>(packets[i].data());
        op.bytes = (long) packets[i].size();
        op.b_o_s = i == 0 ? 1 : 0;
        ASSERT_EQ(vorbis_synthesis_headerin(&info, &comment, &op), 0);
    }
    decoder::VorbisModes modes;
    ASSERT_TRUE(decoder::readVorbisModes(packets[2].data(), packets[2].size(), info.channels, modes))
        << "the walk follows what encoders write";
    int longBlocks = 0;
    for (size_t i = 3; i < packets.size(); ++i)
    {
        ogg_packet op {};
        op.packet = const_cast<uint8_t*>(packets[i].data());
        op.bytes = (long) packets[i].size();
        const long expected = vorbis_packet_blocksize(&info, &op);
        const int mode = decoder::vorbisPacketMode(modes, packets[i].data(), packets[i].size());
        const long ours = mode < 0 ? -1 : vorbis_info_blocksize(&info, modes.longBlock[(size_t) mode] ? 1 : 0);
        ASSERT_EQ(ours, expected < 0 ? -1 : expected) << "packet " << i;
        longBlocks += ours == vorbis_info_blocksize(&info, 1) ? 1 : 0;
    }
    EXPECT_GT(longBlocks, 0);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

INSTANTIATE_TEST_SUITE_P(Encoders, VorbisModesTest, ::testing::Values(
    EncoderCase { "JuceStereo44k", [](const juce::File& f) { return vmtest::writeAudioFile(f, vmtest::AudioKind::ogg, 44100.0, 2, 88200); } },
    EncoderCase { "JuceMono8k", [](const juce::File& f) { return vmtest::writeAudioFile(f, vmtest::AudioKind::ogg, 8000.0, 1, 16000); } },
    EncoderCase { "OggencLowest", [](const juce::File& f) { return oggenc(f, 22050.0, 1, { "-q", "-1" }); } },
    EncoderCase { "OggencHighest", [](const juce::File& f) { return oggenc(f, 48000.0, 2, { "-q", "10" }); } },
    EncoderCase { "OggencSixChannels", [](const juce::File& f) { return oggenc(f, 48000.0, 6, { "-q", "3" }); } },
    EncoderCase { "OggencManaged", [](const juce::File& f) { return oggenc(f, 44100.0, 2, { "--managed", "-b", "96" }); } }),
    [](const auto& info) { return std::string(info.param.name); });

// A setup whose end is not what libvorbis takes is refused: a mode naming a mapping that is
// not there, a missing framing bit, a window type that does not exist.
TEST(VorbisModes, SetupsLibvorbisRefusesAreRefused)
{
    vmtest::TempDir temp;
    const auto file = temp.file("song.ogg");
    ASSERT_TRUE(vmtest::writeAudioFile(file, vmtest::AudioKind::ogg, 44100.0, 2, 44100));
    const auto setup = packetsOf(file).at(2);
    decoder::VorbisModes modes;
    ASSERT_TRUE(decoder::readVorbisModes(setup.data(), setup.size(), 2, modes));
    ASSERT_GE(modes.count, 1);

    // The packet ends with the modes (41 bits each) and the framing bit; find where the
    // framing bit is: the highest set bit of the last byte that is not zero.
    size_t lastByte = setup.size() - 1;
    while (setup[lastByte] == 0)
        --lastByte;
    int bit = 7;
    while (((setup[lastByte] >> bit) & 1) == 0)
        --bit;
    const size_t framing = lastByte * 8 + (size_t) bit;
    const auto flip = [&](size_t at) {
        auto changed = setup;
        changed[at / 8] = (uint8_t) (changed[at / 8] ^ (1u << (at % 8)));
        return changed;
    };
    const size_t lastMode = framing - 41;
    for (const auto& [what, at] : { std::pair { "framing bit", framing },
                                    std::pair { "window type", lastMode + 1 },
                                    std::pair { "transform type", lastMode + 17 },
                                    std::pair { "mapping", lastMode + 40 } })
    {
        const auto broken = flip(at);
        decoder::VorbisModes ignored;
        EXPECT_FALSE(decoder::readVorbisModes(broken.data(), broken.size(), 2, ignored)) << what;
    }
    decoder::VorbisModes ignored;
    EXPECT_FALSE(decoder::readVorbisModes(setup.data(), setup.size() - 1, 2, ignored)) << "cut short";
    // One channel fewer than the coupling steps name.
    EXPECT_FALSE(decoder::readVorbisModes(setup.data(), setup.size(), 1, ignored));
}
}
