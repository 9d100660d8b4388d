#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/XEventWaker.h"

// The top-level window; its content is the player.
class StupidWindow : public juce::DocumentWindow
{
public:
    explicit StupidWindow(const juce::StringArray& files);
    ~StupidWindow() override;

    void closeButtonPressed() override;

private:
    XEventWaker xEventWaker { *this };
};
