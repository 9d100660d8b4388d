#pragma once

// Shared by the two sides of playback: the message thread's (PlaybackEngine.cpp) and the
// audio thread's (AudioThread.cpp). Not for other files.
#include "engine/PlaybackEngine.h"

namespace engine
{
constexpr int blockSizeExpected = 2048;
constexpr int framesPerTimeUpdate = 44100;
}

// What the audio thread posts: the id, plus the Start it belongs to and the song it is
// about, so that a message still queued from an earlier Start, or one that lags behind the
// audio thread, cannot drive the display.
struct PlaybackEngine::EngineMessage : public juce::Message
{
    EngineMessage(int messageId, int sessionId, int songIndex) : id(messageId), session(sessionId), song(songIndex) {}
    const int id;
    const int session;
    const int song;
};
