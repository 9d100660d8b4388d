#include "audio/AudioReaderFactory.h"

#include "audio/MP3AudioFormat.h"

#include <memory>

namespace
{
std::unique_ptr<juce::AudioFormat> formatForPath(const juce::String& path)
{
    // Case matters on purpose: ".MP3" or ".Wav" are not ours to play.
    if (path.endsWith(".wav"))
        return std::make_unique<juce::WavAudioFormat>();
    if (path.endsWith(".aif") || path.endsWith(".aiff"))
        return std::make_unique<juce::AiffAudioFormat>();
    if (path.endsWith(".flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    if (path.endsWith(".ogg"))
        return std::make_unique<juce::OggVorbisAudioFormat>();
    if (path.endsWith(".mp3"))
        return std::make_unique<MP3AudioFormat>();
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
