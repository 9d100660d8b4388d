#include "engine/EngineShared.h"

// The audio thread's side of playback. The protocol between the threads is described at the
// top of PlaybackEngine.h.
using namespace engine;

namespace
{
void writeSilence(float* output, int frameCount)
{
    std::fill(output, output + 2 * frameCount, 0.0f);
}
}

void PlaybackEngine::post(int id, int song)
{
    postMessage(new EngineMessage(id, playSession.load(std::memory_order_acquire), song));
}

// Makes the next song due, or ends the playlist (false).
bool PlaybackEngine::advanceToNextSong()
{
    // The finished source leaves the transport before the new song is published, so the
    // message thread may free it as soon as it sees currentSong move.
    transportSource.setSource(nullptr);
    pendingSeekFrame.store(-1);
    framesPlayed.store(0);

    const int next = currentSong.load() + 1;
    if (next < songs.count())
    {
        currentSlot.store(1 - currentSlot.load());
        sourcePending.store(true);
        currentSong.store(next, std::memory_order_release);
        post(songChangedMessage, next);
        return true;
    }

    silenceBeforeFinish.store(deviceBufferFrames);
    playlistEnded.store(true);
    currentSong.store(0, std::memory_order_release);
    return false;
}

// Hands the transport the slot of the song now due, if it is ready. A song whose file did
// not open is passed over (the message thread reports it at its change); false while
// nothing is ready to play.
bool PlaybackEngine::takeDueSource()
{
    for (;;)
    {
        const int slot = currentSlot.load();
        const int due = currentSong.load();
        if (slotSongs[slot].load(std::memory_order_acquire) != due)
            return false;
        auto* source = readerSources[slot];
        if (source == nullptr)
        {
            if (! advanceToNextSong())
                return false;
            continue;
        }
        transportSource.setSource(source, 0, nullptr, source->getAudioFormatReader()->sampleRate);
        transportSource.prepareToPlay(blockSizeExpected, outputSampleRate);
        transportSource.start();
        sourcePending.store(false);
        return true;
    }
}

// In the silence after the last song: the finished message goes out once the device has
// taken in everything the song left in its buffer.
void PlaybackEngine::countDownToFinish(int frameCount)
{
    const int left = silenceBeforeFinish.load();
    if (left < 0)
        return;
    const int now = left - frameCount;
    silenceBeforeFinish.store(now < 0 ? -1 : now);
    if (now < 0)
        post(playlistFinishedMessage, 0);
}

void PlaybackEngine::renderNextBlock(float* destination, int frameCount)
{
    // Pairs with Start's release: what Start set up is seen here without relying on how
    // PortAudio hands the stream to its thread. blocksRendered does the same for Stop.
    playSession.load(std::memory_order_acquire);

    if (playlistEnded.load())
    {
        writeSilence(destination, frameCount);
        countDownToFinish(frameCount);
        blocksRendered.fetch_add(1, std::memory_order_release);
        return;
    }
    if (paused.load() || (sourcePending.load() && ! takeDueSource()))
    {
        writeSilence(destination, frameCount);
        blocksRendered.fetch_add(1, std::memory_order_release);
        return;
    }

    const int seekFrame = pendingSeekFrame.exchange(-1);
    if (seekFrame >= 0)
    {
        transportSource.setNextReadPosition(seekFrame);
        framesPlayed.store(seekFrame);
    }

    const int frames = frameCount;
    if (frames > renderBuffer.getNumSamples())
        renderBuffer.setSize(2, frames);
    transportSource.getNextAudioBlock(juce::AudioSourceChannelInfo(&renderBuffer, 0, frames));

    const float* left = renderBuffer.getReadPointer(0);
    const float* right = renderBuffer.getReadPointer(1);
    for (int i = 0; i < frames; ++i)
    {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }

    const int played = framesPlayed.fetch_add(frames) + frames;
    if (played < transportSource.getTotalLength())
    {
        const int sinceUpdate = framesSinceTimeUpdate.fetch_add(frames) + frames;
        if (sinceUpdate > framesPerTimeUpdate)
        {
            framesSinceTimeUpdate.store(0);
            post(timeUpdateMessage, currentSong.load());
        }
    }
    else
    {
        if (advanceToNextSong())
            takeDueSource();
    }
    blocksRendered.fetch_add(1, std::memory_order_release);
}
