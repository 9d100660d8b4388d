#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <mutex>

class EmbeddedCoverCache;

struct FoundCover
{
    juce::Image image;
    juce::File file;  // the picture file it came from, or the cache's copy of one inside the song
};

// A song's cover: a picture file beside it (the song's own name, then the names folders use),
// else the picture inside it, decoded. Any thread; disk work.
FoundCover findCover(const juce::String& songPath, const EmbeddedCoverCache* cache);

// Looks for covers on a thread of its own, so that a song change does not wait for the disk.
// Only the newest search is answered: one asked for meanwhile, or a cancel, drops the older.
class CoverSearch : private juce::Thread
{
public:
    CoverSearch();
    ~CoverSearch() override;

    // Message thread. found is called on the message thread, unless the search is dropped or
    // this object has gone by then.
    void find(const juce::String& songPath, std::shared_ptr<const EmbeddedCoverCache> cache,
              std::function<void(FoundCover)> found);
    void cancel();

private:
    void run() override;

    struct Request
    {
        juce::String songPath;
        std::shared_ptr<const EmbeddedCoverCache> cache;
        std::function<void(FoundCover)> found;
        unsigned int number = 0;
    };

    std::mutex lock;
    Request waiting;
    bool hasWaiting = false;
    unsigned int newest = 0;
    // Shared with the answers in flight: they check it on the message thread before calling.
    std::shared_ptr<std::atomic<unsigned int>> answerable;
};
