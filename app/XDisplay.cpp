#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/XDisplay.h"

bool xDisplayIsOpen()
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        return false;
    // A display that did not open leaves the window system without one (and without Xlib's
    // functions): any window made then would crash.
    auto* system = juce::XWindowSystem::getInstance();
    return system != nullptr && system->getDisplay() != nullptr;
}
