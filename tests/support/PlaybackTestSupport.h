#pragma once

#include "player/MainWindow.h"
#include "TestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vmtest
{
//==== Songs ======================================================================
// A signal that is never zero on either channel (a tone riding on an offset), different
// for every song number: so silence is exactly 0 and songs cannot be mistaken for each other.
float songSignal(int song, int channel, juce::int64 frame, double sampleRate);

// Writes numFrames of songSignal(song, ...) in stereo with JUCE's writers (16-bit where the
// format allows).
bool writeSong(const juce::File& file, AudioKind kind, double sampleRate, juce::int64 numFrames, int song);

// A reader that makes songSignal up as it is read: any length, no file.
class SyntheticReader : public juce::AudioFormatReader
{
public:
    SyntheticReader(double rate, juce::int64 length, int song);
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    std::atomic<int> readCount { 0 };
    int song;
};

// Stereo interleaved floats of a whole reader, decoded as the player's transport gets them.
std::vector<float> decodeInterleaved(juce::AudioFormatReader& reader);

// Stereo interleaved floats of a whole 16-bit stereo song decoded by another program than
// the player (flac for .flac, oggdec for .ogg, lame for .mp3, sox for the rest), scaled as
// 16-bit samples are (by 1/32768): a yardstick that shares no code with the player's readers.
std::vector<float> decodeWithOtherProgram(const juce::File& song);

//==== The player ===================================================================
// Records the id of every player message it handles, then handles it as usual.
class RecordingPlayer : public MainWindow
{
public:
    RecordingPlayer() : MainWindow({}) {}
    void handleMessage(const juce::Message& message) override;
    std::vector<int> handledIds(bool withTimeUpdates = false) const;

private:
    std::vector<int> ids;
};

// Swaps the player's stream for one without a callback on the same device: Start, Pause
// and Stop work as usual, and the test renders every block itself.
bool useManualStream(MainWindow& player);

// Renders numBlocks blocks of blockSize frames; returns them interleaved.
std::vector<float> renderBlocks(MainWindow& player, int numBlocks, int blockSize = 512);

//==== Captured output ===============================================================
// Raw interleaved stereo floats of a file (as ALSA's file plugin writes them).
std::vector<float> readFloats(const juce::File& file);

// Frame ranges [begin, end) where at least one channel is not zero.
struct Run { juce::int64 begin, end; juce::int64 length() const { return end - begin; } };
std::vector<Run> nonSilentRuns(const std::vector<float>& interleaved, juce::int64 fromFrame = 0);

// True when frames [at, at + length) of captured equal song's frames [songFrom, songFrom + length).
bool framesEqual(const std::vector<float>& captured, juce::int64 at, const std::vector<float>& song,
                 juce::int64 songFrom, juce::int64 length);

// Pearson correlation of channel c of a and b over length frames from the given offsets.
double correlation(const std::vector<float>& a, juce::int64 aFrom, const std::vector<float>& b,
                   juce::int64 bFrom, juce::int64 length, int channel);

// A named pipe that ALSA's file plugin writes into, read on a thread at a chosen pace, so
// that the otherwise free-running device plays at about that many times real time.
class PacedCapture
{
public:
    PacedCapture(const juce::File& fifo, double timesRealTime);
    ~PacedCapture();
    juce::int64 framesSoFar() const { return bytes.load() / 8; }
    std::vector<float> finish();  // after the writer has gone

private:
    void readLoop();
    juce::File fifo;
    double bytesPerSecond;
    std::atomic<bool> stopping { false };
    std::atomic<bool> finished { false };
    std::atomic<juce::int64> bytes { 0 };
    std::vector<char> data;
    std::thread reader;
};
}
