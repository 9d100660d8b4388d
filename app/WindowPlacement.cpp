/*
 * Fits a remembered window rectangle to the screens there are now. placeOnScreens grows it to the
 * minimum, keeps it if one screen shows enough of its top edge, and otherwise picks a target
 * screen and fits each axis on its own. It relies on the order currentScreens builds, since the
 * first screen is the fallback.
 */
#include "app/WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace
{
bool topEdgeIsOn(juce::Rectangle<int> window, juce::Rectangle<int> screen)
{
    // Both demands shrink with a window smaller than the grip. On a screen starting at 0, a window
    // at y = -1 shows only 31 of the 32 rows and fails.
    const auto grip = window.withHeight(juce::jmin(32, window.getHeight())).getIntersection(screen);
    return grip.getWidth() >= juce::jmin(64, window.getWidth()) && grip.getHeight() >= juce::jmin(32, window.getHeight());
}

juce::int64 overlap(juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const auto common = a.getIntersection(b);
    // Widened before multiplying, so that a large area cannot overflow int.
    return (juce::int64) common.getWidth() * common.getHeight();
}
}

juce::Rectangle<int> placeOnScreens(juce::Rectangle<int> wanted, juce::Point<int> minimum,
                                    const juce::Array<juce::Rectangle<int>>& screens)
{
    auto window = wanted.withSize(juce::jmax(wanted.getWidth(), minimum.x), juce::jmax(wanted.getHeight(), minimum.y));
    if (screens.isEmpty())
        return window;
    for (const auto& screen : screens)
        if (topEdgeIsOn(window, screen))
            return window;

    auto target = screens.getFirst();
    juce::int64 most = 0;
    for (const auto& screen : screens)
    {
        // Strictly greater, so the earlier screen wins a tie.
        if (const auto o = overlap(window, screen); o > most)
        {
            most = o;
            target = screen;
        }
    }
    // Along each axis: as large as the screen allows, then moved the least to lie on it (at
    // its start when it is larger even so).
    const auto fit = [](int start, int length, int least, int screenStart, int screenLength) {
        // The minimum is applied last and so beats the screen's length. On a screen from 0 to
        // 1920, start 1900 and length 800 give start 1120; a minimum of 2000 gives start 0 and
        // runs over the far end.
        length = juce::jmax(least, juce::jmin(length, screenLength));
        start = juce::jmax(screenStart, juce::jmin(start, screenStart + screenLength - length));
        return std::make_pair(start, length);
    };
    const auto [x, width] = fit(window.getX(), window.getWidth(), minimum.x, target.getX(), target.getWidth());
    const auto [y, height] = fit(window.getY(), window.getHeight(), minimum.y, target.getY(), target.getHeight());
    return { x, y, width, height };
}

juce::Array<juce::Rectangle<int>> currentScreens()
{
    juce::Array<juce::Rectangle<int>> screens;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    for (const auto& display : displays.displays)
    {
        if (display.isMain)
            screens.insert(0, display.userArea);
        else
            screens.add(display.userArea);
    }
    return screens;
}
