#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "library/Playlist.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Finds the exact lengths of songs whose rows hold an estimate (an MP3 without a frame count,
// whose length only a walk over every frame tells), one file at a time on a thread of its own,
// so that a load shows its rows at once and corrects them later.
//
// The lengths are the decoder's: the song is opened with the playlist's opener, as for
// playing. The found lengths reach the callback on the message thread, a batch at a time.
class LengthScanner : private juce::Timer
{
public:
    // By path, as Playlist::setExactLengths takes them.
    using Lengths = std::map<juce::String, Playlist::Length>;
    using Opener = std::function<juce::AudioFormatReader*(const juce::String&)>;

    // found: message thread, with the lengths found since the last call.
    explicit LengthScanner(std::function<void(Lengths&)> found);
    ~LengthScanner() override;

    // Message thread. Queues paths after those waiting, or before them with first (the song
    // about to play). A file that no longer opens is left as it is.
    void scan(const juce::StringArray& paths, Opener opener, bool first = false);
    // Drops everything queued or found and not yet told; the file being read is let go.
    void cancel();
    // Whether anything is queued, being read, or found and not yet told.
    bool isBusy() const;

private:
    struct Job
    {
        juce::String path;
        Opener opener;
    };

    void timerCallback() override;
    void run();

    std::function<void(Lengths&)> found;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> queue;
    Lengths done;
    unsigned generation = 0;  // moves on at each cancel: what the thread is reading is dropped
    bool reading = false;
    bool quitting = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE(LengthScanner)
};
