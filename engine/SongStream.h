#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

// One song decoded ahead of the audio thread, into a ring of stereo frames at the song's own
// rate. Three parties, no lock:
// - the filling side (the engine's opening thread until the stream is handed over, then its
//   read-ahead thread) decodes from the reader into the free part of the ring;
// - the audio thread takes frames out;
// - the message thread may ask for a seek, which the filling side carries out and the audio
//   thread takes up at its next read: until then it plays on from where it was.
// Each side moves only its own counters; written and taken count frames since the start.
// The audio thread raises the refill signal when its reads leave the ring below half (or a
// seek is on its way), so the filling side decodes in large steps and sleeps in between.
struct RefillSignal
{
    virtual ~RefillSignal() = default;
    // Audio thread: must not block.
    virtual void raise() noexcept = 0;
};

class SongStream
{
public:
    // Holds up to bufferSeconds of the song, less a sixteenth kept free: a seek's first frames
    // are decoded there at once, while the audio thread still plays the frames before it.
    SongStream(std::unique_ptr<juce::AudioFormatReader> source, double bufferSeconds);

    double getSampleRate() const { return sampleRate; }
    juce::int64 getLengthInFrames() const { return length; }
    juce::AudioFormatReader& getReader() { return *reader; }

    // Filling side: decodes up to maxFrames into the free room; the frames decoded (0 when
    // the ring is full or the song decoded to its end).
    int fill(int maxFrames);

    // Audio thread: copies up to frames frames; returns how many there were. Fewer than
    // asked at the song's end, or when the filling side is behind (an underrun).
    int read(float* left, float* right, int frames);
    // Audio thread: frames frames, or all the rest of the song, are decoded and no seek is
    // on its way.
    bool holds(int frames) const;
    // The frame the audio thread takes next, if decoded (before the stream is handed over).
    bool peek(float& left, float& right) const;
    // Audio thread: how many frames a read could take now, and how many of the song are left
    // to take (a read that could take them all is not short of anything).
    juce::int64 getReadableFrames() const;
    juce::int64 getFramesLeft() const { return length - songFrame; }
    // Audio thread: every frame of the song has been taken.
    bool isAtEnd() const { return songFrame >= length; }
    // Audio thread: a seek has landed since the last read; the frame it landed on, else -1.
    juce::int64 takeLandedSeek();

    // Message thread: go on from frame, as soon as the filling side has decoded there. The
    // filling side is not woken by this: whoever asks for the seek wakes it.
    void seek(juce::int64 frame);

    // Raised from now on when reads take the ring below half; nullptr for none.
    void setRefillSignal(RefillSignal* signal) { refill.store(signal, std::memory_order_release); }
    // Any thread: whether a seek is still on its way.
    bool isSeeking() const { return seekRequested.load(std::memory_order_acquire) != seekDone.load(std::memory_order_acquire); }
    // Any thread: frames decoded and not yet taken.
    int getBufferedFrames() const { return (int) (written.load(std::memory_order_acquire) - taken.load(std::memory_order_acquire)); }
    // The most frames the ring holds.
    int getCapacity() const { return capacity - headroom; }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    const double sampleRate;
    const juce::int64 length;
    const int capacity;
    const int headroom;
    juce::AudioBuffer<float> ring;

    std::atomic<juce::int64> written { 0 };
    std::atomic<juce::int64> taken { 0 };
    juce::int64 decodeFrame = 0;  // filling side: the song frame it decodes next
    juce::int64 songFrame = 0;    // audio thread: the song frame it takes next

    std::atomic<juce::int64> seekTarget { 0 };
    std::atomic<unsigned int> seekRequested { 0 };
    std::atomic<unsigned int> seekDone { 0 };
    std::atomic<juce::int64> seekMark { 0 };  // `written` where the data after the seek begins
    unsigned int seekTakenUp = 0;             // audio thread: the last seek it has taken up

    std::atomic<RefillSignal*> refill { nullptr };

    JUCE_DECLARE_NON_COPYABLE(SongStream)
};
