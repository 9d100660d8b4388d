#include "engine/EngineShared.h"
#include "engine/PlayingSong.h"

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

// Tagged with the Start it belongs to and the song it is about, so that a report still
// queued from an earlier Start, or one that lags behind the audio thread, cannot drive the
// display.
// A position report leaves room in the ring for the song changes, which must all arrive
// however long the message thread is held up.
void PlaybackEngine::post(int id, int song)
{
    reports.push({ id, playSession.load(std::memory_order_acquire), song }, id == timeUpdateReport ? 8 : 0);
}

// Makes the next song due, or ends the playlist (false).
bool PlaybackEngine::advanceToNextSong()
{
    // Nothing of the finished song is touched after the new one is published, so the
    // message thread may free it as soon as it sees currentSong move.
    framesPlayed.store(0);

    const int next = currentSong.load() + 1;
    if (next < songs.count())
    {
        currentSlot.store(1 - currentSlot.load());
        sourcePending.store(true);
        currentSong.store(next, std::memory_order_release);
        post(songChangedReport, next);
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
        if (isHeld(due) || slotSongs[slot].load(std::memory_order_acquire) != due)
            return false;
        if (slots[slot] == nullptr)
        {
            if (! advanceToNextSong())
                return false;
            continue;
        }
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
        post(playlistFinishedReport, 0);
}

void PlaybackEngine::renderNextBlock(float* destination, int frameCount)
{
    // Pairs with Start's release: what Start set up is seen here without relying on how the
    // output hands its thread the start. blocksRendered does the same for Stop.
    playSession.load(std::memory_order_acquire);

    // A revision of the songs to come: they are held from the first not begun until the
    // message thread has put the new ones in place. One hold at a time: a revision asked
    // meanwhile waits for the message thread to let go, since it may be emptying the slots
    // from the first hold's song on.
    if (heldFrom.load(std::memory_order_acquire) < 0 && revisionAsked.exchange(false, std::memory_order_acq_rel))
    {
        const int first = currentSong.load() + 1;
        heldFrom.store(first, std::memory_order_release);
        post(revisionReport, first);
    }

    // The output chooses the block's size: one larger than the buffer is rendered in pieces.
    const int piece = renderBuffer.getNumSamples();
    for (int done = 0; done < frameCount; done += piece)
        renderChunk(destination + 2 * done, juce::jmin(piece, frameCount - done));
    blocksRendered.fetch_add(1, std::memory_order_release);
}

void PlaybackEngine::renderChunk(float* destination, int frameCount)
{
    if (playlistEnded.load() || paused.load())
    {
        writeSilence(destination, frameCount);
        if (playlistEnded.load())
            countDownToFinish(frameCount);
        return;
    }

    float* left = renderBuffer.getWritePointer(0);
    float* right = renderBuffer.getWritePointer(1);

    // A song that ends inside the block is followed in the same block by the next one's
    // first frame.
    int done = 0;
    while (done < frameCount)
    {
        if (sourcePending.load() && ! takeDueSource())
            break;  // the next song is not ready: silence until it is
        auto* song = slots[currentSlot.load()];
        const auto landed = song->takeLandedSeek();
        if (landed >= 0)
            framesPlayed.store((int) landed);

        const auto rest = song->getOutputLength() - framesPlayed.load();
        const int wanted = (int) juce::jlimit<juce::int64>(0, frameCount - done, rest);
        // Only frames the song gave count: a starved render gives fewer, and the clock waits
        // with the song.
        const int got = wanted > 0 ? song->render(left + done, right + done, wanted) : 0;
        done += got;
        const int played = framesPlayed.fetch_add(got) + got;
        if (song->wasStarved())
        {
            underruns.fetch_add(1);
            break;
        }
        if (played < song->getOutputLength())
        {
            const int sinceUpdate = framesSinceTimeUpdate.fetch_add(got) + got;
            if (sinceUpdate > framesPerTimeUpdate)
            {
                framesSinceTimeUpdate.store(0);
                post(timeUpdateReport, currentSong.load());
            }
            if (got == 0)
                break;
            continue;
        }
        if (! advanceToNextSong())
            break;
    }
    std::fill(left + done, left + frameCount, 0.0f);
    std::fill(right + done, right + frameCount, 0.0f);

    for (int i = 0; i < frameCount; ++i)
    {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
    volumeRamp.process(destination, frameCount, outputSampleRate);
}

// Runs on the output's thread, between blocks: the due song, and the next one when the due
// one ends within frames, must hold what the block will take. A seek that has landed is
// taken up here, so that what is waited for is what the block will play.
bool PlaybackEngine::holdsNext(int frames)
{
    if (paused.load() || playlistEnded.load())
        return true;
    int song = currentSong.load(std::memory_order_acquire);
    int slot = currentSlot.load();
    juce::int64 played = framesPlayed.load();
    for (int k = 0; k < 2 && frames > 0; ++k, ++song, slot = 1 - slot, played = 0)
    {
        // Waiting for a revision: only the message thread can help.
        if (isHeld(song))
            return true;
        if (slotSongs[slot].load(std::memory_order_acquire) != song)
        {
            // Being opened: the opening thread will put it there. Not asked for yet: only
            // the message thread can help.
            return openingSongs[slot].load(std::memory_order_acquire) != song;
        }
        auto* playing = slots[slot];
        if (playing == nullptr)
            continue;  // did not open: passed over
        // Taken up even before the song's first block (a seek at once after Start): until
        // then the ring may be full of what came before it, and could never fill.
        if (k == 0)
        {
            const auto landed = playing->takeLandedSeek();
            if (landed >= 0)
                framesPlayed.store((int) (played = landed));
        }
        const int fromThis = (int) juce::jlimit<juce::int64>(0, frames, playing->getOutputLength() - played);
        // A resampler reads a little past what it gives.
        const auto& stream = playing->getStream();
        const int needed = (int) juce::jmin<juce::int64>(playing->toSongFrames(fromThis) + 16, stream.getCapacity());
        if (! stream.holds(needed))
            return false;
        frames -= fromThis;
    }
    return true;
}

bool PlaybackEngine::waitUntilReady(int frames, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! holdsNext(frames))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}
