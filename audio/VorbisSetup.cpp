/*
 * Walks the bit-packed Vorbis setup header for two ends: to refuse streams whose codebooks cannot
 * make a decoder, and to learn a stream's length without libvorbis unpacking every codebook.
 * BitReader hands out the fields and gives -1 past the end, which the walks turn into a refusal or
 * a verdict. oggVorbisSetupIsSane joins pages into header packets and judges their books.
 * oggVorbisLength takes the start offset from the first audio pages and subtracts it from the last
 * page's granule position, with block sizes from readVorbisModes or, where that gives up, from
 * libvorbis.
 */
#include "audio/VorbisSetup.h"
#include "audio/OggPage.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace decoder
{
namespace
{
// Vorbis packs its fields least significant bit first.
class BitReader
{
public:
    BitReader(const uint8_t* d, size_t n) : data(d), bits(n * 8) {}

    // The next count bits (at most 32), or -1 past the end.
    int64_t read(int count)
    {
        // A failed read leaves the position where it was. A count of 0 succeeds with the value 0,
        // which the one-channel and one-mode cases below depend on.
        if (count < 0 || count > 32 || position + (size_t) count > bits)
            return -1;
        // The bytes holding them, at most five, least significant first.
        const size_t first = position >> 3, last = (position + (size_t) count + 7) >> 3;
        // At position 13 a 32-bit read spans bytes 1 to 5: 40 bits are gathered, then shifted down
        // by 13 & 7 = 5 and masked. That is why the window is 64 bits wide.
        uint64_t window = 0;
        for (size_t i = first; i < last; ++i)
            window |= (uint64_t) data[i] << (8 * (i - first));
        const auto value = (window >> (position & 7)) & ((uint64_t(1) << count) - 1);
        position += (size_t) count;
        return (int64_t) value;
    }

    bool skip(uint64_t count)
    {
        // Compared with what is left rather than added to the position, so a huge count cannot
        // wrap around; position never passes bits.
        if (count > bits - position)
            return false;
        position += (size_t) count;
        return true;
    }

private:
    const uint8_t* data;
    size_t bits;
    size_t position = 0;
};

// The number of bits v needs: 0 for 0, 3 for 7, 4 for 8.
int ilog(uint32_t v)
{
    int n = 0;
    while (v != 0) { ++n; v >>= 1; }
    return n;
}

// The largest r with r^dimensions <= entries.
uint64_t lookup1Values(int64_t entries, int64_t dimensions)
{
    // The floating-point root may land on either side of the true one: if the cube root of 125
    // comes out just under 5, floor gives 4 and the upward loop restores 5. Entries come from a
    // 24-bit field, so acc stays small enough for each product to fit in 64 bits.
    auto r = (uint64_t) std::floor(std::pow((double) entries, 1.0 / (double) dimensions));
    auto fits = [&](uint64_t base) {
        uint64_t acc = 1;
        for (int64_t i = 0; i < dimensions; ++i)
            if ((acc *= base) > (uint64_t) entries)
                return false;
        return true;
    };
    while (r > 0 && ! fits(r)) --r;
    while (fits(r + 1)) ++r;
    return r;
}

// Insane is a book read far enough to know it is bad; unreadable means the walk lost its place, so
// nothing after it can be found. vorbisCodebooksAreSane refuses only the first, readVorbisModes
// both.
enum class Book { sane, insane, unreadable };

// What the rest of a setup header refers to in a book, and whether libvorbis's unpacking
// (stricter than its decoder on two points) would take it.
struct BookShape
{
    int64_t entries = 0, dimensions = 0, lookup = 0;
    bool unpacks = true;
};

// On sane the reader stands at the first bit after this book, where the next one begins. The shape
// is filled along the way and is complete only on sane.
Book walkCodebook(BitReader& in, BookShape* shape = nullptr)
{
    BookShape ignored;
    auto& book = shape != nullptr ? *shape : ignored;
    if (in.read(24) != 0x564342)
        return Book::unreadable;
    const auto dimensions = in.read(16);
    const auto entries = in.read(24);
    if (dimensions < 0 || entries < 0)
        return Book::unreadable;
    if (dimensions == 0 || entries == 0)
        return Book::insane;
    book.entries = entries;
    book.dimensions = dimensions;
    // Only noted, not returned, so that the walk's verdict stays the decoder's and readVorbisModes
    // alone applies the stricter rule. One dimension with 2^23 entries gives 1 + 24 = 25 and is
    // marked.
    if (ilog((uint32_t) dimensions) + ilog((uint32_t) entries) > 24)
        book.unpacks = false;

    // The codeword lengths must make a whole prefix code (one used entry excepted), as
    // libvorbis demands when it builds the decoder.
    uint64_t kraftSum = 0;
    int64_t used = 0;
    // A codeword of n bits takes 2^(32 - n) of a code space of 2^32: lengths 1, 2 and 2 fill it
    // exactly. The length must be 1 to 32 for the shift to hold.
    auto use = [&](int64_t length) {
        kraftSum += uint64_t(1) << (32 - length);
        ++used;
    };
    const auto ordered = in.read(1);
    if (ordered == 0)
    {
        // A failed read here passes for "not sparse", but there is at least one entry, so the read
        // of its length then fails too.
        const auto sparse = in.read(1);
        for (int64_t i = 0; i < entries; ++i)
        {
            const auto isUsed = sparse == 1 ? in.read(1) : 1;
            if (isUsed < 0)
                return Book::unreadable;
            if (isUsed == 1)
            {
                const auto length = in.read(5);
                if (length < 0)
                    return Book::unreadable;
                use(length + 1);
            }
        }
    }
    else if (ordered == 1)
    {
        auto length = in.read(5);
        if (length < 0)
            return Book::unreadable;
        ++length;
        // Ordered books give, for each length in turn, how many entries have it, in just enough
        // bits for the entries left: 8 left take 4 bits. A count of 0 merely moves on to the next
        // length; the length limit matters only once entries use it.
        for (int64_t entry = 0; entry < entries; ++length)
        {
            const auto number = in.read(ilog((uint32_t) (entries - entry)));
            if (number < 0 || entry + number > entries || (number > 0 && length > 32))
                return Book::unreadable;
            // True when more than 2^length entries share a length: five of length 2 give 4 >> 1 =
            // 2 and are marked, four give 1 and pass.
            if (number > 0 && ((number - 1) >> (length - 1)) > 1)
                book.unpacks = false;
            for (int64_t i = 0; i < number; ++i)
                use(length);
            entry += number;
        }
    }
    else
        return Book::unreadable;

    // Too full is always wrong; too empty is wrong only with two or more used entries. Lengths 1
    // and 2 alone leave a quarter of the space unassigned, so such a book is insane.
    const uint64_t whole = uint64_t(1) << 32;
    if (kraftSum > whole || (used > 1 && kraftSum < whole))
        return Book::insane;

    const auto lookup = in.read(4);
    book.lookup = lookup;
    if (lookup == 1 || lookup == 2)
    {
        if (in.read(32) < 0 || in.read(32) < 0)
            return Book::unreadable;
        const auto valueBits = in.read(4);
        if (valueBits < 0 || in.read(1) < 0)
            return Book::unreadable;
        // Type 1 stores one list of values shared by the dimensions, type 2 a value for each entry
        // and dimension: 81 entries of 4 dimensions store 3 values or 324. They are skipped
        // unread, since only their size matters for finding the next book.
        const uint64_t values = lookup == 1 ? lookup1Values(entries, dimensions)
                                            : (uint64_t) entries * (uint64_t) dimensions;
        if (! in.skip(values * (uint64_t) (valueBits + 1)))
            return Book::unreadable;
    }
    else if (lookup != 0)
        return Book::unreadable;
    return Book::sane;
}
}

// False only when a book is proven insane. A packet that is no setup header, or that the walk
// cannot follow, gives true and is left for libvorbis to judge.
bool vorbisCodebooksAreSane(const uint8_t* setupPacket, size_t size)
{
    if (size < 7 || setupPacket[0] != 5 || std::memcmp(setupPacket + 1, "vorbis", 6) != 0)
        return true;
    BitReader in(setupPacket + 7, size - 7);
    const auto count = in.read(8);
    if (count < 0)
        return true;
    // The count is stored less one, hence the <=.
    for (int64_t i = 0; i <= count; ++i)
    {
        switch (walkCodebook(in))
        {
            case Book::insane: return false;
            case Book::unreadable: return true;
            case Book::sane: break;
        }
    }
    return true;
}

namespace
{
// A floor of type 1, as libvorbis unpacks it; false where it would refuse it.
bool walkFloor1(BitReader& in, size_t books)
{
    const auto partitions = in.read(5);
    if (partitions < 0)
        return false;
    // The field widths bound both arrays: 5 bits give at most 31 partitions, 4 bits a class of at
    // most 15. With no partitions mostClass stays -1 and no class is read.
    int64_t partitionClass[31] {}, mostClass = -1;
    for (int64_t i = 0; i < partitions; ++i)
    {
        partitionClass[i] = in.read(4);
        if (partitionClass[i] < 0)
            return false;
        mostClass = std::max(mostClass, partitionClass[i]);
    }
    int64_t classDimensions[16] {};
    for (int64_t c = 0; c <= mostClass; ++c)
    {
        classDimensions[c] = in.read(3) + 1;
        const auto subclasses = in.read(2);
        if (classDimensions[c] <= 0 || subclasses < 0)
            return false;
        if (subclasses > 0)
        {
            const auto master = in.read(8);
            if (master < 0 || (size_t) master >= books)
                return false;
        }
        for (int64_t k = 0; k < (1 << subclasses); ++k)
        {
            // Stored plus one, so 0 means no book and becomes -1, while a failed read becomes -2
            // and is refused.
            const auto book = in.read(8) - 1;
            if (book < -1 || book >= (int64_t) books)
                return false;
        }
    }
    in.read(2);  // the multiplier: any
    const auto rangeBits = in.read(4);
    if (rangeBits < 0)
        return false;
    // The two ends of the range are posts without being stored: with 7 range bits the list starts
    // as 0 and 128. They count towards the limit of 65.
    std::vector<int64_t> posts { 0, int64_t(1) << rangeBits };
    for (int64_t i = 0; i < partitions; ++i)
        for (int64_t d = 0; d < classDimensions[partitionClass[i]]; ++d)
        {
            if (posts.size() >= 65)
                return false;
            const auto x = in.read((int) rangeBits);
            if (x < 0 || x >= (int64_t(1) << rangeBits))
                return false;
            posts.push_back(x);
        }
    // No two posts may share a position, the implied ends included; sorting brings equal ones
    // together.
    std::sort(posts.begin(), posts.end());
    return std::adjacent_find(posts.begin(), posts.end()) == posts.end();
}

bool walkResidue(BitReader& in, const std::vector<BookShape>& books)
{
    const auto begin = in.read(24), end = in.read(24);
    in.read(24);  // the partition size
    // A failed read gives -1 + 1 = 0, which the check below refuses; the other counts stored less
    // one work the same way.
    const auto classifications = in.read(6) + 1;
    const auto classBook = in.read(8);
    if (begin < 0 || end < begin || classifications <= 0 || classBook < 0 || (size_t) classBook >= books.size())
        return false;
    int bookCount = 0;
    for (int64_t c = 0; c < classifications; ++c)
    {
        // Each set bit is a stage with a book of its own. Low bits 5 and high bits 1 make 5 | 8 =
        // 13, so three book numbers are due after all the cascades.
        auto cascade = in.read(3);
        const auto more = in.read(1);
        if (cascade < 0 || more < 0)
            return false;
        if (more == 1)
        {
            const auto high = in.read(5);
            if (high < 0)
                return false;
            cascade |= high << 3;
        }
        for (int b = 0; b < 8; ++b)
            bookCount += (int) ((cascade >> b) & 1);
    }
    for (int i = 0; i < bookCount; ++i)
    {
        const auto book = in.read(8);
        if (book < 0 || (size_t) book >= books.size() || books[(size_t) book].lookup == 0)
            return false;
    }
    // The classification book's words must not name more partitions than it has entries.
    const auto& phrase = books[(size_t) classBook];
    // Ten classifications with a two-dimensional book need 100 entries. Stopping at the first
    // excess also keeps the product from overflowing.
    int64_t values = 1;
    for (int64_t d = 0; d < phrase.dimensions; ++d)
        if ((values *= classifications) > phrase.entries)
            return false;
    return phrase.dimensions >= 1;
}

bool walkMapping(BitReader& in, int channels, int64_t floors, int64_t residues)
{
    int64_t submaps = 1;
    if (in.read(1) == 1)
        submaps = in.read(4) + 1;
    if (submaps <= 0)
        return false;
    if (in.read(1) == 1)
    {
        const auto steps = in.read(8) + 1;
        // Six channels need 3 bits, which can hold up to 7, so the range is still checked. One
        // channel needs 0 bits: both numbers read as 0, are equal, and the coupling is refused.
        const int channelBits = ilog((uint32_t) (channels - 1));
        for (int64_t i = 0; i < steps; ++i)
        {
            const auto magnitude = in.read(channelBits), angle = in.read(channelBits);
            if (magnitude < 0 || angle < 0 || magnitude == angle || magnitude >= channels || angle >= channels)
                return false;
        }
    }
    // Reserved bits that must be 0. A flag read above that ran out of data passed for "not set";
    // this read then fails and refuses the mapping.
    if (in.read(2) != 0)
        return false;
    if (submaps > 1)
        for (int c = 0; c < channels; ++c)
        {
            const auto mux = in.read(4);
            if (mux < 0 || mux >= submaps)
                return false;
        }
    for (int64_t i = 0; i < submaps; ++i)
    {
        in.read(8);  // a time slot, unused
        const auto floor = in.read(8), residue = in.read(8);
        if (floor < 0 || floor >= floors || residue < 0 || residue >= residues)
            return false;
    }
    return true;
}
}

// The modes come last and nothing points to them, so each part before them is walked in order. A
// false leaves the header to libvorbis, and modes may then be partly filled.
bool readVorbisModes(const uint8_t* setupPacket, size_t size, int channels, VorbisModes& modes)
{
    if (size < 7 || setupPacket[0] != 5 || std::memcmp(setupPacket + 1, "vorbis", 6) != 0 || channels < 1)
        return false;
    BitReader in(setupPacket + 7, size - 7);
    // An empty body gives -1 + 1 = 0 books; the later counts come out 0 too, and the mode count
    // refuses the packet.
    std::vector<BookShape> books((size_t) (in.read(8) + 1));
    for (auto& book : books)
        if (walkCodebook(in, &book) != Book::sane || ! book.unpacks)
            return false;

    const auto times = in.read(6) + 1;
    for (int64_t i = 0; i < times; ++i)
        if (in.read(16) != 0)
            return false;
    const auto floors = in.read(6) + 1;
    for (int64_t i = 0; i < floors; ++i)
        if (in.read(16) != 1 || ! walkFloor1(in, books.size()))
            return false;  // floor 0, long out of use, is left to libvorbis
    const auto residues = in.read(6) + 1;
    for (int64_t i = 0; i < residues; ++i)
    {
        const auto type = in.read(16);
        if (type < 0 || type > 2 || ! walkResidue(in, books))
            return false;
    }
    const auto mappings = in.read(6) + 1;
    for (int64_t i = 0; i < mappings; ++i)
        if (in.read(16) != 0 || ! walkMapping(in, channels, floors, residues))
            return false;

    modes.count = (int) (in.read(6) + 1);
    if (modes.count <= 0)
        return false;
    for (int i = 0; i < modes.count; ++i)
    {
        const auto blockFlag = in.read(1);
        const auto window = in.read(16), transform = in.read(16), mapping = in.read(8);
        if (blockFlag < 0 || window != 0 || transform != 0 || mapping < 0 || mapping >= mappings)
            return false;
        modes.longBlock[(size_t) i] = blockFlag == 1;
    }
    // The framing bit must be set; if it is missing or clear, the walk has not ended where the
    // header does.
    return in.read(1) == 1;
}

int vorbisPacketMode(const VorbisModes& modes, const uint8_t* packet, size_t size)
{
    BitReader in(packet, size);
    if (in.read(1) != 0)
        return -1;  // not audio
    // Two modes take 1 bit and a single mode 0 bits, which reads as mode 0. Three modes take 2
    // bits, which can also name mode 3, so the range is checked.
    const auto mode = in.read(ilog((uint32_t) (modes.count - 1)));
    return mode < 0 || mode >= modes.count ? -1 : (int) mode;
}

namespace
{
bool isVorbisHeader(const std::vector<uint8_t>& packet, uint8_t type)
{
    return packet.size() >= 7 && packet[0] == type && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

// The three header packets of the logical stream whose first page is at pos: its
// identification header first, pages of its serial in sequence, the setup's codebooks sound.
bool linkHeadersAreSane(FdInputStream& file, juce::int64 pos)
{
    // Cover pictures ride in the comment header; beyond this a stream is not believed.
    constexpr size_t mostHeaderBytes = 64 << 20;
    OggPage page;
    if (! readOggPage(file, pos, page) || ! page.beginsStream())
        return false;
    const auto serial = page.serial;
    auto expectedSequence = page.sequence;
    std::vector<uint8_t> packet;
    int packetsDone = 0;
    size_t readSoFar = 0;
    for (;;)
    {
        // Pages of other streams may lie between; they are passed over without touching the
        // sequence, though their bytes count towards the limit.
        if (page.serial == serial)
        {
            if (page.sequence != expectedSequence++)
                return false;
            size_t offset = 0;
            for (auto l : page.lacing)
            {
                packet.insert(packet.end(), page.body.begin() + (long) offset, page.body.begin() + (long) (offset + l));
                offset += l;
                // A lacing value of 255 means the packet goes on, perhaps on the next page, so it
                // is kept: 300 bytes are laced 255, 45, and exactly 255 bytes as 255, 0.
                if (l == 255)
                    continue;
                const uint8_t types[] = { 1, 3, 5 };
                if (! isVorbisHeader(packet, types[packetsDone]))
                    return false;
                if (++packetsDone == 3)
                    return vorbisCodebooksAreSane(packet.data(), packet.size());
                packet.clear();
            }
        }
        readSoFar += page.body.size();
        if (readSoFar > mostHeaderBytes || ! readOggPage(file, page.next, page))
            return false;
    }
}
}

bool oggVorbisSetupIsSane(FdInputStream& file, juce::int64 start)
{
    // libvorbisfile skips whatever comes before a page; what we cannot see from here we refuse.
    OggPage first;
    if (! readOggPage(file, start, first) || ! linkHeadersAreSane(file, start))
        return false;

    // libvorbisfile, too, takes the file for one stream when its last page has the first
    // page's serial; otherwise it finds every chained stream and sets each up in its turn.
    // Pages of another version count as libvorbisfile sees them: as pages of a stream it then
    // fails to set up (and leaks on).
    OggPage last;
    if (! lastOggPage(file, start, last, readOggPageOfAnyVersion))
        return false;
    if (last.serial == first.serial)
        return true;

    // The first stream's headers were walked above, so its serial counts as done.
    std::vector<uint32_t> checked { first.serial };
    OggPage page;
    for (auto pos = first.next; pos < file.getTotalLength();)
    {
        if (! readOggPageOfAnyVersion(file, pos, page))
        {
            // As libogg does: on to the next capture pattern after this one.
            pos = nextOggCapturePattern(file, pos + 1);
            continue;
        }
        if (page.version != 0)
            return false;
        if (page.beginsStream() && std::find(checked.begin(), checked.end(), page.serial) == checked.end())
        {
            if (! linkHeadersAreSane(file, pos))
                return false;
            checked.push_back(page.serial);
        }
        pos = page.next;
    }
    return true;
}
}

namespace decoder
{
namespace
{
// Frees libvorbis's structures on every return from oggVorbisLength, early ones included.
struct VorbisHeaders
{
    VorbisHeaders()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisHeaders()
    {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    vorbis_info info;
    vorbis_comment comment;
};
}

// frames, sampleRate and comments are touched only once the first audio page with a granule
// position has been handled. Comments are added to the vector, which is not cleared first.
bool oggVorbisLength(FdInputStream& file, juce::int64 start, juce::int64& frames, double& sampleRate,
                     std::vector<std::string>* comments)
{
    constexpr size_t mostHeaderBytes = 64 << 20;
    OggPage page, last;
    if (! readOggPage(file, start, page) || ! page.beginsStream() || ! lastOggPage(file, start, last)
        || last.serial != page.serial)
        return false;  // several streams: left to libvorbisfile

    // libvorbisfile's start offset: the first audio page's granule position less the samples
    // its packets decode to (none for the first), never below 0. Block sizes need the modes
    // at the end of the setup header: read by walking it, as libvorbis's unpacking of every
    // codebook costs more than the rest of the row; where the walk cannot follow it,
    // libvorbis reads it.
    const auto serial = page.serial;
    VorbisHeaders headers;
    VorbisModes modes;
    bool ownModes = false;
    std::vector<uint8_t> packet;
    int headersDone = 0;
    long lastBlock = -1;
    int64_t accumulated = 0;
    size_t readSoFar = 0;
    for (;;)
    {
        if (page.serial == serial)
        {
            const bool audioPage = headersDone == 3;
            if (audioPage && (page.flags & 1) != 0 && packet.empty())
                return false;  // a packet continued from a header page
            size_t offset = 0;
            for (size_t i = 0; i < page.lacing.size(); ++i)
            {
                const auto l = page.lacing[i];
                packet.insert(packet.end(), page.body.begin() + (long) offset, page.body.begin() + (long) (offset + l));
                offset += l;
                if (l == 255)
                    continue;
                ogg_packet op {};
                op.packet = packet.data();
                op.bytes = (long) packet.size();
                // libvorbis takes the identification header only from a packet marked as beginning
                // the stream.
                op.b_o_s = headersDone == 0 ? 1 : 0;
                if (headersDone < 3)
                {
                    // The first two headers always go to libvorbis, which fills in the channel
                    // count this walk needs and the block sizes used below. The setup header goes
                    // there only if the walk fails.
                    ownModes = headersDone == 2
                               && readVorbisModes(packet.data(), packet.size(), headers.info.channels, modes);
                    if (! ownModes && vorbis_synthesis_headerin(&headers.info, &headers.comment, &op) != 0)
                        return false;
                    // Audio sharing the setup header's page: an unusual layout, left to libvorbisfile.
                    if (++headersDone == 3 && i + 1 != page.lacing.size())
                        return false;
                }
                else
                {
                    long block = -1;
                    if (! ownModes)
                        block = vorbis_packet_blocksize(&headers.info, &op);
                    else if (const int mode = vorbisPacketMode(modes, packet.data(), packet.size()); mode >= 0)
                        block = vorbis_info_blocksize(&headers.info, modes.longBlock[(size_t) mode] ? 1 : 0);
                    if (block >= 0)
                    {
                        // Neighbouring blocks overlap, so a pair yields a quarter of their sum:
                        // 256 then 2048 give 2304 >> 2 = 576 samples. Packets that are not audio
                        // have no block size and leave lastBlock alone.
                        if (lastBlock != -1)
                            accumulated += (lastBlock + block) >> 2;
                        lastBlock = block;
                    }
                }
                packet.clear();
            }
            // A page on which no packet ends has granule -1, so counting goes on to the next.
            // audioPage was set before the packets were read, so the page that ends the headers
            // never stops the loop.
            if (audioPage && page.granule >= 0)
                break;
        }
        readSoFar += page.body.size();
        if (readSoFar > mostHeaderBytes || ! readOggPage(file, page.next, page) || page.beginsStream())
            return false;
    }
    // With a granule of 5000 after 1000 decoded samples the stream starts at 4000, and a last
    // granule of 444000 leaves 440000 frames. A granule below the decoded count gives an offset of
    // 0.
    const int64_t startOffset = juce::jmax((int64_t) 0, page.granule - accumulated);
    // JUCE keeps the total in 32 bits.
    frames = (juce::int64) (uint32_t) juce::jmax((int64_t) 0, juce::jmax((int64_t) 0, last.granule) - startOffset);
    sampleRate = (double) headers.info.rate;
    // Copied by stated length, as the originals are freed with headers on return.
    if (comments != nullptr)
        for (int i = 0; i < headers.comment.comments; ++i)
            if (headers.comment.user_comments[i] != nullptr && headers.comment.comment_lengths[i] >= 0)
                comments->emplace_back(headers.comment.user_comments[i], (size_t) headers.comment.comment_lengths[i]);
    return sampleRate > 0.0;
}
}
