#pragma once

// Shared by the two sides of playback: the message thread's (PlaybackEngine.cpp) and the
// audio thread's (AudioThread.cpp). Not for other files.
#include "engine/PlaybackEngine.h"

namespace engine
{
constexpr int blockSizeExpected = 2048;
constexpr int framesPerTimeUpdate = 44100;
}
