#pragma once

#include "cover/AlbumCoverDisplay2.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

namespace vmtest
{
// A mouse-up on the component as the framework would deliver it, without the X server.
inline juce::MouseEvent mouseUpOn(juce::Component& component,
                                  juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier,
                                  bool afterDrag = false)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre, buttons,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now,
                            afterDrag ? centre.translated(-20.0f, -20.0f) : centre, now, 1, afterDrag);
}

// One pixel a screenshot must show: where, what colour, and how far each channel may stray.
struct PixelExpectation
{
    int x, y;
    juce::Colour colour;
    int tolerance;
    const char* what;
};

// The expectations the image does not meet, described one a line (empty when all hold).
inline juce::String describeMismatches(const juce::Image& image, const std::vector<PixelExpectation>& expected)
{
    if (! image.isValid())
        return "no image";
    juce::String out;
    for (const auto& e : expected)
    {
        const auto c = image.getPixelAt(e.x, e.y);
        const bool near = std::abs(c.getRed() - e.colour.getRed()) <= e.tolerance
                          && std::abs(c.getGreen() - e.colour.getGreen()) <= e.tolerance
                          && std::abs(c.getBlue() - e.colour.getBlue()) <= e.tolerance;
        if (! near)
            out << e.what << " at (" << e.x << ", " << e.y << "): got " << c.toDisplayString(false)
                << ", want " << e.colour.toDisplayString(false) << "\n";
    }
    return out;
}

// A parent that lays the cover out as the player does: 56 x 56, 8 from the top, 64 left
// of the right edge.
struct Stage : public juce::Component
{
    Stage(int width, int height)
    {
        addAndMakeVisible(cover);
        setSize(width, height);
    }
    void resized() override { cover.setBounds(getWidth() - 64, 8, 56, 56); }
    void click(juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier, bool afterDrag = false)
    {
        cover.mouseUp(mouseUpOn(cover, buttons, afterDrag));
    }
    // Steps the animation until the timer stops; the bounds after each step.
    std::vector<juce::Rectangle<int>> runToRest()
    {
        std::vector<juce::Rectangle<int>> seen;
        while (cover.isTimerRunning() && seen.size() < 100)
        {
            cover.timerCallback();
            seen.push_back(cover.getBounds());
        }
        return seen;
    }
    AlbumCoverDisplay2 cover;
};

// Puts a component on the test display, at the screen's top left.
inline void showOnScreen(juce::Component& component)
{
    component.setTopLeftPosition(0, 0);
    component.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    component.setVisible(true);
}
}
