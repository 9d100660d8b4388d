#include "audio/AudioReaderFactory.h"

#include "audio/FdInputStream.h"
#include "audio/JuceSampleSource.h"
#include "audio/MP3AudioFormat.h"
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
    return decoder::openCheckedJuceReader(format->decoderFormat, std::move(file), 0).release();
}
