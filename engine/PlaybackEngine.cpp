#include "engine/PlaybackEngine.h"
#include "engine/TransportRules.h"
#include "engine/EngineShared.h"
#include "engine/PlayingSong.h"

// The message thread's side of playback; the audio thread's is in AudioThread.cpp.
using namespace engine;

PlaybackEngine::PlaybackEngine(Songs& songList, std::unique_ptr<AudioOutput> audioOutput)
    : songs(songList), output(std::move(audioOutput))
{
    renderBuffer.clear();
}

PlaybackEngine::~PlaybackEngine()
{
    // No render call may run when the songs go.
    output->close();
    blocksRendered.load(std::memory_order_acquire);
    freeSlots();
}

void PlaybackEngine::openOutput()
{
    const auto error = output->open(*this);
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

// Only with no render call running. Both slots are emptied before their songs go.
void PlaybackEngine::freeSlots()
{
    for (int slot = 0; slot < 2; ++slot)
        putInSlot(slot, nullptr);
}

int PlaybackEngine::getNumOpenReaders() const
{
    return (slots[0] != nullptr ? 1 : 0) + (slots[1] != nullptr ? 1 : 0);
}

juce::int64 PlaybackEngine::getTotalLength() const
{
    const int due = currentSong.load(std::memory_order_acquire);
    for (int slot = 0; slot < 2; ++slot)
        if (slotSongs[slot].load(std::memory_order_acquire) == due && slots[slot] != nullptr)
            return slots[slot]->getOutputLength();
    return 0;
}

// A song opened now and decoded a little ahead, so that its first block is there at once;
// null when its file no longer opens (deleted, unreadable or damaged since it was listed).
std::unique_ptr<PlayingSong> PlaybackEngine::openSong(int song)
{
    std::unique_ptr<juce::AudioFormatReader> reader(songs.openReader(song));
    if (reader == nullptr)
        return nullptr;
    auto playing = std::make_unique<PlayingSong>(std::move(reader), outputSampleRate, blockSizeExpected);
    auto& stream = playing->getStream();
    const int ahead = juce::jmin(stream.getCapacity(), (int) (0.2 * stream.getSampleRate()));
    while (stream.getBufferedFrames() < ahead && stream.fill(ahead) > 0)
    {
    }
    playing->prime();
    return playing;
}

// Empties the slot (which no render call may be using) and puts song in it, for the
// read-ahead thread to keep filling.
void PlaybackEngine::putInSlot(int slot, std::unique_ptr<PlayingSong> song)
{
    slotSongs[slot].store(-1);
    std::unique_ptr<PlayingSong> gone(slots[slot]);
    if (gone != nullptr)
        readAhead.remove(gone->getStream());
    slots[slot] = song.release();
    if (slots[slot] != nullptr)
        readAhead.add(slots[slot]->getStream());
}

// Puts song into its slot unless it is there already. The slot is never the one the
// transport plays from: that one holds the song now due. A song that does not open gets its
// slot with no source, so that the audio thread passes over it.
void PlaybackEngine::prepareSlot(int song)
{
    const int slot = (song - startSong) & 1;
    if (slotSongs[slot].load() == song)
        return;
    putInSlot(slot, openSong(song));
    if (slots[slot] == nullptr)
        unopenedSongs.addIfNotAlreadyThere(song);
    slotSongs[slot].store(song, std::memory_order_release);
}

// Frees the songs the audio thread has left, and readies the song it plays or waits for and
// the one after it.
void PlaybackEngine::prepareUpcomingSources()
{
    if (! playing || playlistEnded.load())
        return;
    const int due = currentSong.load(std::memory_order_acquire);
    for (int slot = 0; slot < 2; ++slot)
    {
        const int song = slotSongs[slot].load();
        if (song >= 0 && song < due)
            putInSlot(slot, nullptr);
    }
    const int count = songs.count();
    for (int song = due; song <= due + 1 && song < count; ++song)
        prepareSlot(song);
}

int PlaybackEngine::start(int song, bool startPaused)
{
    // The slots are refilled below: no render call may be running.
    if (playing)
        stop();
    // The reports of what came before are dealt with first, so that none lands in this Start.
    reports.drain();
    if (! outputOpen)
    {
        openOutput();
        if (! outputOpen)
            return -1;
    }
    const int count = songs.count();
    paused.store(startPaused);
    freeSlots();
    unopenedSongs.clear();

    // A song that no longer opens is reported and passed over, as when its turn comes later.
    std::unique_ptr<PlayingSong> first;
    for (; song < count; ++song)
    {
        first = openSong(song);
        if (first != nullptr)
            break;
        if (listener != nullptr)
            listener->songNotOpened(song);
    }
    if (first == nullptr)
        return -1;

    currentSong.store(song);
    startSong = song;
    putInSlot(0, std::move(first));
    slotSongs[0].store(song);
    currentSlot.store(0);
    if (song + 1 < count)
        prepareSlot(song + 1);

    renderBuffer.clear();
    framesPlayed.store(0);
    framesSinceTimeUpdate.store(0);
    sourcePending.store(false);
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
    if (! outputOpen)
        return;
    output->close();
    outputOpen = false;
    if (playing)
        clearPlayingState();
    if (listener != nullptr)
        listener->audioError("The audio device was lost.");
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
    if (slotSongs[slot].load(std::memory_order_acquire) != due || slots[slot] == nullptr)
        return;
    auto& stream = slots[slot]->getStream();
    stream.seek((juce::int64) (juce::jlimit(0.0, 1.0, fraction) * (double) stream.getLengthInFrames()));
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
            stop();
            break;

        case songChangedReport:
            prepareUpcomingSources();
            // A song whose file did not open: told now that its turn came; the audio thread
            // has passed over it, and the next song's change follows.
            if (unopenedSongs.contains(song))
            {
                unopenedSongs.removeFirstMatchingValue(song);
                if (listener != nullptr)
                    listener->songNotOpened(song);
                break;
            }
            framesSinceTimeUpdate.store(0);
            if (listener != nullptr)
                listener->songStarted(song);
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
