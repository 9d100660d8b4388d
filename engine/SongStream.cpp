#include "engine/SongStream.h"

#include <algorithm>

SongStream::SongStream(std::unique_ptr<juce::AudioFormatReader> source, double bufferSeconds)
    : reader(std::move(source)),
      sampleRate(reader->sampleRate),
      length(juce::jmax<juce::int64>(0, reader->lengthInSamples)),
      capacity((int) std::ceil(bufferSeconds * juce::jlimit(1000.0, 768000.0, sampleRate))),
      headroom(capacity / 16),
      ring(2, capacity)
{
    ring.clear();
}

int SongStream::fill(int maxFrames)
{
    const unsigned int requested = seekRequested.load(std::memory_order_acquire);
    if (requested != seekDone.load(std::memory_order_relaxed))
    {
        // What is in the ring now belongs before the seek; the audio thread drops it.
        decodeFrame = juce::jlimit<juce::int64>(0, length, seekTarget.load());
        seekMark.store(written.load());
        seekDone.store(requested, std::memory_order_release);
    }

    const auto writtenNow = written.load(std::memory_order_relaxed);
    const auto takenNow = taken.load(std::memory_order_acquire);
    // The headroom is only for the frames after a seek the audio thread has not taken up yet.
    const bool seekWaitsInRing = seekMark.load() > takenNow;
    const auto room = capacity - (seekWaitsInRing ? 0 : headroom) - (writtenNow - takenNow);
    const int start = (int) (writtenNow % capacity);
    const int frames = (int) std::min<juce::int64>({ (juce::int64) maxFrames, room, length - decodeFrame,
                                                     (juce::int64) (capacity - start) });
    if (frames <= 0)
        return 0;
    // The reader copies a mono song to both channels, and gives silence past a short file's end.
    reader->read(&ring, start, frames, decodeFrame, true, true);
    decodeFrame += frames;
    written.store(writtenNow + frames, std::memory_order_release);
    return frames;
}

juce::int64 SongStream::takeLandedSeek()
{
    const unsigned int done = seekDone.load(std::memory_order_acquire);
    if (done == seekTakenUp)
        return -1;
    seekTakenUp = done;
    taken.store(seekMark.load(), std::memory_order_release);
    songFrame = juce::jlimit<juce::int64>(0, length, seekTarget.load());
    return songFrame;
}

juce::int64 SongStream::getReadableFrames() const
{
    // Read before seekDone: the other way round, a seek landing in between could bring its frames
    // into the count.
    auto end = written.load(std::memory_order_acquire);
    // A seek that landed after the check before this read: only the frames before it count.
    if (seekDone.load(std::memory_order_acquire) != seekTakenUp)
        end = juce::jmin(end, seekMark.load());
    return juce::jmin(end - taken.load(std::memory_order_relaxed), length - songFrame);
}

int SongStream::read(float* left, float* right, int frames)
{
    const auto takenNow = taken.load(std::memory_order_relaxed);
    const int count = juce::jmax(0, (int) std::min<juce::int64>((juce::int64) frames, getReadableFrames()));
    if (count > 0)
    {
        const int start = (int) (takenNow % capacity);
        const int first = juce::jmin(count, capacity - start);
        std::copy_n(ring.getReadPointer(0, start), first, left);
        std::copy_n(ring.getReadPointer(1, start), first, right);
        std::copy_n(ring.getReadPointer(0), count - first, left + first);
        std::copy_n(ring.getReadPointer(1), count - first, right + first);
        songFrame += count;
        taken.store(takenNow + count, std::memory_order_release);
    }

    // Below half with more of the song to decode, or a seek on its way (which the filling side
    // decodes as this thread frees room): the filling side is woken. A landed seek moves
    // `taken` at a stroke, so the test is of the level, not of crossing half.
    const auto buffered = written.load(std::memory_order_acquire) - (takenNow + count);
    const bool seeking = seekRequested.load(std::memory_order_acquire) != seekTakenUp;
    if (seeking || (buffered < (juce::int64) capacity / 2 && songFrame + buffered < length))
        if (auto* signal = refill.load(std::memory_order_acquire))
            signal->raise();
    return count;
}

void SongStream::seek(juce::int64 frame)
{
    // Stored before the counter is raised, so a fill() that sees the new count sees this target
    // too.
    seekTarget.store(frame);
    seekRequested.fetch_add(1, std::memory_order_release);
}

bool SongStream::holds(int frames) const
{
    if (isSeeking())
        return false;
    // A seek that landed and is not taken up yet: what counts starts where it landed.
    const bool landed = seekDone.load(std::memory_order_acquire) != seekTakenUp;
    const auto buffered = written.load(std::memory_order_acquire) - (landed ? seekMark.load() : taken.load());
    const auto rest = length - (landed ? juce::jlimit<juce::int64>(0, length, seekTarget.load()) : songFrame);
    // Near the end the rest is enough: the last 100 frames, all buffered, satisfy a request for
    // 512.
    return buffered >= frames || buffered >= rest;
}

bool SongStream::peek(float& left, float& right) const
{
    const auto at = taken.load(std::memory_order_relaxed);
    if (written.load(std::memory_order_acquire) <= at)
        return false;
    left = ring.getSample(0, (int) (at % capacity));
    right = ring.getSample(1, (int) (at % capacity));
    return true;
}
