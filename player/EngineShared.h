#pragma once

// Shared by the two sides of playback: the message thread's controls (PlaybackEngine.cpp)
// and the audio thread with its output stream (AudioThread.cpp). Not for other files.
#include "player/MainWindow.h"

namespace engine
{
constexpr int blockSizeExpected = 2048;
constexpr int framesPerTimeUpdate = 44100;

// What the audio thread posts: the id, plus the Start it belongs to and the song it is
// about, so that a message still queued from an earlier Start, or one that lags behind
// the audio thread, cannot drive the display.
struct EngineMessage : public MainWindow::PlayerMessage
{
    EngineMessage(int messageId, int sessionId, int songIndex)
        : PlayerMessage(messageId), session(sessionId), song(songIndex) {}
    const int session;
    const int song;
};

// Message thread, with no callback running: the transport lets go of its source, and both
// slots are emptied before their readers go.
void releaseTransport(MainWindow& player);
void deleteReaderSources(MainWindow& player);
}
