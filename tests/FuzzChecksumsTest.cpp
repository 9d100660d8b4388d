#include "fuzz/Checksums.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "cover/CoverPicture.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The fuzzers make the checksums of their input right so that changed bytes reach the
// parsers: a file with changed bytes is refused as it is and read once they are fixed.
namespace
{
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct ChecksumCase
{
    const char* name;
    std::function<Bytes(const vmtest::TempDir&)> makeChanged;  // a valid file with bytes changed
    std::function<void(Bytes&)> fix;
    std::function<std::string(const vmtest::TempDir&, const Bytes&)> read;  // what the player makes of it
    std::string whenFixed;
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

class FuzzChecksums : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(FuzzChecksums, ChangedBytesAreReadOnceTheChecksumsAreFixed)
{
    const auto& c = GetParam();
    vmtest::TempDir temp;
    auto bytes = c.makeChanged(temp);
    ASSERT_FALSE(bytes.empty());
    EXPECT_NE(c.read(temp, bytes), c.whenFixed) << "the checksums let the change through unfixed";
    c.fix(bytes);
    EXPECT_EQ(c.read(temp, bytes), c.whenFixed);
    auto again = bytes;
    c.fix(again);
    EXPECT_EQ(again, bytes) << "fixing right checksums changes nothing";
}

std::string oggTitle(const vmtest::TempDir& temp, const Bytes& bytes)
{
    const auto file = temp.file("01 - by name.ogg");
    file.replaceWithData(bytes.data(), bytes.size());
    return readTagForFile(file.getFullPathName()).getTitle();
}

Bytes oggWithChangedTitle(const vmtest::TempDir& temp)
{
    const auto file = temp.file("made.ogg");
    if (! vmtest::writeOggVorbis(file, { "TITLE=Checksum" }, 44100, 1, 44100))
        return {};
    auto text = vmtest::fileBytes(file);
    const auto at = text.find("Checksum");
    if (at == std::string::npos)
        return {};
    text[at + 2] = 'a';
    return bytesOf(text);
}

// A pixel's colour, or "none" when the picture does not decode.
std::string pngPixel(const vmtest::TempDir&, const Bytes& bytes)
{
    const auto image = decodeCoverPicture(bytes.data(), bytes.size(), CoverFormat::png);
    return image.isValid() ? image.getPixelAt(12, 3).toDisplayString(false).toStdString() : "none";
}

// Every chunk's checksum zeroed, as a mutation there would leave them.
Bytes pngWithZeroedChecksums(const vmtest::TempDir& temp)
{
    const auto file = temp.file("made.png");
    if (! vmtest::writeImage(file, vmtest::makeQuadrantImage(16)))
        return {};
    auto bytes = bytesOf(vmtest::fileBytes(file));
    for (size_t pos = 8; pos + 12 <= bytes.size();)
    {
        const size_t length = (size_t) bytes[pos] << 24 | (size_t) bytes[pos + 1] << 16 | (size_t) bytes[pos + 2] << 8
                              | bytes[pos + 3];
        for (size_t i = 0; i < 4; ++i)
            bytes[pos + 8 + length + i] = 0;
        pos += length + 12;
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Formats, FuzzChecksums, ::testing::Values(
    ChecksumCase { "OggPage", oggWithChangedTitle, fuzzinput::fixOggPageCrcs, oggTitle, "Chacksum" },
    ChecksumCase { "PngChunk", pngWithZeroedChecksums, fuzzinput::fixPngChunkCrcs, pngPixel,
                   juce::Colour(0xFF00FF00).toDisplayString(false).toStdString() }),
    [](const auto& info) { return std::string(info.param.name); });
}
