/*
 * Builds the player window on a fake output and pumps messages until its loading ends.
 */
#include "PlaybackTestSupport.h"

namespace vmtest
{
bool waitUntilLoaded(MainWindow& window, int limitMs)
{
    return pumpUntil([&window] { return ! window.isLoading(); }, limitMs);
}

std::unique_ptr<MainWindow> makeWindowWithFakeOutput(FakeOutput*& output, double outputRate)
{
    auto fake = std::make_unique<FakeOutput>(outputRate);
    // Taken before the move, which leaves fake empty.
    output = fake.get();
    return std::make_unique<MainWindow>(juce::String(), std::move(fake));
}
}
