/*
 * Makes encoded test songs from a WAV source by running opusenc or ffmpeg, and decodes songs back
 * to floats for comparison. The encoding picks the codec and container names, and the command line
 * is built up from them, the tags that are not empty and the options for the MP4 variants. One
 * variant needs a second pass, in which TagLib writes the trim data into the finished file. Failed
 * encoder or decoder runs are reported as test failures along with the tool's output, besides the
 * false or empty result.
 */
#include "support/EncodedFixtures.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <cstring>
#include <memory>
#include <string>

namespace vmtest
{
namespace
{
const char* ffmpegCodec(Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::aac: case Encoding::aacMovieInMilliseconds: case Encoding::aacWithoutEditList:
        case Encoding::aacItunesTrim:
            return "aac";
        case Encoding::alac: return "alac";
        case Encoding::oggFlac: return "flac";
        case Encoding::wavAlaw: case Encoding::aiffAlaw: return "pcm_alaw";
        case Encoding::wavMulaw: case Encoding::aiffMulaw: return "pcm_mulaw";
        case Encoding::wavFloat64: return "pcm_f64le";
        case Encoding::aiffFloat64: return "pcm_f64be";
        case Encoding::wavImaAdpcm: return "adpcm_ima_wav";
        case Encoding::aiffImaAdpcm: return "adpcm_ima_qt";
        // Opus has no name here because encodeSong() hands it to opusenc and never asks.
        case Encoding::opus: break;
    }
    return "";
}

const char* ffmpegContainer(Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::aac: case Encoding::aacMovieInMilliseconds: case Encoding::aacWithoutEditList:
        case Encoding::aacItunesTrim: case Encoding::alac:
            return "mp4";
        case Encoding::oggFlac: return "ogg";
        case Encoding::aiffAlaw: case Encoding::aiffMulaw: case Encoding::aiffFloat64: case Encoding::aiffImaAdpcm:
            return "aiff";
        // The WAV encodings end up here. Opus would too, but its branch in encodeSong() does not
        // use this function.
        default: return "wav";
    }
}

// iTunSMPB as iTunes writes it: a zero, then in hexadecimal the encoder's delay (ffmpeg's AAC
// encoder primes 1024 samples), the padding to its last whole frame of 1024, and the song's
// samples; eight zero fields after.
bool addItunesTrim(const juce::File& source, const juce::File& target)
{
    // The reader takes over the released stream; the true makes createReaderFor() delete it if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(juce::WavAudioFormat().createReaderFor(source.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << source.getFullPathName();
        return false;
    }
    constexpr juce::int64 delay = 1024;
    const auto frames = reader->lengthInSamples;
    // Rounds delay plus song up to whole frames and takes both off again. For 48000 samples: 49024
    // rounds up to 49152, leaving 128, so the fields read 00000400, 00000080 and 000000000000BB80.
    const auto padding = (delay + frames + 1023) / 1024 * 1024 - delay - frames;
    auto text = " 00000000 " + juce::String::toHexString((juce::int64) delay).paddedLeft('0', 8).toUpperCase() + " "
                + juce::String::toHexString(padding).paddedLeft('0', 8).toUpperCase() + " "
                + juce::String::toHexString(frames).paddedLeft('0', 16).toUpperCase();
    for (int i = 0; i < 8; ++i)
        text << " 00000000";
    TagLib::MP4::File file(target.getFullPathName().toRawUTF8());
    if (! file.isValid())
        return false;
    // Four dashes, a domain and a name form the key of a freeform MP4 item.
    file.tag()->setItem("----:com.apple.iTunes:iTunSMPB", TagLib::StringList(TagLib::String(text.toRawUTF8(), TagLib::String::UTF8)));
    if (! file.save())
    {
        ADD_FAILURE() << "TagLib could not write iTunSMPB into " << target.getFullPathName();
        return false;
    }
    return true;
}
}

bool encodeSong(const juce::File& source, const juce::File& target, Encoding encoding, const EncodedTags& tags)
{
    juce::StringArray command;
    if (encoding == Encoding::opus)
    {
        command = { "opusenc", "--quiet" };
        const std::pair<const char*, juce::String> options[] = {
            { "--title", tags.title }, { "--artist", tags.artist }, { "--album", tags.album }, { "--tracknumber", tags.track }
        };
        for (const auto& [option, value] : options)
            if (value.isNotEmpty())
                command.addArray({ option, value });
        // A default-constructed File stands for no cover.
        if (tags.cover != juce::File())
            command.addArray({ "--picture", tags.cover.getFullPathName() });
        command.addArray({ source.getFullPathName(), target.getFullPathName() });
    }
    else
    {
        command = { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.getFullPathName() };
        // Compared as a std::string, since == on two char pointers would compare addresses.
        const bool mp4 = std::string(ffmpegContainer(encoding)) == "mp4";
        // The cover is a second input, so both streams are mapped by hand. Its bytes are copied
        // without re-encoding, and attached_pic marks it as a cover, not a film. The other ffmpeg
        // containers get no cover.
        if (mp4 && tags.cover != juce::File())
            command.addArray({ "-i", tags.cover.getFullPathName(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                               "-disposition:v", "attached_pic" });
        command.addArray({ "-c:a", ffmpegCodec(encoding) });
        const std::pair<const char*, juce::String> fields[] = {
            { "title", tags.title }, { "artist", tags.artist }, { "album", tags.album }, { "track", tags.track }
        };
        for (const auto& [field, value] : fields)
            if (value.isNotEmpty())
                command.addArray({ "-metadata", juce::String(field) + "=" + value });
        // The movie's time scale that of the sources (48 kHz): the edit list then states the
        // length exactly.
        if (mp4 && encoding != Encoding::aacMovieInMilliseconds)
            command.addArray({ "-movie_timescale", "48000" });
        // With the trim variant the edit list is left out as well, so that iTunSMPB is what states
        // the song's start and length.
        if (encoding == Encoding::aacWithoutEditList || encoding == Encoding::aacItunesTrim)
            command.addArray({ "-use_editlist", "0" });
        // The target comes last because ffmpeg applies output options to the file named after
        // them.
        command.addArray({ "-f", ffmpegContainer(encoding), target.getFullPathName() });
    }
    juce::String output;
    if (runCommand(command, &output) != 0)
    {
        ADD_FAILURE() << command.joinIntoString(" ") << ": " << output;
        return false;
    }
    // The trim is added only now, as it edits the file ffmpeg has finished; other encodings are
    // done at this point.
    return encoding != Encoding::aacItunesTrim || addItunesTrim(source, target);
}

// The result is interleaved stereo whatever the song has, because of "-ac 2", at the song's own
// sample rate.
std::vector<float> decodeWithFfmpeg(const juce::File& song)
{
    TempDir temp;
    const auto raw = temp.file("decoded.raw");
    juce::String output;
    if (runCommand({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", song.getFullPathName(), "-f", "f32le", "-ac", "2",
                     "-c:a", "pcm_f32le", raw.getFullPathName() }, &output) != 0)
    {
        ADD_FAILURE() << "ffmpeg could not decode " << song.getFullPathName() << ": " << output;
        return {};
    }
    juce::MemoryBlock block;
    raw.loadFileAsData(block);
    // The raw file has no header, so its size gives the count: one second of stereo at 48 kHz is
    // 384000 bytes, or 96000 floats. The copy below takes the little-endian values as they are,
    // which needs a little-endian host.
    std::vector<float> result(block.getSize() / sizeof(float));
    std::memcpy(result.data(), block.getData(), result.size() * sizeof(float));
    return result;
}
}
