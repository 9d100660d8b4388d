#pragma once

// What the engine's tests need beside the files: songs told apart by their signal, the engine
// on a fake output without a window, and what its output is checked with. It stands on the
// engine and the audio layer alone.
#include "audio/AudioReaderFactory.h"
#include "engine/PlaybackEngine.h"
#include "Fixtures.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vmtest
{
//==== Songs ======================================================================
// A signal that is never zero on either channel (a tone riding on an offset), different
// for every song number: so silence is exactly 0 and songs cannot be mistaken for each other.
float songSignal(int song, int channel, juce::int64 frame, double sampleRate);

// Writes numFrames of songSignal(song, ...) in stereo with JUCE's writers (16-bit where the
// format allows), from the signal's frame firstFrame on: songs cut from one signal at
// frames a, b, ... join without a step.
bool writeSong(const juce::File& file, AudioKind kind, double sampleRate, juce::int64 numFrames, int song,
               juce::int64 firstFrame = 0);

// WAV songs of songSignal(i), one per length, named "N - songI.wav" (N = i + 1) so that they
// sort in order; their paths.
juce::StringArray writeNumberedSongs(const TempDir& temp, const std::vector<juce::int64>& lengths,
                                     double sampleRate = 44100.0);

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

//==== The engine without a device ====================================================
// A sound device that plays only when the test asks: render() is one callback of the device,
// on whichever thread calls it. While stopped it renders nothing, as a stopped stream does.
// Unless it keeps time, it waits before each block until the engine's read-ahead holds it,
// as a device rendering faster than real time must.
class FakeOutput : public AudioOutput
{
public:
    explicit FakeOutput(double rate = 44100.0, int latencyFrames = 0) : rate(rate), latency(latencyFrames) {}

    juce::String open(AudioRenderer& target) override;
    void close() override;
    double getSampleRate() const override { return rate; }
    int getLatencyFrames() const override { return latency; }
    juce::String start() override;
    juce::String stop() override;
    bool isActive() const override { return active.load(); }
    bool isClosed() const { return renderer == nullptr; }

    // One block of frames, interleaved stereo; all zeros (and no render call) while stopped.
    std::vector<float> render(int frames);
    // numBlocks blocks of blockSize frames, one after the other.
    std::vector<float> renderBlocks(int numBlocks, int blockSize = 512);
    // The device goes away while it plays: it stops on its own and says so, as PortAudio's
    // stream-finished callback does.
    void loseDevice();
    int timesOpened() const { return opens; }

    juce::String startError;  // what start() answers, to stand in for a device that fails
    bool keepsTime = false;   // true: renders at once, ready or not, as a real device does

private:
    const double rate;
    const int latency;  // what the device buffers
    std::mutex lock;  // a render call and stop() do not overlap, as with a real stream
    AudioRenderer* renderer = nullptr;
    std::atomic<bool> active { false };
    int opens = 0;
};

// What the engine reported, in order.
struct EngineEvent
{
    enum Kind { started, position, stopped, notOpened, error } kind;
    int song = -1;
    double seconds = 0.0;
    bool operator==(const EngineEvent& other) const { return kind == other.kind && song == other.song; }
};
void PrintTo(const EngineEvent& e, std::ostream* os);

// Song files by path, handed to the engine as the playlist hands them: each opened by `open`
// (the program's own reader, unless a test swaps in one of its own).
class SongFiles
{
public:
    void add(const juce::StringArray& paths);
    // Any thread.
    int size() const { return count.load(std::memory_order_acquire); }
    const juce::String& getPath(int index) const { return paths[(size_t) index]; }
    std::function<juce::AudioFormatReader*()> readerFor(int index) const
    {
        return [opener = open, path = getPath(index)] { return opener(path); };
    }

    std::function<juce::AudioFormatReader*(const juce::String& path)> open = createReaderForFile;

private:
    std::vector<juce::String> paths;
    std::atomic<int> count { 0 };
};

// An engine on song files and a fake output, with no window: the test plays the audio thread
// through output->render() and decides when the message thread runs.
class EngineHarness : public PlaybackEngine::Songs, public PlaybackEngine::Listener
{
public:
    explicit EngineHarness(double outputRate = 44100.0, int outputLatencyFrames = 0);
    ~EngineHarness() override;

    int count() const override { return order.empty() ? files.size() : orderLength.load(); }
    std::function<juce::AudioFormatReader*()> readerFor(int song) override { return files.readerFor(rowAt(song)); }
    float gainFor(int song) const override
    {
        song = rowAt(song);
        return juce::isPositiveAndBelow(song, (int) gains.size()) ? gains[(size_t) song] : 1.0f;
    }
    void reviseFrom(int first) override
    {
        revisions.push_back(first);
        for (size_t place = (size_t) first; place < revisedOrder.size(); ++place)
            order[place] = revisedOrder[place];
    }
    // Sets the places' songs (empty: place is song).
    void setOrder(std::vector<int> rows)
    {
        order = std::move(rows);
        orderLength.store((int) order.size());
    }
    int rowAt(int place) const { return order.empty() ? place : order[(size_t) place]; }

    void songStarted(int song) override { events.push_back({ EngineEvent::started, song }); }
    void positionChanged(int song, double seconds) override { events.push_back({ EngineEvent::position, song, seconds }); }
    void playbackStopped() override { events.push_back({ EngineEvent::stopped }); }
    void songNotOpened(int song) override { events.push_back({ EngineEvent::notOpened, song }); }
    void audioError(const juce::String& message) override { events.push_back({ EngineEvent::error }); errors.add(message); }

    // The events so far, without the position reports unless asked.
    std::vector<EngineEvent> reported(bool withPositions = false) const;

    SongFiles files;
    FakeOutput* output = nullptr;  // owned by the engine
    std::unique_ptr<PlaybackEngine> engine;
    std::vector<EngineEvent> events;
    juce::StringArray errors;
    std::vector<float> gains;  // by song; 1 for the songs past its end
    // The play order: the songs of the places, what a revision makes of them (as long as the
    // order, the places before the revision's first unchanged), and the revisions asked.
    std::vector<int> order, revisedOrder, revisions;
    std::atomic<int> orderLength { 0 };
};

//==== Captured output ===============================================================
// Raw interleaved stereo floats of a file (as ALSA's file plugin writes them).
std::vector<float> readFloats(const juce::File& file);

// Frame ranges [begin, end) where at least one channel is not zero.
struct Run { juce::int64 begin, end; juce::int64 length() const { return end - begin; } };
void PrintTo(const Run& r, std::ostream* os);
std::vector<Run> nonSilentRuns(const std::vector<float>& interleaved, juce::int64 fromFrame = 0);

// The whole song as the player's own reader decodes it, interleaved stereo (empty when it does
// not open).
std::vector<float> decodeFile(const juce::File& song);

// The largest step between neighbouring frames on either channel, over frames [from, to).
float largestStep(const std::vector<float>& interleaved, juce::int64 from, juce::int64 to);

// The longest run of frames silent on both channels, over frames [from, to).
juce::int64 longestSilence(const std::vector<float>& interleaved, juce::int64 from, juce::int64 to);

// The frames that are not silent on both channels, in order.
std::vector<float> withoutSilence(const std::vector<float>& interleaved);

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
