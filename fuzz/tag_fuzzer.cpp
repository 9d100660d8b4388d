// Feeds arbitrary bytes to readTagForFile as an MP3, an Ogg Vorbis (with its pages' checksums
// made right, so that the comments behind them are reached), a FLAC and a WAV file. Whatever the
// bytes, a gain read is a believable one.
#include "Checksums.h"
#include "tags/Tag.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
std::string folder;

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/vm-tag-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    folder = pattern;
    return 0;
}

namespace
{
// A gain or peak is either unsaid (NaN) or a believable measurement: junk never passes as one.
bool gainsBelievable(const Tag& tag)
{
    const auto& gain = tag.getReplayGain();
    const auto gainOk = [](float db) { return std::isnan(db) || std::fabs(db) <= replaygain::maxGainDb; };
    const auto peakOk = [](float peak) { return std::isnan(peak) || (peak > 0.0f && peak <= replaygain::maxPeak); };
    return gainOk(gain.trackGainDb) && gainOk(gain.albumGainDb) && peakOk(gain.trackPeak) && peakOk(gain.albumPeak);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string mp3 = folder + "/01 - song.mp3";
    const std::string ogg = folder + "/01 - song.ogg";
    std::vector<uint8_t> oggBytes(data, data + size);
    fuzzinput::fixOggPageCrcs(oggBytes);
    if (! writeFile(mp3, data, size) || ! writeFile(ogg, oggBytes.data(), oggBytes.size()))
        std::abort();

    // An MP3 always has a title (its own or the file name's) and never a length of its own.
    const Tag fromMp3 = readTagForFile(juce::String::fromUTF8(mp3.c_str()));
    if (fromMp3.getTitle().empty() || fromMp3.getLength() != 210)
        std::abort();

    const Tag fromOgg = readTagForFile(juce::String::fromUTF8(ogg.c_str()));
    (void) tagTextToDisplay(fromOgg.getTitle() + fromOgg.getArtist() + fromMp3.getArtist());

    const std::string flac = folder + "/01 - song.flac";
    const std::string wav = folder + "/01 - song.wav";
    if (! writeFile(flac, data, size) || ! writeFile(wav, data, size))
        std::abort();

    // A FLAC is read wholly or not at all: with anything read, it has a title.
    const Tag fromFlac = readTagForFile(juce::String::fromUTF8(flac.c_str()));
    if (fromFlac.getTitle().empty() && (! fromFlac.getArtist().empty() || fromFlac.getLength() != 210))
        std::abort();

    // A WAV keeps the file name's title unless its ID3 chunk has one, and never a length.
    const Tag fromWav = readTagForFile(juce::String::fromUTF8(wav.c_str()));
    if (fromWav.getTitle().empty() || fromWav.getLength() != 210)
        std::abort();
    (void) tagTextToDisplay(fromFlac.getTitle() + fromFlac.getAlbum() + fromWav.getArtist());
    if (! gainsBelievable(fromMp3) || ! gainsBelievable(fromOgg) || ! gainsBelievable(fromFlac) || ! gainsBelievable(fromWav))
        std::abort();
    return 0;
}
