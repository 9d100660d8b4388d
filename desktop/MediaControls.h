#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

// What comes after a song: the desktop's names for the player's repeat modes.
enum class LoopStatus
{
    none,     // playback stops after the last song
    track,    // the song plays again
    playlist  // the list starts again
};

// What the desktop (media keys, panels, playerctl) may ask of the player. The desktop service
// makes every one of these calls on the JUCE message thread.
class MediaControls
{
public:
    virtual ~MediaControls() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Relative to the playing position; a negative offset seeks back.
    virtual void seekBy(std::int64_t offsetUs) = 0;
    virtual void setPosition(std::int64_t positionUs) = 0;
    // 0 to 1, a linear gain.
    virtual void setVolume(double volume) = 0;
    virtual void setShuffle(bool on) = 0;
    virtual void setLoopStatus(LoopStatus status) = 0;
    // A local file to add to the Sandbox as a drop would, played when nothing plays. False
    // when it is not a song (the player has said so).
    virtual bool openFile(const juce::String& path) = 0;
    virtual void raise() = 0;
    virtual void quit() = 0;
};

// The desktop counts time in whole microseconds.
inline std::int64_t toMicroseconds(double seconds) { return (std::int64_t) std::llround(seconds * 1.0e6); }

enum class PlaybackStatus { stopped, playing, paused };

// The player's state as the desktop shows it; the player pushes a new one whenever any of it
// changes (MprisService::update). Texts as the window shows them.
struct MediaState
{
    PlaybackStatus status = PlaybackStatus::stopped;
    juce::String path; // the current song's file; empty when there is none
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String track; // the tag's text ("7", "7/12", "A1")
    std::int64_t lengthUs = 0;
    juce::String coverFile; // an image file of the song's cover, or empty
    double volume = 1.0;
    bool shuffle = false;
    LoopStatus loopStatus = LoopStatus::none;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
};
