#include "audio/AudioReaderFactory.h"
#include "audio/SongHeader.h"
#include "library/Playlist.h"
#include "support/EncodedFixtures.h"
#include "support/PlaybackTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// The movie box of an MP4 is read by our own walk for the row's length: every byte of it
// damaged in turn, the walk never reads outside the box, and where it still states a length,
// that length is what the reader plays.
namespace
{
using vmtest::Encoding;

// Where the movie box lies in an MP4's bytes: [at, at + size).
bool findMovie(const juce::MemoryBlock& bytes, size_t& at, size_t& size)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    for (size_t pos = 0; pos + 8 <= bytes.getSize();)
    {
        const size_t boxSize = (size_t) data[pos] << 24 | (size_t) data[pos + 1] << 16 | (size_t) data[pos + 2] << 8 | data[pos + 3];
        if (boxSize < 8)
            return false;
        if (std::memcmp(data + pos + 4, "moov", 4) == 0)
        {
            at = pos;
            size = boxSize;
            return pos + boxSize <= bytes.getSize();
        }
        pos += boxSize;
    }
    return false;
}

TEST(HostileFileMp4Movie, EveryDamagedByteOfTheMovieBoxGivesTheReadersLengthOrNone)
{
    vmtest::TempDir temp;
    const auto source = temp.file("source.wav");
    ASSERT_TRUE(vmtest::writeSong(source, vmtest::AudioKind::wav, 48000.0, 4800, 1));
    for (const auto encoding : { Encoding::aacItunesTrim, Encoding::aac, Encoding::alac })
    {
        SCOPED_TRACE((int) encoding);
        const auto song = temp.file("song.m4a");
        ASSERT_TRUE(vmtest::encodeSong(source, song, encoding, { "Title", "Artist", "Album", "3", {} }));
        juce::MemoryBlock original;
        ASSERT_TRUE(song.loadFileAsData(original));
        size_t movieAt = 0, movieSize = 0;
        ASSERT_TRUE(findMovie(original, movieAt, movieSize));
        int exact = 0;
        for (size_t i = movieAt; i < movieAt + movieSize; ++i)
            for (const uint8_t flip : { (uint8_t) 0xFF, (uint8_t) 0x01 })
            {
                auto bytes = original;
                static_cast<uint8_t*>(bytes.getData())[i] ^= flip;
                const auto damaged = temp.file("damaged.m4a");
                ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
                const auto path = damaged.getFullPathName();
                const auto header = readSongHeader(path);
                Playlist::Song row;
                Playlist::readSong(path, Playlist::Readers::ofFiles(), row);  // the tags from the damaged box too
                if (header.verdict != SongHeader::exact)
                    continue;
                ++exact;
                std::unique_ptr<juce::AudioFormatReader> reader(createReaderForFile(path));
                if (reader == nullptr)
                    continue;  // a damaged first packet: the row is refused when played
                ASSERT_EQ(header.frames, reader->lengthInSamples) << "byte " << i - movieAt << " ^ " << (int) flip;
                ASSERT_EQ(header.sampleRate, reader->sampleRate) << "byte " << i - movieAt << " ^ " << (int) flip;
            }
        EXPECT_GT(exact, 0) << "some damage leaves the length readable";
    }
}
}
