#include "audio/AudioReaderFactory.h"

#include "audio/FdInputStream.h"
#include "audio/JuceSampleSource.h"
#include "audio/MP3AudioFormat.h"

namespace
{
// Case matters on purpose: ".MP3" or ".Wav" are not ours to play. A file named .mp3 is left
// to the decoder to recognise; every other ending names the data it must hold.
bool kindForPath(const juce::String& path, decoder::FileFormat& kind)
{
    if (path.endsWith(".wav"))
        kind = decoder::FF_WAV;
    else if (path.endsWith(".aif") || path.endsWith(".aiff"))
        kind = decoder::FF_AIFF;
    else if (path.endsWith(".flac"))
        kind = decoder::FF_FLAC;
    else if (path.endsWith(".ogg"))
        kind = decoder::FF_OGG;
    else if (path.endsWith(".mp3"))
        kind = decoder::FF_AUTODETECT;
    else
        return false;
    return true;
}
}

juce::AudioFormatReader* createReaderForFile(const juce::String& path)
{
    decoder::FileFormat kind {};
    if (! kindForPath(path, kind))
        return nullptr;
    // getChildFile resolves a relative path against the working folder, as opening it would.
    const auto name = juce::File::getCurrentWorkingDirectory().getChildFile(path).getFullPathName();
    // The one open of the file, checked before any decoder sees it: no permission, a folder,
    // a FIFO, no descriptor left or a file gone all end here. (JUCE's FLAC reader handed a
    // stream that did not open asks it for more for ever.)
    auto file = decoder::openRegularFileStream(name.toRawUTF8());
    if (file == nullptr)
        return nullptr;
    if (kind == decoder::FF_AUTODETECT)
        return MP3AudioFormat().createReaderFor(std::move(file));
    return decoder::openCheckedJuceReader(kind, std::move(file), 0).release();
}
