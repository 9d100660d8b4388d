#pragma once

// The engine's test support with the window: the player on a fake output.
#include "EngineTestSupport.h"
#include "library/Playlist.h"
#include "player/MainWindow.h"
#include "TestSupport.h"

namespace vmtest
{
// Runs the message loop until the window's load (a folder, the Sandbox) has ended.
bool waitUntilLoaded(MainWindow& window, int limitMs = 60000);

// The window with a fake output in place of the sound device.
std::unique_ptr<MainWindow> makeWindowWithFakeOutput(FakeOutput*& output, double outputRate = 44100.0);
}
