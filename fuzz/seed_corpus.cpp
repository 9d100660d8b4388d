// Writes a fuzzer's starting corpus with the tests' fixture writers: small valid files of
// one kind, so that the fuzzers start from inputs that reach deep into each parser.
//     vm_seed_corpus <kind> <folder>
// Each kind is one function below; a new kind is one more entry in the table.
#include "FuzzEndings.h"
#include "support/EncodedFixtures.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using vmtest::AudioKind;

// Set by main() before a seed function runs; keep() writes into it.
juce::File folder;
// Raised by keep() for each fixture that had content, before its write is tried; a failed write
// shows in keep()'s result instead. main() takes 0 as a failure.
int written = 0;

// Copies a finished fixture into the corpus, with prefix in front of its bytes. The audio, Opus
// and MP4 fuzzers take their first byte off as a selector, so their seeds need a prefix; the cover
// fuzzer reads its input whole, so tags and pictures go without.
bool keep(const juce::File& made, const juce::String& name, const std::string& prefix = {})
{
    // An empty fixture counts as a failure, so it cannot end up as a seed made of the prefix
    // alone.
    const std::string bytes = vmtest::fileBytes(made);
    if (bytes.empty())
        return false;
    ++written;
    return vmtest::writeBytes(folder.getChildFile(name), prefix + bytes);
}

//==== audio: the first byte picks the ending (an entry of fuzzendings::audioKinds), the output
// rate (next factor of 2) and the block size (next factor of 4).
std::string audioPrefix(int ending, int outputRate = 0, int blockSize = 0)
{
    constexpr int endings = (int) std::size(fuzzendings::audioKinds);
    // The inverse of the arithmetic in fuzzplay::run(), so the two must change together. With six
    // endings, ending 3, rate 1 and block size 2 give 3 + 6 + 24 = 33; run() gets back 33 % 6 = 3,
    // (33 / 6) % 2 = 1 and (33 / 12) % 4 = 2.
    return std::string(1, (char) (ending + endings * outputRate + 2 * endings * blockSize));
}

// n tells entries of the same kind apart: aiff is at 1 and again at 2. A kind that is not listed
// gives -1, which is no use in a prefix.
int audioEntry(SongKind kind, int n = 0) { return fuzzendings::entryOf(fuzzendings::audioKinds, kind, n); }

bool audioSeeds(const vmtest::TempDir& temp)
{
    struct Song { AudioKind kind; const char* name; double rate; int channels; int frames; };
    const Song songs[] = {
        { AudioKind::wav, "stereo.wav", 8000.0, 2, 2000 },
        { AudioKind::wav, "mono.wav", 48000.0, 1, 1500 },
        { AudioKind::aiff, "stereo.aiff", 22050.0, 2, 1200 },
        { AudioKind::flac, "stereo.flac", 44100.0, 2, 3000 },
        { AudioKind::flac, "mono.flac", 8000.0, 1, 1000 },
        { AudioKind::ogg, "stereo.ogg", 22050.0, 2, 2000 },
    };
    // Runs parallel to songs, by index: a song added, removed or moved there needs the same change
    // here.
    const int endingOf[] = { audioEntry(SongKind::wav),  audioEntry(SongKind::wav),  audioEntry(SongKind::aiff),
                             audioEntry(SongKind::flac), audioEntry(SongKind::flac), audioEntry(SongKind::ogg) };
    bool ok = true;
    for (size_t i = 0; i < std::size(songs); ++i)
    {
        const auto& s = songs[i];
        const auto file = temp.file(s.name);
        // ok comes last so that a failure does not skip the songs after it, yet still makes the
        // whole result false.
        ok = vmtest::writeAudioFile(file, s.kind, s.rate, s.channels, s.frames) && ok;
        const int ending = endingOf[i];
        // The index also spreads the seeds over rates and block sizes: the Ogg song, i = 5 and
        // ending 4, gets rate 1 and block size 1, so its byte is 4 + 6 + 12 = 22.
        ok = keep(file, juce::String(s.name) + "-named", audioPrefix(ending, (int) i % 2, (int) i % 4)) && ok;
        // Every kind also named .mp3, where the kind is found from the data.
        ok = keep(file, juce::String(s.name) + "-as-mp3", audioPrefix(audioEntry(SongKind::mp3), 1 - (int) i % 2)) && ok;
        // Entry 2 is the second aiff in the list, so fuzzendings::ending() names it with that
        // kind's second ending, if it has one.
        if (s.kind == AudioKind::aiff)
            ok = keep(file, juce::String(s.name) + "-by-its-other-ending", audioPrefix(audioEntry(SongKind::aiff, 1))) && ok;
    }

    const struct { const char* name; double rate; int channels; juce::StringArray args; } mp3s[] = {
        { "lame.mp3", 22050.0, 1, {} },
        { "plain.mp3", 44100.0, 2, { "-t" } },
        { "vbr.mp3", 32000.0, 2, { "-V", "5" } },
    };
    for (const auto& m : mp3s)
    {
        const auto file = temp.file(m.name);
        ok = vmtest::writeMp3(file, m.rate, m.channels, 2304, m.args) && ok;
        ok = keep(file, m.name, audioPrefix(audioEntry(SongKind::mp3), 0, 1)) && ok;
    }
    return ok;
}

//==== opus and mp4: files from the codecs' own encoders (opusenc, ffmpeg), short and tagged,
// a cover in one; the first byte as for audio, over each fuzzer's own endings.
bool encodedSeeds(const vmtest::TempDir& temp, const std::vector<std::pair<vmtest::Encoding, int>>& songs, int numEndings)
{
    // One sound and one picture serve every encoding, so the seeds differ by codec and container
    // rather than by content.
    const auto source = temp.file("source.wav");
    const auto cover = temp.file("cover.png");
    bool ok = vmtest::writeAudioFile(source, AudioKind::wav, 48000.0, 2, 2000)
              && vmtest::writeImage(cover, vmtest::makeQuadrantImage(8));
    int n = 0;
    for (const auto& [encoding, ending] : songs)
    {
        const auto song = temp.file("song" + juce::String(n) + ".bin");
        // Only the first song gets the cover; the others are given an empty File.
        const vmtest::EncodedTags tags { "Title", "Artist", "Album", "3", n == 0 ? cover : juce::File() };
        ok = vmtest::encodeSong(source, song, encoding, tags) && ok;
        // The same layout as audioPrefix(), with the caller's number of endings: for n = 3, ending
        // 2 and four endings it is 2 + 4 + 24 = 30. The song's own .bin name plays no part, as the
        // fuzzer names its file from this byte.
        const auto prefix = std::string(1, (char) (ending + numEndings * (n % 2) + 2 * numEndings * (n % 4)));
        ok = keep(song, "encoded-" + juce::String(n), prefix) && ok;
        ++n;
    }
    return ok;
}

// One song under each of the Ogg kind's endings.
bool opusSeeds(const vmtest::TempDir& temp)
{
    // The numbers are entries of opusKinds. Both are the same kind, and ending() gives the second
    // entry the next ending.
    return encodedSeeds(temp, { { vmtest::Encoding::opus, 0 }, { vmtest::Encoding::opus, 1 } },
                        (int) std::size(fuzzendings::opusKinds));
}

bool mp4Seeds(const vmtest::TempDir& temp)
{
    using vmtest::Encoding;
    // Gives -1 for a kind missing from mp4Kinds, so the four kinds looked up below have to stay in
    // that list.
    const auto entry = [](SongKind kind) { return fuzzendings::entryOf(fuzzendings::mp4Kinds, kind); };
    const int mp4 = entry(SongKind::mp4), ogg = entry(SongKind::ogg), wav = entry(SongKind::wav),
              aiff = entry(SongKind::aiff);
    // Order matters: the first song carries the cover, and each position sets the output rate and
    // block size. Eight songs go through the four block sizes twice.
    return encodedSeeds(temp, { { Encoding::aac, mp4 }, { Encoding::alac, mp4 }, { Encoding::oggFlac, ogg },
                                { Encoding::wavAlaw, wav }, { Encoding::wavImaAdpcm, wav }, { Encoding::wavFloat64, wav },
                                { Encoding::aiffMulaw, aiff }, { Encoding::aiffImaAdpcm, aiff } },
                        (int) std::size(fuzzendings::mp4Kinds));
}

//==== tags: ID3v2 of each version and encoding, ID3v1, Vorbis comments.
std::string id3v1(const std::string& title, const std::string& artist)
{
    // The fields add up to the fixed 128 bytes of an ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 28 + 3.
    std::string tag = "TAG";
    // Cuts text that is too long and fills short text with zero bytes, so later fields keep their
    // offsets: "Album" is followed by 25 zeros.
    auto field = [&](const std::string& text, size_t width) { tag += text.substr(0, width) + std::string(width - std::min(width, text.size()), '\0'); };
    field(title, 30);
    field(artist, 30);
    field("Album", 30);
    field("1999", 4);
    field("comment", 28);
    // A zero here, after a comment of only 28 bytes, is how ID3v1.1 marks the next byte as a track
    // number.
    tag += '\0';
    tag += '\x07';  // track 7
    tag += '\x11';  // genre
    return tag;
}

bool tagSeeds(const vmtest::TempDir& temp)
{
    // The untagged base for the ID3 seeds. Each variant tags a copy or builds a new file from it,
    // so no tag carries over into the next.
    const auto audio = temp.file("audio.mp3");
    bool ok = vmtest::writeMp3(audio, 22050.0, 1, 1152, { "-t" });
    const std::vector<vmtest::Id3TextFrame> frames { { "TIT2", "Title" }, { "TPE1", "Artist" }, { "TALB", "Album" },
                                                     { "TRCK", "3/12" }, { "TCON", "(17)Rock" } };

    const auto id3lib = temp.file("id3lib.mp3");
    ok = audio.copyFileTo(id3lib) && vmtest::writeId3libTag(id3lib, frames, 64) && keep(id3lib, "id3lib-v23") && ok;

    const vmtest::Id3Encoding encodings[] = { vmtest::Id3Encoding::latin1, vmtest::Id3Encoding::utf16,
                                              vmtest::Id3Encoding::utf16be, vmtest::Id3Encoding::utf8 };
    for (int version : { 3, 4 })
        for (auto encoding : encodings)
        {
            // ID3v2.3 defines only Latin-1 and UTF-16 text, so the loops make two files for
            // version 3 and four for version 4.
            if (version == 3 && (encoding == vmtest::Id3Encoding::utf16be || encoding == vmtest::Id3Encoding::utf8))
                continue;
            const auto file = temp.file("taglib.mp3");
            ok = audio.copyFileTo(file) && vmtest::writeTagLibId3(file, frames, version, encoding)
                 && keep(file, "taglib-v2" + juce::String(version) + "-" + juce::String((int) encoding)) && ok;
        }

    // Hand-made tags: unsynchronised, with an extended header, with padding, and a v2.2 one.
    const std::string title = vmtest::id3RawFrame(4, "TIT2", std::string("\x03", 1) + "Raw title");
    // The first byte of a text frame names its encoding, 3 for UTF-8 and 0 for Latin-1. The
    // explicit length is needed because a zero byte would otherwise end the string at once.
    const std::string artist = vmtest::id3RawFrame(4, "TPE1", std::string("\x00", 1) + "Raw artist");
    // A minimal v2.4 extended header: its size, which counts its own four bytes, then one flag
    // byte, left at zero.
    const std::string extended = vmtest::id3Syncsafe(6) + std::string("\x01\x00", 2);
    // In the tag flags, 0x80 is unsynchronisation and 0x40 announces the extended header. The v2.2
    // frame is 11 bytes: a three-letter id, a three-byte size of 5, then the encoding byte and
    // "Name".
    const struct { const char* name; std::string tag; } raws[] = {
        { "raw-v24", vmtest::id3RawTag(4, 0, title + artist, 32) },
        { "raw-v24-unsync", vmtest::id3RawTag(4, 0x80, title + artist) },
        { "raw-v24-extended", vmtest::id3RawTag(4, 0x40, extended + title) },
        { "raw-v23", vmtest::id3RawTag(3, 0, vmtest::id3RawFrame(3, "TIT2", std::string("\x00", 1) + "Old")) },
        { "raw-v22", vmtest::id3RawTag(2, 0, std::string("TT2\x00\x00\x05\x00Name", 11)) },
    };
    for (const auto& raw : raws)
    {
        const auto file = temp.file("raw.mp3");
        ok = vmtest::writeBytes(file, raw.tag, audio) && keep(file, raw.name) && ok;
    }

    const auto withV1 = temp.file("v1.mp3");
    // The tag goes after the audio because ID3v1 is looked for in a file's last 128 bytes.
    ok = vmtest::writeBytes(withV1, vmtest::fileBytes(audio) + id3v1("One title", "One artist")) && keep(withV1, "id3v1")
         && ok;

    const auto ogg = temp.file("comments.ogg");
    // Besides plain fields there are awkward ones: a second title whose name differs only in case,
    // which Vorbis comments treat as the same name, an entry without an equals sign, and one with
    // nothing before it.
    ok = vmtest::writeOggVorbis(ogg, { "TITLE=Ogg title", "ARTIST=Ogg artist", "ALBUM=Ogg album", "TRACKNUMBER=4",
                                       "title=second title", "no equals sign", "=empty name" },
                                8000, 1, 800)
         && keep(ogg, "vorbis-comments") && ok;
    return ok;
}

//==== pictures: JPEG and PNG covers, opaque and with alpha, square and not.
bool pictureSeeds(const vmtest::TempDir& temp)
{
    bool ok = true;
    // The fuzzer tries each input both as a JPEG and as a PNG, so every seed also serves as wrong
    // data for the other decoder.
    const struct { const char* name; juce::Image image; } pictures[] = {
        { "quadrants.png", vmtest::makeQuadrantImage(16) },
        { "alpha.png", vmtest::makeQuadrantImage(12, true) },
        { "quadrants.jpg", vmtest::makeQuadrantImage(16) },
        { "wide.jpg", vmtest::makeQuadrantImage(24).rescaled(40, 8) },
        { "wide.png", vmtest::makeQuadrantImage(24).rescaled(8, 30) },
    };
    for (const auto& p : pictures)
    {
        const auto file = temp.file(p.name);
        ok = vmtest::writeImage(file, p.image) && keep(file, p.name) && ok;
    }
    return ok;
}

const std::pair<const char*, std::function<bool(const vmtest::TempDir&)>> kinds[] = {
    { "audio", audioSeeds },
    { "opus", opusSeeds },
    { "mp4", mp4Seeds },
    { "tags", tagSeeds },
    { "pictures", pictureSeeds },
};
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <kind> <folder>\n", argv[0]);
        return 2;
    }
    // Image encoding makes JUCE singletons; they go at the end, as in the app.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String kind(argv[1]);
    // An absolute path in argv[2] is taken as it is; a relative one starts from the working
    // directory.
    folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    for (const auto& [name, write] : kinds)
        if (kind == name)
        {
            vmtest::TempDir temp;
            // The folder has to exist before write() runs, since keep() puts files straight into
            // it. A failure part way leaves the seeds already kept where they are.
            if (! folder.createDirectory() || ! write(temp) || written == 0)
            {
                std::fprintf(stderr, "could not write the %s seeds in %s\n", argv[1], argv[2]);
                return 1;
            }
            std::printf("%d %s seeds in %s\n", written, argv[1], argv[2]);
            juce::DeletedAtShutdown::deleteAll();
            return 0;
        }
    // Reached only when no name in the table matched; like a wrong argument count it returns 2,
    // while a failed write returns 1.
    std::fprintf(stderr, "unknown kind of seeds: %s\n", argv[1]);
    return 2;
}
