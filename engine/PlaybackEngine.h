#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "engine/AudioOutput.h"
#include "engine/AudioThreadReports.h"
#include "engine/ReadAhead.h"
#include "engine/SongOpener.h"
#include "engine/VolumeRamp.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

class PlayingSong;

// Plays a list of songs, one after the other, through an AudioOutput. No UI: it reports to
// a listener on the message thread. An output that stops on its own (a device pulled out, a
// sound server gone) ends playback with one audio error; the next Start opens the output
// again.
//
// Threads. The message thread calls every public member and owns the slots: it asks the
// opening thread (SongOpener) for the songs of a Start and of every song change, and frees
// what the slots hold (refill, stop, destruction, always with the output stopped or the
// slot left by the audio thread). The opening thread opens and decodes the start of a song
// and puts it into the slot asked for, unless the message thread has emptied or refilled that
// slot since (a ticket per slot tells). The read-ahead thread decodes each slot's song ahead
// (see SongStream). The audio thread
// runs renderNextBlock only: it copies, resamples and joins songs to the sample, and never
// opens, frees, waits or allocates, nor takes a lock another thread takes (the resampler's
// own lock is its alone); what it has to say goes through AudioThreadReports. They share:
// - two reader slots: song i of a Start lives in slot (i - startSong) & 1. slotSongs[k] says
//   which song slot k holds (-1: none), published with release after the source is in
//   place; openingSongs[k] which song the opening thread is opening for it. slotLock guards
//   every change of a slot between the message and opening threads. The audio thread takes a slot only when it holds the song now due, so a song
//   change the message thread has not caught up with plays silence, never a stale source;
//   the message thread refills only a slot the transport has left. A slot holding its song
//   with no source marks a song that did not open: the audio thread passes over it.
// - currentSong: written by the audio thread at a song change (release) and by the message
//   thread only with the output stopped.
// - paused: written by the message thread, read by the audio thread. A seek goes straight to
//   the playing song's stream, which the audio thread takes up when it has landed.
// - revisionAsked / heldFrom: reviseUpcoming asks; the audio thread answers at its next block
//   with no hold in place by holding the songs it has not begun (heldFrom, release) and
//   posting where they start.
//   It takes no held song and waits for none; the message thread empties their slots, has
//   them opened again, and clears heldFrom (release).
// - playSession: moved on by every Start and Stop; reports carry it, so one queued by an
//   earlier Start is dropped.
// - blocksRendered: bumped (release) at the end of every block; the tests and Stop read it.
class PlaybackEngine : private AudioRenderer
{
public:
    // The songs the engine plays, by index.
    class Songs
    {
    public:
        virtual ~Songs() = default;
        // Any thread: songs may be appended while one plays.
        virtual int count() const = 0;
        // Message thread: how to open the song's file. What it gives is called on the engine's
        // opening thread as well as on the message thread, and returns a reader the caller
        // owns, or null when the file does not open.
        virtual std::function<juce::AudioFormatReader*()> readerFor(int song) = 0;
        // Message thread: the song's loudness correction, a linear gain.
        virtual float gainFor(int song) const = 0;
        // Message thread: the songs from first on may be others now (the order changed);
        // what the engine asks of them next is by the new order. See reviseUpcoming.
        virtual void reviseFrom(int first) { juce::ignoreUnused(first); }
    };

    // Called on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The song is now heard from its start (at Start and at each song change).
        virtual void songStarted(int song) = 0;
        // About once a second of output while a song plays.
        virtual void positionChanged(int song, double seconds) = 0;
        // After Stop and after the last song has been heard.
        virtual void playbackStopped() = 0;
        // A song that no longer opened when its turn came; it was passed over.
        virtual void songNotOpened(int song) = 0;
        virtual void audioError(const juce::String& message) = 0;
    };

    PlaybackEngine(Songs& songs, std::unique_ptr<AudioOutput> output);
    ~PlaybackEngine() override;

    void setListener(Listener* newListener) { listener = newListener; }
    // Opens the output; an error is reported to the listener. Start opens it again when it
    // is not open (it failed, or went away).
    void openOutput();
    // The same on a thread of its own, so that a window need not wait for the sound system
    // (which can take a tenth of a second); the error, if any, is reported once it is known.
    // Start waits for it.
    void openOutputInBackground();

    // Plays from song on, from fromSeconds into it. Returns at once with song, now due, or -1
    // (no such song, or the output did not start): the song is opened on the opening thread.
    // One that does not open is reported when the audio thread passes over it, and the song
    // after it is told as started; playbackStopped follows when none opens.
    // startPaused: the song is readied and waits for resume().
    int start(int song, bool startPaused = false, double fromSeconds = 0.0);
    void stop();
    void pause();
    void resume();
    // While a song plays or is paused: the song after it (after the last one, playback
    // stops), and the song before it within the first seconds of a song, else the same song
    // from its start. A paused engine stays paused. The song now due, or -1.
    int next();
    int previous();
    // The songs after the one playing are to change (the play order did). The audio thread
    // names the first song it has not begun; the songs from there are asked of
    // Songs::reviseFrom and opened again, the one opened ahead included. Until then the
    // audio thread does not begin them. Next, Previous and Start take the change up at once.
    void reviseUpcoming();
    // Moves the song playing to a fraction of its length, or to a time in it, at the next
    // block.
    void seekToFraction(double fraction);
    void seekToSeconds(double seconds);
    // Seconds into the current song (0 when stopped). Any thread.
    double getPositionSeconds() const;
    // The current song's length in seconds (0 when stopped). Message thread.
    double getSongLengthSeconds() const;

    // 0 to 1, a linear gain, reached by a short ramp.
    void setVolume(double volume) { volumeRamp.setTarget((float) volume); }
    // The songs' gains changed (the loudness mode did): the songs opened take them up at once,
    // by a short ramp.
    void refreshGains();
    double getVolume() const { return volumeRamp.getTarget(); }

    bool isPlaying() const { return playing; }
    bool isPaused() const { return paused.load(); }
    // The song playing or due; where the next Start begins when nothing is chosen.
    int getCurrentSong() const { return currentSong.load(std::memory_order_acquire); }
    // Output frames of the current song played so far.
    int getFramesPlayed() const { return framesPlayed.load(); }
    double getOutputSampleRate() const { return outputSampleRate; }
    // The current song's length in output frames (0 when stopped).
    juce::int64 getTotalLength() const;
    unsigned int getBlocksRendered() const { return blocksRendered.load(std::memory_order_acquire); }
    // Blocks the device or the read-ahead could not fill in time, since the engine was made.
    unsigned int getUnderruns() const { return underruns.load(); }
    // How many songs hold an open reader (at most the one due and the next).
    int getNumOpenReaders() const;
    AudioOutput& getOutput() { return *output; }

    // The audio thread's block.
    void renderNextBlock(float* destination, int frames) override;
    void deviceUnderflowed() override { underruns.fetch_add(1); }
    // Any thread: the output stopped on its own; the message thread stops playback.
    void outputLost() override { reports.raiseOutputLost(); }
    // On the thread that renders: waits until the read-ahead holds the next frames.
    bool waitUntilReady(int frames, int timeoutMs) override;

private:
    enum ReportId { playlistFinishedReport, songChangedReport, timeUpdateReport, revisionReport };

    void handleReport(const AudioThreadReports::Report& report);
    void post(int id, int song);
    void handleLostOutput();
    void clearPlayingState();

    // Message thread.
    void prepareSlot(int song, double fromSeconds = 0.0);
    std::unique_ptr<PlayingSong> takeUntouched(int song);
    bool takeUnopened(int song);
    bool isOpening(int song) const;
    void tellSongChange(int song);
    void tellAwaitedChange();
    void tellUnopenedBefore(int song);
    void prepareUpcomingSources();
    void takeUpRevision(int first);
    void freeSlots();
    // slotLock held.
    std::unique_ptr<PlayingSong> emptySlot(int slot);
    void fillSlot(int slot, int song, std::unique_ptr<PlayingSong> playing);

    // Audio thread.
    void renderChunk(float* destination, int frames);
    bool advanceToNextSong();
    bool takeDueSource();
    void countDownToFinish(int frames);
    bool holdsNext(int frames);
    bool isHeld(int song) const
    {
        const int held = heldFrom.load(std::memory_order_acquire);
        return held >= 0 && song >= held;
    }

    Songs& songs;
    std::unique_ptr<AudioOutput> output;
    Listener* listener = nullptr;

    double outputSampleRate = 44100.0;
    // After the last song, this much silence goes out before the finished message, so that
    // Stop, which drops whatever the device still holds, drops none of the song.
    int deviceBufferFrames = 0;
    std::atomic<bool> playing { false };  // written by the message thread; the desktop reads it
    bool outputOpen = false;
    int startSong = 0;
    // Songs of this Start whose file did not open when their slot was prepared, reported
    // when the audio thread reaches them. Under slotLock.
    juce::Array<int> unopenedSongs;
    // Next: the song after the current one, taken over from its slot at Stop when the audio
    // thread has not begun it.
    int songToKeep = -1;
    std::unique_ptr<PlayingSong> keptSong;
    // A song change reported while its song was still being opened: told when it is done.
    int changeAwaitingOpen = -1;
    // The opening thread's messages to the message thread check it is still there.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    // The background opening's error ("" when it opened), until taken by finishOpening.
    std::future<juce::String> opening;
    void finishOpening();
    void tookOpenResult(const juce::String& error);

    mutable std::mutex slotLock;  // the audio thread never takes it
    unsigned int slotTickets[2] = { 0, 0 };
    std::atomic<int> openingSongs[2] { { -1 }, { -1 } };
    ReadAhead readAhead;
    VolumeRamp volumeRamp;
    PlayingSong* slots[2] = { nullptr, nullptr };
    std::atomic<int> slotSongs[2] { { -1 }, { -1 } };
    std::atomic<int> currentSlot { 0 };
    // Sized when the output opens, for the largest block it asks for; a larger block is
    // rendered in pieces.
    juce::AudioBuffer<float> renderBuffer { 2, 2048 };

    std::atomic<int> currentSong { 0 };
    std::atomic<int> framesPlayed { 0 };
    std::atomic<int> framesSinceTimeUpdate { 0 };
    std::atomic<bool> paused { false };
    std::atomic<bool> sourcePending { false };  // the due song's slot not taken yet
    std::atomic<bool> playlistEnded { false };  // silence until the finished message stops us
    std::atomic<int> silenceBeforeFinish { -1 };
    std::atomic<int> playSession { 0 };
    // reviseUpcoming asked, the audio thread has not answered yet.
    std::atomic<bool> revisionAsked { false };
    // Songs from this one on wait for the message thread's revision (-1: none).
    std::atomic<int> heldFrom { -1 };
    bool revisionOutstanding = false;  // message thread
    std::atomic<unsigned int> blocksRendered { 0 };
    std::atomic<unsigned int> underruns { 0 };

    AudioThreadReports reports { [this](const AudioThreadReports::Report& r) { handleReport(r); },
                                 [this] { handleLostOutput(); } };
    SongOpener opener;

    JUCE_DECLARE_NON_COPYABLE(PlaybackEngine)
};
