#pragma once

#include <juce_gui_basics/juce_gui_basics.h>


// The top-level window; its content is the player.
class StupidWindow : public juce::DocumentWindow
{
public:
    explicit StupidWindow(const juce::StringArray& files);
    ~StupidWindow() override;

    void closeButtonPressed() override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void focusGained(FocusChangeType cause) override;

private:
    // The size the window last asked for itself, below the minimum; not asked for twice.
    juce::Rectangle<int> minimumAskedAt;
    // The native window whose first paint has been followed by the minimum told again.
    juce::ComponentPeer* minimumToldAfterFirstPaint = nullptr;
};
