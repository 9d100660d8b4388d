#include "audio/AudioReaderFactory.h"

#include "audio/MP3AudioFormat.h"
#include "audio/SongKind.h"

#include <memory>

namespace
{
std::unique_ptr<juce::AudioFormat> formatForPath(const juce::String& path)
{
    switch (songKindOfPath(path))
    {
        case SongKind::wav: return std::make_unique<juce::WavAudioFormat>();
        case SongKind::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case SongKind::flac: return std::make_unique<juce::FlacAudioFormat>();
        case SongKind::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
        case SongKind::mp3: return std::make_unique<MP3AudioFormat>();
        case SongKind::none: break;
    }
    return nullptr;
}
}

juce::AudioFormatReader* createReaderForFile(const juce::String& path)
{
    auto format = formatForPath(path);
    if (format == nullptr)
        return nullptr;
    // getChildFile resolves a relative path against the working folder, as opening it would.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    // The format deletes the stream when it cannot open it; otherwise the reader owns it.
    return format->createReaderFor(new juce::FileInputStream(file), true);
}
