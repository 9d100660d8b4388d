/*
 * Writes a 24-bit stereo FLAC from the caller's interleaved samples and then adds a title, an
 * album and ReplayGain comments to it. The audio is encoded through JUCE inside a block of its
 * own, so that the writer is destroyed and the file finished before TagLib opens it for the tags.
 * The title comes from the file's name. A failure in either step returns false and may leave a
 * partly made file behind.
 */
#include "support/TagFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace vmtest
{
namespace
{
// As taggers write them, whatever the locale: "-6.50 dB", "+3.00 dB", "0.988525".
std::string fixedText(float value, int decimals, bool signAlways)
{
    // to_chars writes no terminator, so the result ends at the returned pointer. The largest float
    // with six decimals takes 47 characters with its sign.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    std::string result(text, end);
    if (signAlways && value >= 0.0f)
        result.insert(0, "+");
    return result;
}
} // namespace

bool writeGainTaggedFlac(const juce::File& file, const std::vector<float>& interleavedStereo, int sampleRate,
                         const std::string& album, float trackGainDb, float albumGainDb, float trackPeak)
{
    {
        // A JUCE output stream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        auto out = file.createOutputStream();
        if (out == nullptr)
            return false;
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            flac.createWriterFor(out.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream from here; released earlier, it would leak when no writer was
        // made.
        out.release();

        const int frames = (int) (interleavedStereo.size() / 2);
        juce::AudioBuffer<float> buffer(2, juce::jmax(frames, 1));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, interleavedStereo[(size_t) (2 * i + c)]);
        if (frames > 0 && ! writer->writeFromAudioSampleBuffer(buffer, 0, frames))
            return false;
    }

    const std::string path = file.getFullPathName().toStdString();
    TagLib::FLAC::File tagged(path.c_str(), false);
    if (! tagged.isValid())
        return false;
    auto* comments = tagged.xiphComment(true);
    const auto add = [comments](const char* name, const std::string& value) {
        comments->addField(name, TagLib::String(value, TagLib::String::UTF8), false);
    };
    add("TITLE", file.getFileNameWithoutExtension().toStdString());
    add("ALBUM", album);
    // NaN means that the tag is left out, while 0 is written as "+0.00 dB".
    if (! std::isnan(trackGainDb))
        add("REPLAYGAIN_TRACK_GAIN", fixedText(trackGainDb, 2, true) + " dB");
    if (! std::isnan(albumGainDb))
        add("REPLAYGAIN_ALBUM_GAIN", fixedText(albumGainDb, 2, true) + " dB");
    if (! std::isnan(trackPeak))
        add("REPLAYGAIN_TRACK_PEAK", fixedText(trackPeak, 6, false));
    return tagged.save();
}
} // namespace vmtest
