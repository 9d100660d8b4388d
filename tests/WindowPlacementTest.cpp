#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

struct PlacementCase
{
    const char* name;
    R stored;
    std::vector<R> screens;
    R placed;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class WindowPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacement, KeepsAWindowWhoseTopCanBeGrabbedAndBringsBackTheOthers)
{
    const auto& c = GetParam();
    juce::Array<R> screens;
    for (auto& s : c.screens)
        screens.add(s);
    EXPECT_EQ(placeOnScreens(c.stored, { 600, 320 }, screens), c.placed);
}

const R main { 0, 0, 1280, 1024 };
const R right { 1280, 0, 1920, 1080 };

INSTANTIATE_TEST_SUITE_P(Table, WindowPlacement, ::testing::Values(
    PlacementCase { "OnTheScreen", R(100, 80, 900, 700), { main }, R(100, 80, 900, 700) },
    PlacementCase { "OnTheSecondScreen", R(2000, 100, 800, 600), { main, right }, R(2000, 100, 800, 600) },
    // Hanging off the bottom and right with its top edge on: left where the user put it.
    PlacementCase { "MostlyOffButGrabbable", R(1180, 900, 800, 600), { main }, R(1180, 900, 800, 600) },
    // A monitor since unplugged: onto the main screen, moved the least.
    PlacementCase { "OnAScreenNoLongerThere", R(2000, 100, 800, 600), { main }, R(480, 100, 800, 600) },
    PlacementCase { "FarAway", R(-50000, 90000, 800, 600), { main }, R(0, 424, 800, 600) },
    // Only the bottom shows: the title bar is above the screen.
    PlacementCase { "TopAboveTheScreen", R(100, -590, 800, 600), { main }, R(100, 0, 800, 600) },
    // Only 40 px of the top edge on the screen: too little to grab.
    PlacementCase { "SliverOfTheTopEdge", R(-760, 50, 800, 600), { main }, R(0, 50, 800, 600) },
    PlacementCase { "ExactlyEnoughToGrab", R(-736, 50, 800, 600), { main }, R(-736, 50, 800, 600) },
    // Moved onto the screen it overlaps most.
    PlacementCase { "OverlapsTheSecondMost", R(1500, -700, 800, 900), { main, right }, R(1500, 0, 800, 900) },
    // Larger than the screen it is moved onto: as large as that screen.
    PlacementCase { "LargerThanTheScreen", R(3000, 3000, 2500, 1600), { main }, R(0, 0, 1280, 1024) },
    // Below the minimum (a hand edit): the minimum.
    PlacementCase { "SmallerThanTheMinimum", R(100, 100, 50, 40), { main }, R(100, 100, 600, 320) },
    PlacementCase { "ScreenSmallerThanTheMinimum", R(900, 900, 800, 600), { R(0, 0, 500, 300) }, R(0, 0, 600, 320) },
    PlacementCase { "NoScreensKnown", R(-9000, 0, 800, 600), {}, R(-9000, 0, 800, 600) }),
    [](const auto& info) { return std::string(info.param.name); });
}
