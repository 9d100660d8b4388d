#include "audio/AudioReaderFactory.h"
#include "audio/FdInputStream.h"
#include "audio/SongHeader.h"
#include "library/Playlist.h"
#include "tags/OggTag.h"
#include "tags/Tag.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vmtest;

namespace
{
// A fixture written at path; false when it could not be made.
using Writer = std::function<bool(const juce::File&)>;

struct HeaderCase
{
    const char* name;
    const char* fileName;
    Writer write;
    SongHeader::Verdict verdict;
};

bool cutToFraction(const juce::File& file, double fraction)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return false;
    bytes.setSize((size_t) ((double) bytes.getSize() * fraction));
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

Writer pcm(AudioKind kind, double rate, int channels, juce::int64 frames)
{
    return [=](const juce::File& f) { return writeAudioFile(f, kind, rate, channels, frames); };
}

// The encoder's arguments are kept as plain strings: the case table lives until after JUCE's
// leak check at exit, which would count StringArrays still held.
Writer mp3(double rate, int channels, juce::int64 frames, std::vector<std::string> args = {})
{
    return [=](const juce::File& f) {
        juce::StringArray encoderArgs;
        for (const auto& arg : args)
            encoderArgs.add(arg);
        return writeMp3(f, rate, channels, frames, encoderArgs);
    };
}

Writer cut(Writer write, double fraction)
{
    return [=](const juce::File& f) { return write(f) && cutToFraction(f, fraction); };
}

Writer withId3(Writer write)
{
    return [=](const juce::File& f) { return write(f) && writeId3libTag(f, { { "TIT2", "A title" } }); };
}

// The WAV's bytes under an .mp3 name: the MP3 reader hands it to the WAV decoder.
Writer wavNamedMp3(double rate, juce::int64 frames)
{
    return [=](const juce::File& f) {
        const auto wav = f.getSiblingFile("inner.wav");
        return writeAudioFile(wav, AudioKind::wav, rate, 2, frames) && wav.moveFileTo(f);
    };
}

const HeaderCase headerCases[] = {
    { "Wav16Stereo", "a.wav", pcm(AudioKind::wav, 44100, 2, 100003), SongHeader::exact },
    { "WavMono8k", "a.wav", pcm(AudioKind::wav, 8000, 1, 777), SongHeader::exact },
    { "WavCutOff", "a.wav", cut(pcm(AudioKind::wav, 44100, 2, 50000), 0.6), SongHeader::exact },
    { "WavNamedMp3", "a.mp3", wavNamedMp3(32000, 4321), SongHeader::exact },
    { "Aiff48k", "a.aiff", pcm(AudioKind::aiff, 48000, 2, 90001), SongHeader::exact },
    { "AiffCutOff", "a.aif", cut(pcm(AudioKind::aiff, 22050, 1, 30000), 0.5), SongHeader::exact },
    { "Flac44k", "a.flac", pcm(AudioKind::flac, 44100, 2, 123457), SongHeader::exact },
    { "Flac96kMono", "a.flac", pcm(AudioKind::flac, 96000, 1, 5000), SongHeader::exact },
    { "FlacClaimingMoreThanItHolds", "a.flac",
      [](const juce::File& f) { return writeFlacWithBlocks(f, {}, 44100, 2, 4096, 44100LL * 3600); },
      SongHeader::exact },
    // No total in STREAMINFO: only a decode counts the frames.
    { "FlacWithoutTotal", "a.flac", [](const juce::File& f) { return writeFlacWithBlocks(f, {}, 44100, 2, 9000, 0); },
      SongHeader::unknown },
    { "OggJuceWriter", "a.ogg", pcm(AudioKind::ogg, 44100, 2, 100003), SongHeader::exact },
    { "OggMono22k", "a.ogg", [](const juce::File& f) { return writeOggVorbis(f, { "TITLE=x" }, 22050, 1, 33333); },
      SongHeader::exact },
    { "OggCutOff", "a.ogg", cut(pcm(AudioKind::ogg, 44100, 2, 200000), 0.55), SongHeader::exact },
    { "OggLastPageClaimsLong", "a.ogg",
      [](const juce::File& f) { return writeOggVorbis(f, {}, 44100, 2, 20000, 44100LL * 600); }, SongHeader::exact },
    { "Mp3CbrInfoHeader", "a.mp3", mp3(44100, 2, 100003), SongHeader::exact },
    { "Mp3Vbr", "a.mp3", mp3(44100, 2, 100003, { "-V", "2" }), SongHeader::exact },
    { "Mp3Mpeg2Mono", "a.mp3", mp3(22050, 1, 40000, { "-b", "64" }), SongHeader::exact },
    { "Mp3Mpeg25", "a.mp3", mp3(8000, 1, 20000, { "-b", "32" }), SongHeader::exact },
    // Frames too small for an Info header: the encoder leaves it out.
    { "Mp3TooSmallForInfo", "a.mp3", mp3(22050, 1, 40000, { "-b", "8" }), SongHeader::estimated },
    { "Mp3AfterId3v2", "a.mp3", withId3(mp3(48000, 2, 60000)), SongHeader::exact },
    { "Mp3CutOff", "a.mp3", cut(mp3(44100, 2, 200000), 0.5), SongHeader::estimated },
    { "Mp3WithoutEncoderHeaderCbr", "a.mp3", mp3(44100, 2, 100003, { "-t" }), SongHeader::estimated },
    { "Mp3WithoutEncoderHeaderVbr", "a.mp3", mp3(44100, 2, 100003, { "-t", "-V", "2" }), SongHeader::estimated },
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class SongHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
protected:
    TempDir temp;
};

// The row's length is the decoder's: what the headers say equals the reader's lengthInSamples
// and rate, frame for frame. An MP3 with no frame count is estimated: within a frame or two
// for a constant bitrate.
TEST_P(SongHeaderTest, HeaderLengthIsTheDecodersLength)
{
    const auto& c = GetParam();
    const auto file = temp.file(c.fileName);
    ASSERT_TRUE(c.write(file));
    std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
    ASSERT_NE(reader, nullptr);

    const auto header = readSongHeader(file.getFullPathName());
    ASSERT_EQ(header.verdict, c.verdict);
    if (c.verdict == SongHeader::exact)
    {
        EXPECT_EQ(header.frames, reader->lengthInSamples);
        EXPECT_EQ(header.sampleRate, reader->sampleRate);
    }
    else if (c.verdict == SongHeader::estimated)
    {
        EXPECT_EQ(header.sampleRate, reader->sampleRate);
        if (! juce::String(c.name).endsWith("Vbr"))
            EXPECT_NEAR((double) header.frames, (double) reader->lengthInSamples, 2 * 1152.0);
        else
            EXPECT_GT(header.frames, 0);
    }

    // What a row gets, whichever way it was read.
    Playlist::Song song;
    ASSERT_TRUE(Playlist::readSong(file.getFullPathName(), Playlist::Readers::ofFiles(), song));
    if (c.verdict != SongHeader::estimated)
        EXPECT_EQ(song.frames, reader->lengthInSamples);
    EXPECT_EQ(song.sampleRate, reader->sampleRate);
    EXPECT_EQ(song.lengthEstimated, c.verdict == SongHeader::estimated) << "only an estimate is scanned again";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SongHeaderTest, ::testing::ValuesIn(headerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What no reader opens, the headers refuse too: the row stays "not opened".
TEST(SongHeader, FilesNoReaderOpensAreNotOpened)
{
    TempDir temp;
    const auto wav = temp.file("good.wav");
    ASSERT_TRUE(writeAudioFile(wav, AudioKind::wav, 44100, 2, 1000));
    const std::pair<const char*, std::string> broken[] = {
        { "noise.wav", std::string(4096, '\x11') },
        { "noise.aiff", std::string("FORM\0\0\0\4AIFF", 12) },
        { "noise.flac", "fLaC" + std::string(100, '\0') },
        { "noise.ogg", "OggS" + std::string(200, '\x01') },
        { "noise.mp3", std::string(5000, '\0') },
        { "empty.mp3", std::string() },
        { "text.txt", "hello" },
    };
    for (const auto& [name, bytes] : broken)
    {
        const auto file = temp.file(name);
        ASSERT_TRUE(writeBytes(file, bytes));
        std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
        EXPECT_EQ(reader, nullptr) << name;
        EXPECT_EQ(readSongHeader(file.getFullPathName()).verdict, SongHeader::notOpened) << name;
        Playlist::Song song;
        EXPECT_FALSE(Playlist::readSong(file.getFullPathName(), Playlist::Readers::ofFiles(), song)) << name;
    }
    EXPECT_EQ(readSongHeader(temp.path("missing.wav")).verdict, SongHeader::notOpened);
    EXPECT_EQ(readSongHeader(temp.dir().getFullPathName() + "/").verdict, SongHeader::notOpened);
}

// The first frame of an MP3 lame wrote (its Info frame) and the bytes after it.
struct InfoFrameStart
{
    std::string infoFrame, afterIt;
};

bool readInfoFrameStart(const juce::File& mp3, InfoFrameStart& start)
{
    juce::MemoryBlock bytes;
    if (! mp3.loadFileAsData(bytes) || bytes.getSize() < 4)
        return false;
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    // lame writes no ID3v2 tag unless asked: the stream starts with its Info frame, whose size
    // its header gives (MPEG-1 Layer III: 144 * bitrate / rate + padding).
    if (b[0] != 0xFF || (b[1] & 0xFE) != 0xFA)
        return false;
    const int bitrates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    const int rates[] = { 44100, 48000, 32000 };
    const int frameBytes = 144000 * bitrates[b[2] >> 4] / rates[(b[2] >> 2) & 3] + ((b[2] >> 1) & 1);
    const std::string all(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (all.find("Info", 0) > 64 || (int) all.size() < frameBytes + 4)
        return false;
    start.infoFrame = all.substr(0, (size_t) frameBytes);
    start.afterIt = all.substr((size_t) frameBytes);
    return true;
}

// An MP3 whose Info frame is sound but is not followed by sound frames: the decoder refuses
// it, and so the header read must not list it (nor let it through with an estimate).
TEST(SongHeader, AnInfoFrameNotFollowedBySoundFramesIsNotListed)
{
    TempDir temp;
    const auto source = temp.file("source.mp3");
    ASSERT_TRUE(writeMp3(source, 44100, 2, 44100, {}));
    InfoFrameStart start;
    ASSERT_TRUE(readInfoFrameStart(source, start));
    const std::string id3v1 = "TAG" + std::string(125, ' ');

    const std::pair<const char*, std::string> cases[] = {
        // Nothing but an ID3v1 tag after it.
        { "then a tag.mp3", start.infoFrame + id3v1 },
        // The Info frame alone.
        { "alone.mp3", start.infoFrame },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        const auto file = temp.file(name);
        ASSERT_TRUE(writeBytes(file, bytes));
        std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(file.getFullPathName()));
        ASSERT_EQ(reader, nullptr) << "the fixture must be one the decoder refuses";
        const auto verdict = readSongHeader(file.getFullPathName()).verdict;
        EXPECT_TRUE(verdict == SongHeader::notOpened || verdict == SongHeader::unknown) << verdict;
        Playlist::Song song;
        EXPECT_FALSE(Playlist::readSong(file.getFullPathName(), Playlist::Readers::ofFiles(), song));
    }

    // The same Info frame before its own frames is read from the header alone, as before.
    const auto whole = temp.file("whole.mp3");
    ASSERT_TRUE(writeBytes(whole, start.infoFrame + start.afterIt));
    EXPECT_EQ(readSongHeader(whole.getFullPathName()).verdict, SongHeader::exact);
}

// Whether the headers stand in for the opener is said, never guessed from the opener: one
// that wraps the program's own keeps the headers, one of the caller's own is always asked.
TEST(SongHeader, TheHeadersStandInForTheOpenerOnlyWhereTheReadersSaySo)
{
    TempDir temp;
    const auto wav = temp.file("good.wav");
    ASSERT_TRUE(writeAudioFile(wav, AudioKind::wav, 44100, 2, 1000));
    for (const bool headersTellLengths : { true, false })
    {
        int asked = 0;
        const Playlist::Readers readers { [&](const juce::String& path) {
            ++asked;
            return createReaderForFile(path);
        }, headersTellLengths };
        Playlist::Song song;
        EXPECT_TRUE(Playlist::readSong(wav.getFullPathName(), readers, song));
        EXPECT_EQ(song.frames, 1000);
        EXPECT_EQ(asked, headersTellLengths ? 0 : 1) << headersTellLengths;
    }
}
}

// An Ogg row's texts come from the comments read with its length; they are what the tag
// reader gives for the file, whatever the comments hold.
TEST(SongHeader, OggRowsReadTheirCommentsAsTheTagReaderDoes)
{
    TempDir temp;
    const std::vector<std::vector<std::string>> cases = {
        { "TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "TRACKNUMBER=7/12" },
        { "title=lower case", "Artist=Mixed Case" },
        { "TITLE=first", "TITLE=second", "ALBUM=" },
        { "TITLE=Caf\xe9 in Latin-1", "ARTIST=\xc3\x89t\xc3\xa9 in UTF-8" },
        { "no equals sign", "=no name", "ALBUM=only an album" },
        {},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        const auto file = temp.file("song " + juce::String((int) i) + ".ogg");
        ASSERT_TRUE(writeOggVorbis(file, cases[i], 44100, 2, 44100));
        const auto path = file.getFullPathName();
        ASSERT_TRUE(readSongHeader(path).hasVorbisComments) << "the comments came with the length";

        Playlist::Song song;
        ASSERT_TRUE(Playlist::readSong(path, Playlist::Readers::ofFiles(), song));
        const Tag tag = readTagForFile(path);
        EXPECT_EQ(song.row.title, tagTextToDisplay(tag.getTitle()));
        EXPECT_EQ(song.row.artist, tagTextToDisplay(tag.getArtist()));
        EXPECT_EQ(song.row.album, tagTextToDisplay(tag.getAlbum()));
        EXPECT_EQ(song.row.track, tagTextToDisplay(tag.getTrack()));
        EXPECT_EQ(OggTag(path.toStdString(), readSongHeader(path).vorbisComments, song.frames, 44100).getLength(),
                  tag.getLength());
    }
}

// Headers are read through four cached blocks: reads across a block's edge, reads that make
// the block used longest ago go, a read past the end and the reads after it give the file's bytes.
TEST(SongHeader, CachedReadsGiveTheFilesBytes)
{
    TempDir temp;
    const auto file = temp.file("bytes");
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) (i * 31 + i / 251);
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    auto stream = decoder::openRegularFileStream(file.getFullPathName().toRawUTF8());
    ASSERT_NE(stream, nullptr);
    stream->cacheSmallReads();

    struct Read { juce::int64 at; int size; int expected; };
    const Read reads[] = { { 0, 27, 27 }, { 16380, 10, 10 }, { 99990, 10, 10 }, { 50000, 8192, 8192 },
                           { 70000, 100, 100 }, { 5, 100, 100 }, { 32760, 4000, 4000 }, { 99995, 10, 5 },
                           { 100000, 4, 0 }, { 100, 9000, 9000 }, { 16383, 2, 2 } };
    for (const auto& r : reads)
    {
        std::vector<uint8_t> got((size_t) r.size, 0);
        ASSERT_TRUE(stream->setPosition(r.at));
        EXPECT_EQ(stream->read(got.data(), r.size), r.expected) << r.at;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + r.expected, bytes.begin() + r.at)) << r.at;
        EXPECT_EQ(stream->getPosition(), r.at + r.expected) << r.at;
        EXPECT_EQ(stream->isExhausted(), r.at + r.size >= 100000) << r.at;
    }
}
