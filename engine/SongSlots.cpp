#include "engine/PlaybackEngine.h"
#include "engine/EngineShared.h"
#include "engine/PlayingSong.h"

// The message thread's and the opening thread's side of the two slots: what each holds, the
// openings on their way, and the song changes told once an opening is done.
using namespace engine;

namespace
{
// A song opened and decoded aheadSeconds ahead, so that its first blocks are there at once;
// null when its file no longer opens (deleted, unreadable or damaged since it was listed). Any
// thread: the disk work of a song change. From fromSeconds on, where that is not 0.
std::unique_ptr<PlayingSong> openSong(const std::function<juce::AudioFormatReader*()>& open, double outputRate,
                                      double fromSeconds, float gain, double aheadSeconds)
{
    std::unique_ptr<juce::AudioFormatReader> reader(open());
    if (reader == nullptr)
        return nullptr;
    auto playing = std::make_unique<PlayingSong>(std::move(reader), outputRate, blockSizeExpected, gain);
    auto& stream = playing->getStream();
    // Landed before the first fill: the audio thread starts there, with the clock set to it.
    if (fromSeconds > 0.0)
        stream.seek(juce::jmin(stream.getLengthInFrames(), (juce::int64) (fromSeconds * stream.getSampleRate())));
    const int ahead = juce::jmin(stream.getCapacity(), (int) (aheadSeconds * stream.getSampleRate()));
    while (stream.getBufferedFrames() < ahead && stream.fill(ahead) > 0)
    {
    }
    playing->prime();
    return playing;
}
}

// Only with no render call running. Both slots are emptied before their songs go, and an
// opening still on its way is dropped.
void PlaybackEngine::freeSlots()
{
    for (int slot = 0; slot < 2; ++slot)
    {
        std::unique_ptr<PlayingSong> gone;
        {
            std::lock_guard<std::mutex> hold(slotLock);
            gone = emptySlot(slot);
        }
    }
}

// Empties the slot, which no render call may be using; what it held is handed back, to be
// freed outside the lock. A job opening into it finds its ticket gone.
std::unique_ptr<PlayingSong> PlaybackEngine::emptySlot(int slot)
{
    slotSongs[slot].store(-1);
    openingSongs[slot].store(-1);
    ++slotTickets[slot];
    std::unique_ptr<PlayingSong> gone(slots[slot]);
    slots[slot] = nullptr;
    if (gone != nullptr)
        readAhead.remove(gone->getStream());
    return gone;
}

// Puts song into the empty slot, for the read-ahead thread to keep filling. A song that does
// not open gets its slot with no source, so that the audio thread passes over it.
void PlaybackEngine::fillSlot(int slot, int song, std::unique_ptr<PlayingSong> playing)
{
    slots[slot] = playing.release();
    if (slots[slot] != nullptr)
        readAhead.add(slots[slot]->getStream());
    else
        unopenedSongs.addIfNotAlreadyThere(song);
    slotSongs[slot].store(song, std::memory_order_release);
}

void PlaybackEngine::refreshGains()
{
    std::lock_guard<std::mutex> hold(slotLock);
    for (int slot = 0; slot < 2; ++slot)
        if (slots[slot] != nullptr)
            slots[slot]->setGain(songs.gainFor(slotSongs[slot].load()));
}

int PlaybackEngine::getNumOpenReaders() const
{
    std::lock_guard<std::mutex> hold(slotLock);
    return (slots[0] != nullptr ? 1 : 0) + (slots[1] != nullptr ? 1 : 0);
}

juce::int64 PlaybackEngine::getTotalLength() const
{
    const int due = currentSong.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> hold(slotLock);
    for (int slot = 0; slot < 2; ++slot)
        if (slotSongs[slot].load(std::memory_order_acquire) == due && slots[slot] != nullptr)
            return slots[slot]->getOutputLength();
    return 0;
}

// Has song opened into its slot on the opening thread, unless it is there or on its way
// already. The slot is never the one the transport plays from: that one holds the song now
// due, except at a Start, before the output runs.
void PlaybackEngine::prepareSlot(int song, double fromSeconds)
{
    const int slot = (song - startSong) & 1;
    std::unique_ptr<PlayingSong> gone;
    unsigned int ticket = 0;
    {
        std::lock_guard<std::mutex> hold(slotLock);
        if (slotSongs[slot].load() == song || openingSongs[slot].load() == song)
            return;
        gone = emptySlot(slot);
        openingSongs[slot].store(song, std::memory_order_release);
        ticket = slotTickets[slot];
    }
    gone.reset();
    // A starting device takes its whole buffer at once: that much is decoded before the song
    // is handed over, and 0.2 s more for the read-ahead thread to take over in.
    const double ahead = 0.2 + (double) deviceBufferFrames / outputSampleRate;
    opener.post([this, slot, song, ticket, fromSeconds, open = songs.readerFor(song), rate = outputSampleRate,
                 gain = songs.gainFor(song), ahead] {
        auto playing = openSong(open, rate, fromSeconds, gain, ahead);
        std::lock_guard<std::mutex> hold(slotLock);
        if (slotTickets[slot] != ticket)
            return;  // emptied or refilled meanwhile: what was opened goes with this job
        fillSlot(slot, song, std::move(playing));
        openingSongs[slot].store(-1, std::memory_order_release);
        juce::MessageManager::callAsync([this, alive = std::weak_ptr<int>(lifetime)] {
            if (alive.lock() == nullptr)
                return;
            refreshGains();  // the mode may have changed while it opened
            tellAwaitedChange();
        });
    });
}

// The audio thread has reached song.
void PlaybackEngine::tellSongChange(int song)
{
    tellUnopenedBefore(song);
    // A song whose file did not open: told now that its turn came; the audio thread has
    // passed over it, and the next song's change follows.
    if (takeUnopened(song))
    {
        if (listener != nullptr)
            listener->songNotOpened(song);
        return;
    }
    framesSinceTimeUpdate.store(0);
    if (listener != nullptr)
        listener->songStarted(song);
}

// A song change that waited for the opening thread, told once it is done (the audio thread
// goes past a song only then).
void PlaybackEngine::tellAwaitedChange()
{
    const int song = changeAwaitingOpen;
    if (song < 0 || isOpening(song))
        return;
    changeAwaitingOpen = -1;
    tellSongChange(song);
}

// Songs before song that did not open and were passed over without a change of their own
// (a Start's first song), told in order.
void PlaybackEngine::tellUnopenedBefore(int song)
{
    for (;;)
    {
        int first = -1;
        {
            std::lock_guard<std::mutex> hold(slotLock);
            for (auto unopened : unopenedSongs)
                if (unopened < song && (first < 0 || unopened < first))
                    first = unopened;
            unopenedSongs.removeFirstMatchingValue(first);
        }
        if (first < 0)
            return;
        if (listener != nullptr)
            listener->songNotOpened(first);
    }
}

bool PlaybackEngine::isOpening(int song) const
{
    return openingSongs[(song - startSong) & 1].load(std::memory_order_acquire) == song;
}

bool PlaybackEngine::takeUnopened(int song)
{
    std::lock_guard<std::mutex> hold(slotLock);
    if (! unopenedSongs.contains(song))
        return false;
    unopenedSongs.removeFirstMatchingValue(song);
    return true;
}

// The output stopped: the song, if a slot holds it untouched (opened ahead, the audio
// thread not yet in it), taken out to start from.
std::unique_ptr<PlayingSong> PlaybackEngine::takeUntouched(int song)
{
    std::lock_guard<std::mutex> hold(slotLock);
    for (int slot = 0; slot < 2; ++slot)
        if (slotSongs[slot].load() == song && slots[slot] != nullptr && currentSong.load() != song)
            return emptySlot(slot);
    return nullptr;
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
        std::unique_ptr<PlayingSong> gone;
        std::lock_guard<std::mutex> hold(slotLock);
        const int song = slotSongs[slot].load();
        if (song >= 0 && song < due)
            gone = emptySlot(slot);
    }
    const int count = songs.count();
    for (int song = due; song <= due + 1 && song < count; ++song)
        prepareSlot(song);
}
