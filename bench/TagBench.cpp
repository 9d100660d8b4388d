// readTagForFile per file, warm (the files sit in the page cache after the first read):
// an MP3 with an ID3v2.3 tag holding a 300 KB picture (id3lib), an MP3 with an ID3v2.4 tag
// (TagLib), an Ogg Vorbis file, a WAV (file name only), a FLAC with comments and the same
// FLAC with a 500 KB picture block after them; and, to show what the picture costs id3lib,
// the same v2.3 tag without it. Each at two audio lengths, since
// the cost must not grow with the length of the song.
#include "support/TagFixtures.h"
#include "support/TestSupport.h"
#include "tags/Tag.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
enum Kind { mp3V23Picture, mp3V23, mp3V24, ogg, wav, flac, flacPicture };

const std::vector<vmtest::Id3TextFrame> frames = {
    { "TIT2", "Song Title" }, { "TPE1", "Band" }, { "TALB", "Record" }, { "TRCK", "3/12" }
};

juce::File makeFile(const vmtest::TempDir& temp, Kind kind, int seconds)
{
    const int rate = 44100;
    const juce::String stem = "song-" + juce::String((int) kind) + "-" + juce::String(seconds);
    switch (kind)
    {
        case mp3V23Picture:
        {
            const auto file = temp.file(stem + ".mp3");
            if (vmtest::writeMp3(file, rate, 2, (juce::int64) rate * seconds)
                && vmtest::writeId3libTag(file, frames, 300 * 1024))
                return file;
            break;
        }
        case mp3V23:
        {
            const auto file = temp.file(stem + ".mp3");
            if (vmtest::writeMp3(file, rate, 2, (juce::int64) rate * seconds) && vmtest::writeId3libTag(file, frames))
                return file;
            break;
        }
        case mp3V24:
        {
            const auto file = temp.file(stem + ".mp3");
            if (vmtest::writeMp3(file, rate, 2, (juce::int64) rate * seconds)
                && vmtest::writeTagLibId3(file, frames, 4, vmtest::Id3Encoding::utf8))
                return file;
            break;
        }
        case ogg:
        {
            const auto file = temp.file(stem + ".ogg");
            if (vmtest::writeOggVorbis(file, { "TITLE=Song Title", "ARTIST=Band", "ALBUM=Record", "TRACKNUMBER=3" },
                                       rate, 2, (int64_t) rate * seconds))
                return file;
            break;
        }
        case flac:
        case flacPicture:
        {
            const auto file = temp.file(stem + ".flac");
            std::vector<vmtest::FlacBlock> blocks {
                vmtest::flacCommentBlock({ "TITLE=Song Title", "ARTIST=Band", "ALBUM=Record", "TRACKNUMBER=3" })
            };
            if (kind == flacPicture)
            {
                std::string picture(500 * 1024, '\0');
                for (size_t i = 0; i < picture.size(); ++i)
                    picture[i] = static_cast<char>((i * 2654435761u) >> 24);
                blocks.push_back(vmtest::flacPictureBlock(3, "image/jpeg", picture));
            }
            if (vmtest::writeFlacWithBlocks(file, blocks, rate, 2, (int64_t) rate * seconds))
                return file;
            break;
        }
        case wav:
        {
            const auto file = temp.file("03 - " + stem + ".wav");
            if (vmtest::writeAudioFile(file, vmtest::AudioKind::wav, rate, 2, (juce::int64) rate * seconds))
                return file;
            break;
        }
    }
    return {};
}

// The fixtures are made once per process and shared by every run.
juce::File fixture(Kind kind, int seconds)
{
    static vmtest::TempDir temp;
    static std::map<std::pair<int, int>, juce::File> made;
    auto& file = made[{ (int) kind, seconds }];
    if (file == juce::File())
        file = makeFile(temp, kind, seconds);
    return file;
}

void readTag(benchmark::State& state, Kind kind, int seconds)
{
    const auto file = fixture(kind, seconds);
    if (file == juce::File())
    {
        state.SkipWithError("could not make the fixture");
        return;
    }
    const juce::String path = file.getFullPathName();
    (void) readTagForFile(path); // warm the page cache

    for (auto _ : state)
    {
        Tag tag = readTagForFile(path);
        benchmark::DoNotOptimize(tag);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fileKB"] = (double) file.getSize() / 1024.0;
}

const char* const kindNames[] = { "Mp3V23Picture300KB", "Mp3V23", "Mp3V24", "OggVorbis", "Wav", "Flac",
                                  "FlacPicture500KB" };

void registerAll()
{
    for (int kind = mp3V23Picture; kind <= flacPicture; ++kind)
        for (int seconds : { 1, 600 })
            benchmark::RegisterBenchmark(
                (std::string("ReadTag/") + kindNames[kind] + "/" + std::to_string(seconds) + "s").c_str(),
                [kind, seconds](benchmark::State& state) { readTag(state, static_cast<Kind>(kind), seconds); })
                ->Unit(benchmark::kMicrosecond);
}

const int registered = (registerAll(), 0);
} // namespace
