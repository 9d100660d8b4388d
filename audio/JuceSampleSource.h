#pragma once

#include "audio/FdInputStream.h"
#include "audio/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace decoder
{
// JUCE's reader for WAV, AIFF, FLAC or Ogg Vorbis data (fileFormat) from dataStart on, once the
// header has passed the structural checks (audio/HeaderChecks.h); its length cut to what the
// bytes hold. Null for anything refused.
std::unique_ptr<juce::AudioFormatReader> openCheckedJuceReader(FileFormat fileFormat,
                                                                std::unique_ptr<FdInputStream> file,
                                                                juce::int64 dataStart);

// WAV, AIFF, FLAC or Ogg Vorbis data through JUCE's own reader for that kind (fileFormat),
// starting at dataStart. 8-bit data is delivered as SF_U8, everything else as SF_S16.
SampleSource* openJuceSampleSource(FileFormat fileFormat, std::unique_ptr<FdInputStream> file,
                                   juce::int64 dataStart);
}
