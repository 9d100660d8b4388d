#include "engine/PlaybackEngine.h"
#include "engine/TransportRules.h"
#include "engine/EngineShared.h"
#include "engine/PlayingSong.h"

// The message thread's side of playback; the audio thread's is in AudioThread.cpp, the slots'
// in SongSlots.cpp.
using namespace engine;

PlaybackEngine::PlaybackEngine(Songs& songList, std::unique_ptr<AudioOutput> audioOutput)
    : songs(songList), output(std::move(audioOutput))
{
    renderBuffer.clear();
}

PlaybackEngine::~PlaybackEngine()
{
    // An opening still on its way ends before the output is closed; nobody is told of it now.
    if (opening.valid())
        opening.wait();
    // No job may be opening into a slot, nor a render call running, when the songs go.
    opener.shutDown();
    lifetime.reset();
    output->close();
    blocksRendered.load(std::memory_order_acquire);
    freeSlots();
}

void PlaybackEngine::openOutput()
{
    finishOpening();
    tookOpenResult(output->open(*this));
}

void PlaybackEngine::openOutputInBackground()
{
    finishOpening();
    opening = std::async(std::launch::async, [this, alive = std::weak_ptr<int>(lifetime)] {
        auto error = output->open(*this);
        juce::MessageManager::callAsync([this, alive] {
            if (alive.lock() != nullptr)
                finishOpening();
        });
        return error;
    });
}

// Message thread: takes the background opening's result, waiting for it if need be.
void PlaybackEngine::finishOpening()
{
    if (opening.valid())
        tookOpenResult(opening.get());
}

void PlaybackEngine::tookOpenResult(const juce::String& error)
{
    if (error.isNotEmpty())
    {
        // What did open is let go, so that the next try starts afresh.
        output->close();
        if (listener != nullptr)
            listener->audioError(error);
        return;
    }
    outputOpen = true;
    outputSampleRate = output->getSampleRate();
    deviceBufferFrames = output->getLatencyFrames() + blockSizeExpected;
    // A device's block is at most what it buffers; here, with no render call running, is the
    // one place the buffer may grow.
    renderBuffer.setSize(2, juce::jmax(blockSizeExpected, output->getLatencyFrames()));
    renderBuffer.clear();
}

int PlaybackEngine::start(int song, bool startPaused, double fromSeconds)
{
    // A revision not taken up yet applies from the song after the one playing.
    const int revisedFrom = playing && revisionOutstanding ? getCurrentSong() + 1 : -1;
    // The slots are refilled below: no render call may be running.
    if (playing)
        stop();
    // Next's song, taken from its slot by the stop just above; no other Start's.
    auto kept = std::move(keptSong);
    if (revisedFrom >= 0)
    {
        songs.reviseFrom(revisedFrom);
        if (song >= revisedFrom)
            kept.reset();
    }
    // The reports of what came before are dealt with first, so that none lands in this Start.
    reports.drain();
    finishOpening();
    if (! outputOpen)
    {
        // A song opened for the output before, perhaps at another rate, is not for this one.
        kept.reset();
        openOutput();
        if (! outputOpen)
            return -1;
    }
    const int count = songs.count();
    if (! juce::isPositiveAndBelow(song, count))
        return -1;
    paused.store(startPaused);
    freeSlots();
    {
        std::lock_guard<std::mutex> hold(slotLock);
        unopenedSongs.clear();
    }

    currentSong.store(song);
    startSong = song;
    currentSlot.store(0);
    // The song is opened on the opening thread, like any song change: the output plays
    // silence until it is there. One that does not open is reported and passed over then.
    const bool opened = kept != nullptr;
    if (opened)
    {
        std::lock_guard<std::mutex> hold(slotLock);
        fillSlot(0, song, std::move(kept));
    }
    else
    {
        prepareSlot(song, fromSeconds);
    }
    if (song + 1 < count)
        prepareSlot(song + 1);

    renderBuffer.clear();
    // The clock shows the place asked for at once, even paused: the seek lands there before
    // the first fill.
    framesPlayed.store((int) (juce::jmax(0.0, fromSeconds) * outputSampleRate));
    framesSinceTimeUpdate.store(0);
    sourcePending.store(! opened);
    playlistEnded.store(false);
    silenceBeforeFinish.store(-1);
    // Pairs with the audio thread's acquire: what was set up above is seen there without
    // relying on how the output hands its thread the start.
    playSession.fetch_add(1, std::memory_order_release);

    const auto error = output->start();
    if (error.isNotEmpty())
    {
        freeSlots();
        if (listener != nullptr)
            listener->audioError(error);
        return -1;
    }
    playing = true;
    return song;
}

// Whatever the output says, playback ends here: an output that will not stop is closed
// (which ends its render calls for sure) and opened again at the next Start.
void PlaybackEngine::stop()
{
    if (! playing)
        return;
    if (! output->isActive())
    {
        // It stopped on its own; its report may not have come yet.
        handleLostOutput();
        return;
    }
    const auto error = output->stop();
    if (error.isNotEmpty())
    {
        output->close();
        outputOpen = false;
        if (listener != nullptr)
            listener->audioError(error);
    }
    clearPlayingState();
}

// With no render call running.
void PlaybackEngine::clearPlayingState()
{
    blocksRendered.load(std::memory_order_acquire);  // the last render call is over
    changeAwaitingOpen = -1;
    revisionAsked.store(false);
    heldFrom.store(-1);
    revisionOutstanding = false;
    if (songToKeep >= 0)
        keptSong = takeUntouched(songToKeep);
    songToKeep = -1;
    freeSlots();
    paused.store(false);
    playing = false;
    playSession.fetch_add(1);
    if (listener != nullptr)
        listener->playbackStopped();
}

// The output stopped rendering by itself: it is closed, playback ends and the user is told
// once. The next Start opens the default device again.
void PlaybackEngine::handleLostOutput()
{
    songToKeep = -1;
    if (! outputOpen)
        return;
    output->close();
    outputOpen = false;
    if (playing)
        clearPlayingState();
    if (listener != nullptr)
        listener->audioError("The audio device was lost.");
}

void PlaybackEngine::reviseUpcoming()
{
    if (! playing)
        return;
    revisionOutstanding = true;
    revisionAsked.store(true, std::memory_order_release);
}

// The audio thread holds the songs from first on: those opened for them go, and the new
// ones are asked for.
void PlaybackEngine::takeUpRevision(int first)
{
    revisionOutstanding = revisionAsked.load();
    songs.reviseFrom(first);
    for (int slot = 0; slot < 2; ++slot)
    {
        std::unique_ptr<PlayingSong> gone;
        std::lock_guard<std::mutex> hold(slotLock);
        if (slotSongs[slot].load() >= first || openingSongs[slot].load() >= first)
            gone = emptySlot(slot);
    }
    {
        std::lock_guard<std::mutex> hold(slotLock);
        unopenedSongs.removeIf([first](int song) { return song >= first; });
    }
    heldFrom.store(-1, std::memory_order_release);
    // Past the end of the new order: the list has ended.
    if (getCurrentSong() >= songs.count())
    {
        stop();
        return;
    }
    prepareUpcomingSources();
}

void PlaybackEngine::pause()
{
    paused.store(true);
}

void PlaybackEngine::resume()
{
    paused.store(false);
}

int PlaybackEngine::next()
{
    if (! playing)
        return -1;
    const int song = getCurrentSong() + 1;
    if (song >= songs.count())
    {
        stop();
        return -1;
    }
    // Opened ahead already: the click costs no disk work.
    songToKeep = song;
    return start(song, isPaused());
}

int PlaybackEngine::previous()
{
    if (! playing)
        return -1;
    return start(previousSongIndex(getCurrentSong(), getPositionSeconds()), isPaused());
}

double PlaybackEngine::getPositionSeconds() const
{
    return playing ? framesPlayed.load() / outputSampleRate : 0.0;
}

double PlaybackEngine::getSongLengthSeconds() const
{
    return playing ? (double) getTotalLength() / outputSampleRate : 0.0;
}

void PlaybackEngine::seekToSeconds(double seconds)
{
    const auto length = getTotalLength();
    if (length > 0)
        seekToFraction(seconds * outputSampleRate / (double) length);
}

void PlaybackEngine::seekToFraction(double fraction)
{
    // Stopped, there is no song to seek in and nothing may be left for the next Start.
    if (! playing)
        return;
    // The song now heard goes on until its stream has decoded from the new place, then
    // jumps there. A song change that comes first leaves the seek behind with its song.
    const int due = currentSong.load(std::memory_order_acquire);
    const int slot = (due - startSong) & 1;
    std::lock_guard<std::mutex> hold(slotLock);
    if (slotSongs[slot].load(std::memory_order_acquire) != due || slots[slot] == nullptr)
        return;
    auto& stream = slots[slot]->getStream();
    stream.seek((juce::int64) (juce::jlimit(0.0, 1.0, fraction) * (double) stream.getLengthInFrames()));
    readAhead.raise();
}

void PlaybackEngine::handleReport(const AudioThreadReports::Report& report)
{
    // A report of an earlier Start is of songs and places that are no longer there.
    if (report.session != playSession.load())
        return;
    const int song = report.song;

    switch (report.id)
    {
        case playlistFinishedReport:
            tellAwaitedChange();
            tellUnopenedBefore(songs.count());
            stop();
            break;

        case songChangedReport:
            tellAwaitedChange();
            prepareUpcomingSources();
            // Whether it opened is known once the opening thread is done with it.
            if (isOpening(song))
                changeAwaitingOpen = song;
            else
                tellSongChange(song);
            break;

        case revisionReport:
            takeUpRevision(song);
            break;

        case timeUpdateReport:
            // A song the audio thread has left: its song change resets the display.
            if (song == currentSong.load() && listener != nullptr)
                listener->positionChanged(song, framesPlayed.load() / outputSampleRate);
            break;

        default:
            break;
    }
}
