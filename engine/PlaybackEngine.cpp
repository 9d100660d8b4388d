#include "engine/PlaybackEngine.h"
#include "engine/EngineShared.h"

// The message thread's side of playback; the audio thread's is in AudioThread.cpp.
using namespace engine;

PlaybackEngine::PlaybackEngine(Songs& songList, std::unique_ptr<AudioOutput> audioOutput)
    : songs(songList), output(std::move(audioOutput))
{
    renderBuffer.clear();
}

PlaybackEngine::~PlaybackEngine()
{
    // No render call may run when the readers go.
    output->close();
    blocksRendered.load(std::memory_order_acquire);
    releaseTransport();
}

void PlaybackEngine::openOutput()
{
    // The audio thread posts to us; make the listener's weak-reference holder now, on this
    // thread, rather than lazily inside the first post.
    juce::WeakReference<juce::MessageListener> warmUp(this);

    const auto error = output->open(*this);
    if (error.isNotEmpty())
    {
        if (listener != nullptr)
            listener->audioError(error);
        return;
    }
    outputSampleRate = output->getSampleRate();
    deviceBufferFrames = output->getLatencyFrames() + blockSizeExpected;
}

// Only with no render call running. Both slots are emptied before their readers go.
void PlaybackEngine::deleteReaderSources()
{
    std::unique_ptr<juce::AudioFormatReaderSource> gone[2];
    for (int slot = 0; slot < 2; ++slot)
    {
        slotSongs[slot].store(-1);
        gone[slot].reset(readerSources[slot]);
        readerSources[slot] = nullptr;
    }
}

// Detaching first also clears the transport's playing flag, so that stop() does not wait
// for a callback that will not come again.
void PlaybackEngine::releaseTransport()
{
    transportSource.setSource(nullptr);
    transportSource.stop();
    deleteReaderSources();
}

int PlaybackEngine::getNumOpenReaders() const
{
    return (readerSources[0] != nullptr ? 1 : 0) + (readerSources[1] != nullptr ? 1 : 0);
}

juce::AudioFormatReaderSource* PlaybackEngine::openSource(int song)
{
    if (auto* reader = songs.openReader(song))
        return new juce::AudioFormatReaderSource(reader, true);
    return nullptr;
}

// Puts song into its slot unless it is there already. The slot is never the one the
// transport plays from: that one holds the song now due. A song that does not open gets its
// slot with no source, so that the audio thread passes over it.
void PlaybackEngine::prepareSlot(int song)
{
    const int slot = (song - startSong) & 1;
    if (slotSongs[slot].load() == song)
        return;
    slotSongs[slot].store(-1);
    delete readerSources[slot];
    readerSources[slot] = openSource(song);
    if (readerSources[slot] == nullptr)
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
        {
            slotSongs[slot].store(-1);
            delete readerSources[slot];
            readerSources[slot] = nullptr;
        }
    }
    const int count = songs.count();
    for (int song = due; song <= due + 1 && song < count; ++song)
        prepareSlot(song);
}

int PlaybackEngine::start(int song)
{
    // The slots are refilled below: no render call may be running.
    if (playing)
    {
        stop();
        if (playing)
            return -1;
    }
    const int count = songs.count();
    paused.store(false);
    deleteReaderSources();
    unopenedSongs.clear();

    // A song that no longer opens is reported and passed over, as when its turn comes later.
    std::unique_ptr<juce::AudioFormatReaderSource> first;
    for (; song < count; ++song)
    {
        first.reset(openSource(song));
        if (first != nullptr)
            break;
        if (listener != nullptr)
            listener->songNotOpened(song);
    }
    if (first == nullptr)
        return -1;

    currentSong.store(song);
    startSong = song;
    readerSources[0] = first.release();
    slotSongs[0].store(song);
    currentSlot.store(0);
    if (song + 1 < count)
        prepareSlot(song + 1);

    const double rate = readerSources[0]->getAudioFormatReader()->sampleRate;
    transportSource.setSource(readerSources[0], 0, nullptr, rate);
    transportSource.prepareToPlay(blockSizeExpected, outputSampleRate);
    transportSource.start();

    renderBuffer.clear();
    framesPlayed.store(0);
    framesSinceTimeUpdate.store(0);
    pendingSeekFrame.store(-1);
    sourcePending.store(false);
    playlistEnded.store(false);
    silenceBeforeFinish.store(-1);
    // Pairs with the audio thread's acquire: what was set up above is seen there without
    // relying on how the output hands its thread the start.
    playSession.fetch_add(1, std::memory_order_release);

    const auto error = output->start();
    if (error.isNotEmpty())
    {
        releaseTransport();
        if (listener != nullptr)
            listener->audioError(error);
        return -1;
    }
    playing = true;
    return song;
}

void PlaybackEngine::stop()
{
    if (! output->isActive())
        return;
    const auto error = output->stop();
    if (error.isNotEmpty())
    {
        if (listener != nullptr)
            listener->audioError(error);
        return;
    }
    blocksRendered.load(std::memory_order_acquire);  // the last render call is over
    releaseTransport();
    paused.store(false);
    playing = false;
    playSession.fetch_add(1);
    if (listener != nullptr)
        listener->playbackStopped();
}

void PlaybackEngine::pause()
{
    paused.store(true);
}

void PlaybackEngine::resume()
{
    paused.store(false);
}

void PlaybackEngine::seekToFraction(double fraction)
{
    // Stopped, there is no song to seek in and nothing may be left for the next Start.
    if (! playing)
        return;
    // The audio thread moves the transport itself, at its next block: the reader source's
    // position is not ours to change while it renders.
    pendingSeekFrame.store((int) (juce::jlimit(0.0, 1.0, fraction) * (double) transportSource.getTotalLength()));
}

void PlaybackEngine::handleMessage(const juce::Message& message)
{
    const auto* engineMessage = dynamic_cast<const EngineMessage*>(&message);
    if (engineMessage == nullptr || engineMessage->session != playSession.load())
        return;
    const int song = engineMessage->song;

    switch (engineMessage->id)
    {
        case playlistFinishedMessage:
            stop();
            break;

        case songChangedMessage:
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

        case timeUpdateMessage:
            // A song the audio thread has left: its song change resets the display.
            if (song == currentSong.load() && listener != nullptr)
                listener->positionChanged(song, framesPlayed.load() / outputSampleRate);
            break;

        default:
            break;
    }
}
