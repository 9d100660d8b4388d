#pragma once

#include "cover/CoverPicture.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// Pictures found inside songs, kept as files so that the desktop, which shows a cover only
// by its address, can show them. A picture is written once, under a name made of its bytes'
// SHA-256, so a whole album sharing one picture shares one file; each later use renews the
// file's time. After each new picture, the least recently used ones beyond maxFiles or
// maxBytes are removed: the folder stays small however large the library, and the covers of
// the songs played lately stay (removing them at exit would write them again at every start,
// and a crash would leave them for good).
//
// Holds nothing that changes: any thread may keep pictures, as the cover's search does.
class EmbeddedCoverCache
{
public:
    struct Limits
    {
        int maxFiles = 100;
        juce::int64 maxBytes = 20 * 1024 * 1024;
    };

    explicit EmbeddedCoverCache(juce::File folder);
    EmbeddedCoverCache(juce::File folder, Limits limits);

    // $XDG_CACHE_HOME/vellomarch/covers, or ~/.cache/vellomarch/covers when it is unset or
    // not an absolute path.
    static juce::File userFolder();

    // The file holding the picture's bytes: written now if it is not there yet. None when it
    // cannot be written.
    juce::File keep(const void* data, size_t size, CoverFormat format) const;

    const juce::File& getFolder() const { return folder; }

private:
    void removeLeastRecentlyUsed(const juce::File& kept) const;

    const juce::File folder;
    const Limits limits;
};
