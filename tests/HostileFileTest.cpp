#include "audio/AudioReaderFactory.h"
#include "cover/CoverPicture.h"
#include "fuzz/Checksums.h"
#include "views/SongList.h"
#include "player/MainWindow.h"
#include "support/AppProcess.h"
#include "support/AudioTestSupport.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"
#include "tags/Tag.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

// Songs no real file looks like: damaged headers, lengths the bytes cannot hold, files that do
// not open. Each is refused or plays what it holds, at once, and the player goes on.
namespace
{
using namespace vmtest;
using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;
constexpr int fixtureFrames = 30000;

enum class Kind { wav, aiff, flac, ogg, mp3 };

Kind kindOfEnding(const juce::String& ending)
{
    if (ending == ".wav") return Kind::wav;
    if (ending == ".aif" || ending == ".aiff") return Kind::aiff;
    if (ending == ".flac") return Kind::flac;
    if (ending == ".ogg") return Kind::ogg;
    return Kind::mp3;
}

// Vorbis packs the test signal so tightly that half of a short file holds no audio page.
juce::int64 fixtureFramesOf(Kind kind) { return kind == Kind::ogg ? 10 * fixtureFrames : fixtureFrames; }

bool writeSound(const juce::File& file, Kind kind, juce::int64 frames = -1)
{
    if (frames < 0)
        frames = fixtureFramesOf(kind);
    switch (kind)
    {
        case Kind::wav: return writeAudioFile(file, AudioKind::wav, 44100, 2, frames);
        case Kind::aiff: return writeAudioFile(file, AudioKind::aiff, 44100, 2, frames);
        case Kind::flac: return writeAudioFile(file, AudioKind::flac, 44100, 2, frames);
        case Kind::ogg: return writeAudioFile(file, AudioKind::ogg, 44100, 2, frames);
        case Kind::mp3: return writeMp3(file, 44100, 2, frames);
    }
    return false;
}

//==== Byte surgery =================================================================================

using Bytes = juce::MemoryBlock;

uint8_t* at(Bytes& b, size_t offset) { return static_cast<uint8_t*>(b.getData()) + offset; }

void putLittle32(Bytes& b, size_t offset, juce::uint32 v) { v = juce::ByteOrder::swapIfBigEndian(v); std::memcpy(at(b, offset), &v, 4); }
void putLittle16(Bytes& b, size_t offset, juce::uint16 v) { v = juce::ByteOrder::swapIfBigEndian(v); std::memcpy(at(b, offset), &v, 2); }
void putBig32(Bytes& b, size_t offset, juce::uint32 v) { v = juce::ByteOrder::swapIfLittleEndian(v); std::memcpy(at(b, offset), &v, 4); }
void putBig16(Bytes& b, size_t offset, juce::uint16 v) { v = juce::ByteOrder::swapIfLittleEndian(v); std::memcpy(at(b, offset), &v, 2); }

// The offset of a chunk's header in a RIFF or FORM file (after the 12-byte file header); -1 if none.
long findChunk(Bytes& b, const char* id, bool bigEndian)
{
    for (size_t pos = 12; pos + 8 <= b.getSize();)
    {
        if (std::memcmp(at(b, pos), id, 4) == 0)
            return (long) pos;
        const auto length = bigEndian ? (juce::uint32) juce::ByteOrder::bigEndianInt(at(b, pos + 4))
                                      : (juce::uint32) juce::ByteOrder::littleEndianInt(at(b, pos + 4));
        pos += 8 + length + (length & 1);
    }
    return -1;
}

long find(Bytes& b, const char* text)
{
    const auto n = std::strlen(text);
    for (size_t i = 0; i + n <= b.getSize(); ++i)
        if (std::memcmp(at(b, i), text, n) == 0)
            return (long) i;
    return -1;
}

// A chunk inserted right after the 12-byte file header, the file's own size grown to match.
void insertChunk(Bytes& b, const Bytes& chunk, bool bigEndian)
{
    b.insert(chunk.getData(), chunk.getSize(), 12);
    const auto size = (juce::uint32) b.getSize() - 8;
    bigEndian ? putBig32(b, 4, size) : putLittle32(b, 4, size);
}

// The Ogg file twice in a row, the copy a logical stream of its own (another serial), as a
// chained stream is; with brokenSetup the copy's first codebook has no dimensions.
bool chainACopy(Bytes& b, bool brokenSetup)
{
    std::vector<uint8_t> copy((const uint8_t*) b.getData(), (const uint8_t*) b.getData() + b.getSize());
    for (size_t pos = 0; pos + 27 <= copy.size() && std::memcmp(copy.data() + pos, "OggS", 4) == 0;)
    {
        copy[pos + 14] ^= 0x5A;
        size_t body = 0;
        for (size_t i = 0; i < copy[pos + 26]; ++i)
            body += copy[pos + 27 + i];
        pos += 27 + copy[pos + 26] + body;
    }
    if (brokenSetup)
    {
        const auto book = std::search(copy.begin(), copy.end(), "BCV", "BCV" + 3);
        if (book == copy.end())
            return false;
        book[3] = 0, book[4] = 0;
    }
    copy.insert(copy.begin(), (const uint8_t*) b.getData(), (const uint8_t*) b.getData() + b.getSize());
    fuzzinput::fixOggPageCrcs(copy);
    b.replaceAll(copy.data(), copy.size());
    return true;
}

//==== The table ====================================================================================

enum class Outcome { refused, plays };

struct DamageCase
{
    const char* name;
    const char* ending;
    Outcome outcome;
    // Damages the bytes of a sound file of the ending's kind; false when the fixture has no
    // place for the damage (a fault of the test).
    std::function<bool(Bytes&)> damage;
    // For a song that plays: the most frames its bytes hold (-1: only that it reads through).
    std::function<juce::int64(Bytes&)> framesHeld = nullptr;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name << c.ending; }

// WAV: 16-bit stereo, four bytes a frame, the samples from the data chunk's body to the end.
juce::int64 wavFramesHeld(Bytes& b)
{
    const auto data = findChunk(b, "data", false);
    return data < 0 ? 0 : ((juce::int64) b.getSize() - data - 8) / 4;
}

bool wavFmt(Bytes& b, const std::function<void(size_t body)>& edit)
{
    const auto fmt = findChunk(b, "fmt ", false);
    if (fmt < 0)
        return false;
    edit((size_t) fmt + 8);
    return true;
}

bool aiffComm(Bytes& b, const std::function<void(size_t body)>& edit)
{
    const auto comm = findChunk(b, "COMM", true);
    if (comm < 0)
        return false;
    edit((size_t) comm + 8);
    return true;
}

Bytes countedChunk(const char* id, juce::uint16 count, bool bigEndian)
{
    Bytes chunk;
    chunk.append(id, 4);
    const uint8_t length[4] = { 0, 0, 0, 2 };
    const uint8_t lengthLe[4] = { 2, 0, 0, 0 };
    chunk.append(bigEndian ? length : lengthLe, 4);
    const uint8_t c[2] = { (uint8_t) (count >> 8), (uint8_t) count };
    chunk.append(c, 2);
    return chunk;
}

// The Xing/Info header's frame count in the MP3's first frame.
bool mp3InfoFrames(Bytes& b, juce::uint32 frames)
{
    auto tag = find(b, "Info");
    if (tag < 0)
        tag = find(b, "Xing");
    if (tag < 0 || (juce::ByteOrder::bigEndianInt(at(b, (size_t) tag + 4)) & 1) == 0)
        return false;
    putBig32(b, (size_t) tag + 8, frames);
    return true;
}

std::vector<DamageCase> damageCases()
{
    std::vector<DamageCase> cases {
        // The reported hang at Play: JUCE's reader takes the frame for larger than its copy
        // block and reads nothing, for ever.
        { "ChannelsAndRateNoFileHas", ".wav", Outcome::refused,
          [](Bytes& b) { return wavFmt(b, [&](size_t f) { putLittle16(b, f + 2, 26673); putLittle32(b, f + 4, 59011); }); } },
        { "TwelveBitSamples", ".wav", Outcome::refused,
          [](Bytes& b) { return wavFmt(b, [&](size_t f) { putLittle16(b, f + 14, 12); }); } },
        { "NoChannels", ".wav", Outcome::refused,
          [](Bytes& b) { return wavFmt(b, [&](size_t f) { putLittle16(b, f + 2, 0); }); } },
        { "RateOfTwoHertz", ".wav", Outcome::refused,
          [](Bytes& b) { return wavFmt(b, [&](size_t f) { putLittle32(b, f + 4, 2); }); } },
        { "FormatChunkLongerThanTheFile", ".wav", Outcome::refused,
          [](Bytes& b) { return wavFmt(b, [&](size_t f) { putLittle32(b, f - 4, 0x7FFFFF00); }); } },
        { "CueCountLies", ".wav", Outcome::refused,
          [](Bytes& b) {
              Bytes cue;
              cue.append("cue \x04\0\0\0\xFF\xFF\xFF\x00", 12);
              insertChunk(b, cue, false);
              return true;
          } },
        // The reported length: a data chunk claiming 3.2 GB in a file of a few hundred KB.
        { "DataChunkClaims3GB", ".wav", Outcome::plays,
          [](Bytes& b) {
              const auto data = findChunk(b, "data", false);
              return data >= 0 && (putLittle32(b, (size_t) data + 4, 3179066520u), true);
          },
          wavFramesHeld },
        { "CutInHalf", ".wav", Outcome::plays, [](Bytes& b) { b.setSize(b.getSize() / 2); return true; }, wavFramesHeld },
    };

    for (const char* ending : { ".aiff", ".aif" })
    {
        const auto ssndFramesHeld = [](Bytes& b) {
            const auto ssnd = findChunk(b, "SSND", true);
            return ssnd < 0 ? (juce::int64) 0 : ((juce::int64) b.getSize() - ssnd - 16) / 4;
        };
        const std::vector<DamageCase> aiff {
            // The reported hang at Play: flipped bytes in COMM give a channel count no file has.
            { "DamagedCommChunk", ending, Outcome::refused,
              [](Bytes& b) { return aiffComm(b, [&](size_t c) { b[c] = (char) 0x68; b[c + 1] = (char) 0x51; }); } },
            { "CommRateDamaged", ending, Outcome::refused,
              [](Bytes& b) { return aiffComm(b, [&](size_t c) { putBig16(b, c + 8, 0x7FFF); }); } },
            { "TwelveBitSamples", ending, Outcome::refused,
              [](Bytes& b) { return aiffComm(b, [&](size_t c) { putBig16(b, c + 6, 12); }); } },
            { "LyingMarkers", ending, Outcome::refused,
              [](Bytes& b) {
                  for (int i = 0; i < 200; ++i)
                      insertChunk(b, countedChunk("MARK", 0xFFFF, true), true);
                  return true;
              } },
            { "LyingComments", ending, Outcome::refused,
              [](Bytes& b) { insertChunk(b, countedChunk("COMT", 0xFFFF, true), true); return true; } },
            { "ChunkLongerThanTheFile", ending, Outcome::refused,
              [](Bytes& b) {
                  insertChunk(b, countedChunk("INST", 0, true), true);
                  putBig32(b, 16, 0x7FFFFF00);
                  return true;
              } },
            { "SoundChunkClaimsMore", ending, Outcome::plays,
              [](Bytes& b) {
                  const auto ssnd = findChunk(b, "SSND", true);
                  const auto comm = findChunk(b, "COMM", true);
                  if (ssnd < 0 || comm < 0)
                      return false;
                  putBig32(b, (size_t) ssnd + 4, 0x7FFFFF00);
                  putBig32(b, (size_t) comm + 10, 0x10000000);  // the frame count too
                  return true;
              },
              ssndFramesHeld },
            { "CutInHalf", ending, Outcome::plays, [](Bytes& b) { b.setSize(b.getSize() / 2); return true; }, ssndFramesHeld },
        };
        cases.insert(cases.end(), aiff.begin(), aiff.end());
    }

    const std::vector<DamageCase> others {
        // STREAMINFO starts at byte 8: the rate is 20 bits from byte 18.
        { "StreamInfoRateZero", ".flac", Outcome::refused,
          [](Bytes& b) { b[18] = 0, b[19] = 0, b[20] = (char) (b[20] & 0x0F); return true; } },
        { "StreamInfoNotFirst", ".flac", Outcome::refused, [](Bytes& b) { b[4] = 0x04; return true; } },
        { "TotalSamplesClaimTheMost", ".flac", Outcome::plays,
          [](Bytes& b) { b[21] = (char) (b[21] | 0x0F), b[22] = b[23] = b[24] = b[25] = (char) 0xFF; return true; },
          // No exact count without decoding: each frame takes at least 8 bytes and a byte a
          // channel, and holds at most STREAMINFO's largest block.
          [](Bytes& b) { return ((juce::int64) b.getSize() / 10 + 1) * juce::ByteOrder::bigEndianShort(at(b, 10)); } },
        { "CutInHalf", ".flac", Outcome::plays, [](Bytes& b) { b.setSize(b.getSize() / 2); return true; } },
        // An ID3v2 tag before "fLaC" is passed over; a header with a version byte of 0xFF is
        // no tag (libmpg123 reads it so too), so no FLAC follows.
        { "AfterAnId3Tag", ".flac", Outcome::plays,
          [](Bytes& b) {
              const std::string tag = std::string("ID3\4\0\0\0\0\0\x0A", 10) + std::string(10, '\0');
              b.insert(tag.data(), tag.size(), 0);
              return true;
          } },
        { "AfterAnId3HeaderOfVersionFF", ".flac", Outcome::refused,
          [](Bytes& b) {
              const std::string header("ID3\xFF\0\0\0\0\0\0", 10);
              b.insert(header.data(), header.size(), 0);
              return true;
          } },
        { "FramesOverwritten", ".flac", Outcome::plays,
          [](Bytes& b) { std::memset(at(b, b.getSize() / 3), 0xFF, b.getSize() / 3); return true; } },
        { "IdentificationHeaderDamaged", ".ogg", Outcome::refused,
          [](Bytes& b) { const auto v = find(b, "\x01vorbis"); return v >= 0 && (b[(size_t) v + 11] = 0, true); } },
        // A codebook of dimension 0 makes libvorbis divide by zero on the first block played.
        { "CodebookWithoutDimensions", ".ogg", Outcome::refused,
          [](Bytes& b) {
              const auto book = find(b, "BCV");
              if (book < 0)
                  return false;
              b[(size_t) book + 3] = 0, b[(size_t) book + 4] = 0;
              std::vector<uint8_t> bytes((const uint8_t*) b.getData(), (const uint8_t*) b.getData() + b.getSize());
              fuzzinput::fixOggPageCrcs(bytes);
              b.replaceAll(bytes.data(), bytes.size());
              return true;
          } },
        // libvorbisfile looks past leading bytes and damaged pages for a setup header, and sets
        // up every chained stream in its turn: all of them must be seen before it is trusted.
        { "BytesBeforeTheFirstPage", ".ogg", Outcome::refused,
          [](Bytes& b) { b.insert("FORM", 4, 0); return true; } },
        { "HeaderPageChecksumBroken", ".ogg", Outcome::refused,
          [](Bytes& b) { const auto v = find(b, "\x03vorbis"); return v >= 0 && (b[(size_t) v + 11] ^= 1, true); } },
        { "ChainedStreamWithoutDimensions", ".ogg", Outcome::refused, [](Bytes& b) { return chainACopy(b, true); } },
        // libogg finds a page of another version and libvorbisfile takes it for a chained
        // stream it then fails to set up, leaking as it gives up.
        { "TrailingPageOfAnotherVersion", ".ogg", Outcome::refused,
          [](Bytes& b) {
              std::vector<uint8_t> page { 'O', 'g', 'g', 'S', 0x62, 0x06, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x52, 0xCC, 0x39, 0xC5, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
              fuzzinput::fixOggPageCrcs(page);
              b.append(page.data(), page.size());
              return true;
          } },
        { "TwoChainedStreams", ".ogg", Outcome::plays, [](Bytes& b) { return chainACopy(b, false); },
          [](Bytes&) { return 2 * fixtureFramesOf(Kind::ogg) + 4096; } },
        { "CutInHalf", ".ogg", Outcome::plays, [](Bytes& b) { b.setSize(b.getSize() / 2); return true; } },
        { "PagesOverwritten", ".ogg", Outcome::plays,
          [](Bytes& b) { std::memset(at(b, b.getSize() / 2), 0, b.getSize() / 4); return true; } },
        // The reported length: an Info header promising 2^31 frames in a file of some 37 KB.
        { "InfoHeaderClaimsMoreFrames", ".mp3", Outcome::plays,
          [](Bytes& b) { return mp3InfoFrames(b, 0x7FFFFFFF); },
          [](Bytes&) { return (juce::int64) -2; } },
        { "FrameHeadersOverwritten", ".mp3", Outcome::refused,
          [](Bytes& b) { std::memset(b.getData(), 0x55, b.getSize()); return true; } },
        { "CutInHalf", ".mp3", Outcome::plays, [](Bytes& b) { b.setSize(b.getSize() / 2); return true; } },
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

// The song read the way the transport reads it, block by block: its start and its end (a
// length that overstates the data ends in reads past it); how many reads returned.
int readThrough(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer(2, 4096);
    const auto length = reader.lengthInSamples;
    int reads = 0;
    for (juce::int64 pos = 0; pos < length; pos += 4096)
    {
        if (pos >= 32 * 4096 && pos < length - 32 * 4096)
            pos = length - 32 * 4096;
        reader.read(&buffer, 0, 4096, pos, true, true);
        ++reads;
    }
    return reads;
}

class DamagedHeaderTest : public ::testing::TestWithParam<DamageCase>
{
protected:
    // The damaged song, made from a sound file of its ending's kind.
    juce::File makeSong(Bytes& bytes)
    {
        const auto& c = GetParam();
        const auto file = temp.file(juce::String("damaged") + c.ending);
        EXPECT_TRUE(writeSound(file, kindOfEnding(c.ending)));
        EXPECT_TRUE(file.loadFileAsData(bytes));
        EXPECT_TRUE(c.damage(bytes)) << "the fixture has no place for this damage";
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    TempDir temp;
};

TEST_P(DamagedHeaderTest, IsRefusedOrPlaysNoMoreThanItsBytesHold)
{
    const auto& c = GetParam();
    Bytes bytes;
    const auto file = makeSong(bytes);

    ReaderPtr reader(createReaderForFile(file.getFullPathName()));
    if (c.outcome == Outcome::refused)
    {
        EXPECT_EQ(reader, nullptr);
        return;
    }
    ASSERT_NE(reader, nullptr);
    EXPECT_GT(reader->lengthInSamples, 0);
    juce::int64 held = c.framesHeld != nullptr ? c.framesHeld(bytes) : -1;
    if (held == -2)  // MP3: what libmpg123 finds walking every frame
        held = decodeWithMpg123(file).scannedLength;
    if (held >= 0)
        EXPECT_LE(reader->lengthInSamples, held);
    else
        EXPECT_LE(reader->lengthInSamples, fixtureFramesOf(kindOfEnding(c.ending)) + 4096);  // a decoder's padding at most
    EXPECT_GT(readThrough(*reader), 0);
}

INSTANTIATE_TEST_SUITE_P(Songs, DamagedHeaderTest, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" + (info.param.ending + 1);
                         });

//==== Through the player ===========================================================================

class HostilePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAsoundrcNull();
        MainWindow::getSettingsFile().deleteFile();
    }

    // The window with a fake output, which plays only when the test renders.
    // Its Sandbox (the last player's songs) is read before the test drops more.
    std::unique_ptr<MainWindow> makePlayer()
    {
        auto player = makeWindowWithFakeOutput(output);
        EXPECT_TRUE(waitUntilLoaded(*player));
        return player;
    }

    // Drops the songs on the player; the ones refused are named in one alert, at once, and
    // the rest are listed.
    static void dropExpectingRefused(MainWindow& player, const juce::StringArray& songs, const juce::StringArray& refused)
    {
        AlertRecorder alerts;
        const auto before = player.getNumSongs();
        const auto start = std::chrono::steady_clock::now();
        player.songList->filesDropped(songs, 0, 0);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0);  // a guard against a spin, far above any real open
        EXPECT_EQ(alerts.count(), refused.isEmpty() ? 0 : 1);
        if (! refused.isEmpty())
            EXPECT_TRUE(alerts.contains("Song Error", MainWindow::notOpenedMessage(refused)));
        EXPECT_EQ(player.getNumSongs(), before + songs.size() - refused.size());
    }

    // Play to the end (or a limit), Stop, and the player is stopped with nothing left behind.
    void playThenStop(MainWindow& player, int limitBlocks = 3000)
    {
        player.buttonClicked(player.playButton);
        ASSERT_TRUE(player.isPlaying());
        for (int b = 0; b < limitBlocks && player.isPlaying(); ++b)
        {
            output->render(512);
            if (b % 8 == 0)
                pumpFor(1);
        }
        player.buttonClicked(player.stopButton);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.getEngine().getNumOpenReaders(), 0);
    }

    TempDir temp;
    FakeOutput* output = nullptr;
};

// Every damaged song of each ending with a sound file among them: the refused ones are
// reported, the rest play through Play and Stop, and the player closes.
TEST_F(HostilePlayerTest, DamagedSongsOfEachEndingPlayStopAndClose)
{
    for (const char* ending : { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3" })
    {
        SCOPED_TRACE(ending);
        juce::StringArray songs, refused;
        int n = 0;
        for (const auto& c : damageCases())
        {
            if (juce::String(c.ending) != ending)
                continue;
            const auto file = temp.file(juce::String(++n) + "-" + c.name + ending);
            Bytes bytes;
            ASSERT_TRUE(writeSound(file, kindOfEnding(ending)) && file.loadFileAsData(bytes) && c.damage(bytes)
                        && file.replaceWithData(bytes.getData(), bytes.getSize()));
            songs.add(file.getFullPathName());
            if (c.outcome == Outcome::refused)
                refused.add(file.getFullPathName());
        }
        const auto sound = temp.file(juce::String("sound") + ending);
        ASSERT_TRUE(writeSound(sound, kindOfEnding(ending), 5000));
        songs.add(sound.getFullPathName());

        auto player = makePlayer();
        dropExpectingRefused(*player, songs, refused);
        playThenStop(*player);
        player.reset();
    }
}

//==== Files that do not open =======================================================================

// Uses up every file descriptor the process may open, while it lives.
class DescriptorsUsedUp
{
public:
    DescriptorsUsedUp()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lower = saved;
        lower.rlim_cur = juce::jmin<rlim_t>(saved.rlim_cur, (rlim_t) countOpenFileDescriptors() + 64);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held.push_back(fd);
    }
    ~DescriptorsUsedUp()
    {
        for (int fd : held)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    bool ok() const { return ! held.empty() && ::open("/dev/null", O_RDONLY) < 0 && errno == EMFILE; }

private:
    rlimit saved {};
    std::vector<int> held;
};

enum class Unopenable { unreadable, folder, fifo, noDescriptors, vanished };

struct UnopenableCase
{
    const char* name;
    Unopenable how;
};

class UnopenableSongTest : public HostilePlayerTest, public ::testing::WithParamInterface<UnopenableCase>
{
};

TEST_P(UnopenableSongTest, IsReportedForEveryEndingAndThePlayerGoesOn)
{
    const auto how = GetParam().how;
    auto player = makePlayer();
    int round = 0;
    for (const char* ending : { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3" })
    {
        SCOPED_TRACE(ending);
        const auto kind = kindOfEnding(ending);
        const auto bad = temp.file(juce::String("bad") + juce::String(++round) + ending);
        const auto good = temp.file(juce::String("good") + juce::String(round) + ending);
        ASSERT_TRUE(writeSound(good, kind, 5000));
        switch (how)
        {
            case Unopenable::unreadable:
                ASSERT_TRUE(writeSound(bad, kind, 5000));
                ASSERT_EQ(::chmod(bad.getFullPathName().toRawUTF8(), 0), 0);
                // The other user must reach the folder, so the file's own permission is what stops it.
                ASSERT_EQ(::chmod(temp.dir().getFullPathName().toRawUTF8(), 0755), 0);
                break;
            case Unopenable::folder: ASSERT_TRUE(bad.createDirectory()); break;
            case Unopenable::fifo: ASSERT_EQ(::mkfifo(bad.getFullPathName().toRawUTF8(), 0644), 0); break;
            case Unopenable::noDescriptors: ASSERT_TRUE(writeSound(bad, kind, 5000)); break;
            case Unopenable::vanished: break;  // named, never there (or deleted since the listing)
        }

        // UndefinedBehaviorSanitizer checks an object's type through a pipe the first time it
        // meets it: with no descriptor left that check fails and reports a false type error.
        // The same calls on a missing file, beforehand, take the same paths and fill its cache.
        if (how == Unopenable::noDescriptors)
        {
            const auto missing = bad.getSiblingFile("missing" + bad.getFileExtension());
            readTagForFile(missing.getFullPathName());
            loadCoverPicture(missing, CoverFormat::jpeg);
            ReaderPtr(createReaderForFile(missing.getFullPathName()));
            dropExpectingRefused(*player, { missing.getFullPathName() }, { missing.getFullPathName() });
        }

        // The tag readers and the cover loader meet the same file first.
        {
            std::unique_ptr<vmtest::AsNobody> nobody(how == Unopenable::unreadable ? new vmtest::AsNobody : nullptr);
            std::unique_ptr<DescriptorsUsedUp> used(how == Unopenable::noDescriptors ? new DescriptorsUsedUp : nullptr);
            if (used != nullptr)
                ASSERT_TRUE(used->ok());
            if (nobody != nullptr)
                ASSERT_LT(::open(bad.getFullPathName().toRawUTF8(), O_RDONLY), 0) << "the other user can read it";
            // Each tag reader answers as it answers a file it cannot read: Ogg and FLAC with
            // nothing, the others with the file name.
            const Tag tag = readTagForFile(bad.getFullPathName());
            const bool nothing = juce::String(ending) == ".ogg" || juce::String(ending) == ".flac";
            EXPECT_EQ(tag.getTitle(), nothing ? std::string() : ("bad" + juce::String(round)).toStdString());
            EXPECT_FALSE(loadCoverPicture(bad, CoverFormat::jpeg).isValid());
            ReaderPtr reader(createReaderForFile(bad.getFullPathName()));
            EXPECT_EQ(reader, nullptr);
        }

        // In the player, with a song that opens after it: the bad one reported, the good one listed.
        {
            std::unique_ptr<vmtest::AsNobody> nobody(how == Unopenable::unreadable ? new vmtest::AsNobody : nullptr);
            std::unique_ptr<DescriptorsUsedUp> used(how == Unopenable::noDescriptors ? new DescriptorsUsedUp : nullptr);
            if (used == nullptr)
            {
                dropExpectingRefused(*player, { bad.getFullPathName(), good.getFullPathName() }, { bad.getFullPathName() });
            }
            else
            {
                dropExpectingRefused(*player, { bad.getFullPathName() }, { bad.getFullPathName() });
                used.reset();
                dropExpectingRefused(*player, { good.getFullPathName() }, {});
            }
        }
    }
    ASSERT_EQ(player->getNumSongs(), 6);
    playThenStop(*player);
}

INSTANTIATE_TEST_SUITE_P(Files, UnopenableSongTest,
                         ::testing::Values(UnopenableCase { "Unreadable", Unopenable::unreadable },
                                           UnopenableCase { "Folder", Unopenable::folder },
                                           UnopenableCase { "Fifo", Unopenable::fifo },
                                           UnopenableCase { "NoDescriptorLeft", Unopenable::noDescriptors },
                                           UnopenableCase { "Vanished", Unopenable::vanished }),
                         [](const auto& info) { return std::string(info.param.name); });

// A song that shrinks while it is read: every read ends, the rest is silence.
TEST(ShrinkingSongTest, ReadsEndWhenTheFileShrinksUnderThem)
{
    TempDir temp;
    for (const char* ending : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        SCOPED_TRACE(ending);
        const auto file = temp.file(juce::String("song") + ending);
        ASSERT_TRUE(writeSound(file, kindOfEnding(ending), 100000));
        ReaderPtr reader(createReaderForFile(file.getFullPathName()));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), 200), 0);
        EXPECT_GT(readThrough(*reader), 0);
    }
}

//==== The real binary ==============================================================================

// Damaged songs on the command line of the real player: the refused one is alerted, the window
// opens, Play and Stop work, and closing the window ends the process with 0. The device is
// paced: free-running, the whole list would play through before the title could be looked at.
TEST(HostileFilesEndToEnd, DamagedSongsOpenPlayStopAndClose)
{
    TempDir temp;
    MainWindow::getSettingsFile().deleteFile();
    const auto fifo = temp.file("device.fifo");
    PacedCapture capture(fifo, 4.0);
    writeAsoundrcFile(fifo);
    const auto sound = temp.file("1-sound.wav");
    const auto lying = temp.file("2-lying.wav");
    const auto damaged = temp.file("3-damaged.wav");
    ASSERT_TRUE(writeSound(sound, Kind::wav, 44100 * 30));
    for (const auto& c : damageCases())
    {
        const auto name = juce::String(c.name);
        if (juce::String(c.ending) != ".wav" || (name != "DataChunkClaims3GB" && name != "ChannelsAndRateNoFileHas"))
            continue;
        const auto& file = name == "DataChunkClaims3GB" ? lying : damaged;
        Bytes bytes;
        ASSERT_TRUE(writeSound(file, Kind::wav, 44100 * 30) && file.loadFileAsData(bytes) && c.damage(bytes)
                    && file.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    AppProcess app;
    ASSERT_TRUE(app.start({ sound.getFullPathName(), lying.getFullPathName(), damaged.getFullPathName() }));
    // The refused song is reported before the window shows.
    const auto alert = app.waitForWindow("^Song Error$", 120000);
    ASSERT_TRUE(alert.isNotEmpty());
    // Its one button, OK, sits centred a fifth of the box above its foot. A click before the
    // box takes input is lost, so it is clicked again, but only once the box has had time to
    // go: a click that lands after it went selects a song in the list behind it.
    AppProcess::Geometry box;
    ASSERT_TRUE(app.geometry(alert, box));
    ASSERT_TRUE(pumpUntil([&] {
        app.click(alert, box.width / 2, box.height * 4 / 5);
        AppProcess::Geometry now;
        return pumpUntil([&] { return ! app.geometry(alert, now); }, 5000);
    }, 60000));
    const auto window = app.waitForWindow("^Vellomarch$", 120000);
    ASSERT_TRUE(window.isNotEmpty());
    ASSERT_TRUE(pumpUntil([&] {
        const auto shot = app.windowShot(window);
        return shot.isValid() && shot.getPixelAt(400, 68).getARGB() == 0xFFEAE2D4u;
    }, 30000));

    const juce::Point<int> playButton { 33, 33 }, stopButton { 96, 33 };
    // Clicked until sound reaches the device: the first click after the alert may only give
    // the window the focus back.
    const bool started = pumpUntil([&] {
        app.click(window, playButton.x, playButton.y);
        return pumpUntil([&] { return capture.framesSoFar() > 44100; }, 5000);
    }, 60000);
    ASSERT_TRUE(started) << "Play did not start; the title is " << app.windowTitle(window);
    EXPECT_NE(app.windowTitle(window), "Vellomarch") << "the playing song's name belongs in the title";
    ASSERT_TRUE(app.click(window, stopButton.x, stopButton.y));
    EXPECT_TRUE(pumpUntil([&] { return app.windowTitle(window) == "Vellomarch"; }, 30000));
    // Stopped well before the 30 s song's end, and the device hears nothing more.
    const auto stoppedAt = capture.framesSoFar();
    pumpFor(1500);
    EXPECT_LT(capture.framesSoFar() - stoppedAt, 44100 / 2) << "sound went on after Stop";
    EXPECT_LT(stoppedAt, 44100 * 20);

    ASSERT_TRUE(app.requestClose(window));
    int exitCode = -1;
    ASSERT_TRUE(app.waitForExit(30000, exitCode)) << "the player did not end";
    EXPECT_EQ(exitCode, 0) << app.readOutput();
}
}
