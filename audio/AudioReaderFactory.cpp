#include "audio/AudioReaderFactory.h"

#include "audio/FdInputStream.h"
#include "audio/JuceSampleSource.h"
#include "audio/MP3AudioFormat.h"
#include "audio/SongKind.h"

namespace
{
// A file named .mp3 is left to the decoder to recognise; every other ending names the data it
// must hold.
bool kindForPath(const juce::String& path, decoder::FileFormat& kind)
{
    switch (songKindOfPath(path))
    {
        case SongKind::wav: kind = decoder::FF_WAV; return true;
        case SongKind::aiff: kind = decoder::FF_AIFF; return true;
        case SongKind::flac: kind = decoder::FF_FLAC; return true;
        case SongKind::ogg: kind = decoder::FF_OGG; return true;
        case SongKind::mp3: kind = decoder::FF_AUTODETECT; return true;
        case SongKind::none: break;
    }
    return false;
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
