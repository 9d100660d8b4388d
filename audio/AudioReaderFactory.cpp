#include "audio/AudioReaderFactory.h"

#include "audio/FdInputStream.h"
#include "audio/JuceSampleSource.h"
#include "audio/LibavSampleSource.h"
#include "audio/MP3AudioFormat.h"
#include "audio/OggPage.h"
#include "audio/OpusSampleSource.h"
#include "audio/SongKind.h"

juce::AudioFormatReader* createReaderForFile(const juce::String& path)
{
    const auto* format = songFormatOfPath(path);
    if (format == nullptr)
        return nullptr;
    // getChildFile resolves a relative path against the working folder, as opening it would.
    const auto name = juce::File::getCurrentWorkingDirectory().getChildFile(path).getFullPathName();
    // The one open of the file, checked before any decoder sees it: no permission, a folder,
    // a FIFO, no descriptor left or a file gone all end here. (JUCE's FLAC reader handed a
    // stream that did not open asks it for more for ever.)
    auto file = decoder::openRegularFileStream(name.toRawUTF8());
    if (file == nullptr)
        return nullptr;
    if (format->decoderFormat == decoder::FF_AUTODETECT)
        return MP3AudioFormat().createReaderFor(std::move(file));
    // An Ogg file is read by the codec its first page names, whatever its ending.
    if (format->decoderFormat == decoder::FF_OGG && decoder::oggStreamCodec(*file, 0) == decoder::OggCodec::opus)
        return createSampleSourceReader(decoder::openOpusSampleSource(std::move(file), 0), "Ogg Opus file");
    // MP4, FLAC in Ogg, and the WAV and AIFF codings JUCE does not decode go to FFmpeg; every
    // file JUCE reads stays with JUCE.
    if (const auto input = decoder::libavInputOf(format->decoderFormat, *file); input != decoder::LibavInput::none)
        return createSampleSourceReader(decoder::openLibavSampleSource(std::move(file), input), "FFmpeg");
    if (format->decoderFormat == decoder::FF_MP4)
        return nullptr;
    return decoder::openCheckedJuceReader(format->decoderFormat, std::move(file), 0).release();
}
