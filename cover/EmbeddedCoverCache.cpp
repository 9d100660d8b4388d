/*
 * Keeps embedded pictures as files named by the SHA-256 of their bytes, so songs carrying the same
 * picture share one file. The folder itself is the only record: a file's modification time stands
 * for its last use, and each newly written picture is followed by a trim that deletes the longest
 * unused.
 */
#include "cover/EmbeddedCoverCache.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
const char* extensionOf(CoverFormat format) { return format == CoverFormat::png ? ".png" : ".jpg"; }

// Only files this cache wrote are ever removed: 64 hex digits and a picture's ending.
bool isCachedPicture(const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    return (file.hasFileExtension(".jpg") || file.hasFileExtension(".png")) && name.length() == 64
           && name.containsOnly("0123456789abcdef");
}
}

EmbeddedCoverCache::EmbeddedCoverCache(juce::File folder) : EmbeddedCoverCache(std::move(folder), Limits())
{
}

EmbeddedCoverCache::EmbeddedCoverCache(juce::File folder, Limits limits)
    : folder(std::move(folder)), limits(limits)
{
}

juce::File EmbeddedCoverCache::userFolder()
{
    juce::File base;
    const char* given = std::getenv("XDG_CACHE_HOME");
    // An unset or relative value falls back to .cache in the home folder.
    if (given != nullptr && juce::File::isAbsolutePath(juce::String::fromUTF8(given)))
        base = juce::File(juce::String::fromUTF8(given));
    else
        base = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache");
    return base.getChildFile("vellomarch").getChildFile("covers");
}

juce::File EmbeddedCoverCache::keep(const void* data, size_t size, CoverFormat format) const
{
    if (data == nullptr || size == 0)
        return {};
    const auto file = folder.getChildFile(juce::SHA256(data, size).toHexString() + extensionOf(format));
    // The name already vouches for the content, so comparing lengths is enough to spot an
    // incomplete file, which is then written again.
    if (file.existsAsFile() && file.getSize() == (juce::int64) size)
    {
        // Used again: the last to go.
        file.setLastModificationTime(juce::Time::getCurrentTime());
        return file;
    }
    if (! folder.createDirectory())
        return {};
    // Written aside and moved into place, so that the desktop never reads half a picture.
    juce::TemporaryFile temporary(file);
    if (! temporary.getFile().replaceWithData(data, size) || ! temporary.overwriteTargetFileWithTemporary())
        return {};
    // Only a new file can push the folder over its limits, so a reused one returns earlier without
    // a trim.
    removeLeastRecentlyUsed(file);
    return file;
}

void EmbeddedCoverCache::removeLeastRecentlyUsed(const juce::File& kept) const
{
    struct Entry
    {
        juce::File file;
        juce::Time used;
        juce::int64 bytes;
    };
    std::vector<Entry> entries;
    for (const auto& item : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
        if (isCachedPicture(item.getFile()) && item.getFile() != kept)
            entries.push_back({ item.getFile(), item.getModificationTime(), item.getFileSize() });
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });

    // The picture just kept counts first, whatever its time says.
    int files = 1;
    juce::int64 bytes = kept.getSize();
    // From newest to oldest, the total also counts deleted entries, so everything older than the
    // first one over a limit goes too. With maxBytes 100, a kept picture of 40 and entries of 50,
    // 30 and 5, the totals are 90, 120 and 125: the last two are deleted. The kept picture stays
    // even if it exceeds the limit alone.
    for (const auto& entry : entries)
    {
        ++files;
        bytes += entry.bytes;
        if (files > limits.maxFiles || bytes > limits.maxBytes)
            entry.file.deleteFile();
    }
}
