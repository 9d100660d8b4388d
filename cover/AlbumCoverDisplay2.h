#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder until the OpenGL cover lands: a white square.
class AlbumCoverDisplay2 : public juce::Component
{
public:
    AlbumCoverDisplay2() = default;
    void loadCoverForSong(const juce::String& songPath) {}
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};
