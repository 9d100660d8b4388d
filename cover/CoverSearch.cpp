/*
 * Finds a song's cover by trying picture files first and the embedded picture last, and runs that
 * search on a worker thread that sleeps between requests. There is one waiting slot, so a newer
 * request overwrites one not yet begun. Each request and each cancel takes the next number; an
 * answer goes back through the message queue and is delivered only if its number is still the
 * latest.
 */
#include "cover/CoverSearch.h"
#include "cover/CoverPicture.h"
#include "cover/EmbeddedCoverCache.h"
#include "cover/EmbeddedPicture.h"

FoundCover findCover(const juce::String& songPath, const EmbeddedCoverCache* cache)
{
    // getChildFile takes absolute paths as they are and keeps relative ones from asserting.
    const auto song = juce::File::getCurrentWorkingDirectory().getChildFile(songPath);
    const auto folder = song.getParentDirectory();
    const struct { juce::File file; CoverFormat format; } candidates[] = {
        { song.withFileExtension(".jpg"), CoverFormat::jpeg },
        { song.withFileExtension(".png"), CoverFormat::png },
        { folder.getChildFile("Folder.jpg"), CoverFormat::jpeg },
        { folder.getChildFile("folder.jpg"), CoverFormat::jpeg },
        { folder.getChildFile("Folder.png"), CoverFormat::png },
        { folder.getChildFile("folder.png"), CoverFormat::png },
        // Names other programs save covers under.
        { folder.getChildFile("Cover.jpg"), CoverFormat::jpeg },
        { folder.getChildFile("cover.jpg"), CoverFormat::jpeg },
        { folder.getChildFile("Front.jpg"), CoverFormat::jpeg },
        { folder.getChildFile("front.jpg"), CoverFormat::jpeg },
        { folder.getChildFile("Cover.png"), CoverFormat::png },
        { folder.getChildFile("cover.png"), CoverFormat::png },
        { folder.getChildFile("Front.png"), CoverFormat::png },
        { folder.getChildFile("front.png"), CoverFormat::png },
    };
    // Order decides, and a file counts only once it decodes: a missing or broken song.jpg falls
    // through to song.png, then to the folder names.
    for (const auto& candidate : candidates)
    {
        auto image = loadCoverPicture(candidate.file, candidate.format);
        if (image.isValid())
            return { image, candidate.file };
    }
    // A picture file beside the song wins over the one inside it.
    const auto picture = findEmbeddedPicture(song.getFullPathName());
    // The format comes from the picture's own bytes; data recognised as neither kind means no
    // cover.
    const auto format = sniffCoverFormat(picture.getData(), picture.getSize());
    if (! format)
        return {};
    FoundCover found { decodeCoverPicture(picture.getData(), picture.getSize(), *format), {} };
    // Only a picture that shows as a cover is handed on.
    if (found.image.isValid() && cache != nullptr)
        found.file = cache->keep(picture.getData(), picture.getSize(), *format);
    return found;
}

CoverSearch::CoverSearch()
    : juce::Thread("Cover search"), answerable(std::make_shared<std::atomic<unsigned int>>(0))
{
}

CoverSearch::~CoverSearch()
{
    // Cancelling first makes answers already queued go stale. The wake-up then ends the endless
    // wait in run, and -1 lets a search in progress finish, however long it takes, instead of
    // killing the thread.
    cancel();
    signalThreadShouldExit();
    notify();
    stopThread(-1);
}

void CoverSearch::find(const juce::String& songPath, std::shared_ptr<const EmbeddedCoverCache> cache,
                       std::function<void(FoundCover)> found)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        waiting = { songPath, std::move(cache), std::move(found), ++newest };
        hasWaiting = true;
        answerable->store(newest);
    }
    // Started at the first search: a display that is never asked costs no thread.
    if (! isThreadRunning())
        startThread();
    // The signal stays set if the thread is not waiting yet, so a request stored just before it
    // sleeps is not missed.
    notify();
}

void CoverSearch::cancel()
{
    std::lock_guard<std::mutex> hold(lock);
    hasWaiting = false;
    waiting = {};
    // A search already running is not interrupted, only outdated: if it holds number 3, this
    // stores 4 and its answer is dropped.
    answerable->store(++newest);
}

void CoverSearch::run()
{
    while (! threadShouldExit())
    {
        // Taken out under the lock but searched for after releasing it, so find and cancel never
        // wait for the disk.
        Request request;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (hasWaiting)
            {
                request = std::move(waiting);
                waiting = {};
                hasWaiting = false;
            }
        }
        // An empty callback is the sign that nothing was waiting.
        if (! request.found)
        {
            wait(-1);
            continue;
        }
        auto cover = findCover(request.songPath, request.cache.get());
        // The answer captures the shared counter, not this object, so it can still run after the
        // destructor.
        juce::MessageManager::callAsync([answerable = answerable, number = request.number,
                                         found = std::move(request.found), cover = std::move(cover)]() mutable {
            // Checked here, on the message thread, where find and cancel move it on.
            if (answerable->load() == number)
                found(std::move(cover));
        });
    }
}
