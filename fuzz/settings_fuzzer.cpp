// Feeds arbitrary bytes to the settings loader as the settings file, then does what a run
// does with what it read: some entries are missing from disk and kept, the others shown; an
// unreadable file is copied aside; the lists are saved. Aborts when the save drops or changes
// anything the loader read, when the copy differs from the input, or when the saved file does
// not read back whole.
//
// Seeds: fuzz/settings_seeds; dictionary: fuzz/settings.dict.
#include "ScratchFolder.h"
#include "library/SettingsFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
juce::File folder;

void check(bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf(stderr, "settings_fuzzer: %s\n", what);
        std::abort();
    }
}

// Which entries are "not on disk": a hash of the path, so both kinds come up in one input.
bool absentByHash(const juce::String& path)
{
    return (path.hashCode() & 2) != 0;
}

// Loads one list as the window does: shown entries appended run by run, the rest kept.
juce::StringArray loadAndMerge(const juce::StringArray& stored)
{
    KeptEntries kept;
    juce::StringArray shown;
    int keptCount = kept.load(stored, absentByHash, [&shown](const juce::StringArray& run) {
        shown.addArray(run);
        return shown.size();
    });
    check(keptCount == kept.size(), "load counts what it keeps");
    check(shown.size() + kept.size() == stored.size(), "every entry is shown or kept");
    return kept.mergedWith(shown);
}

bool sameBytes(const juce::File& file, const uint8_t* data, size_t size)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData(bytes) && bytes.getSize() == size
           && (size == 0 || std::memcmp(bytes.getData(), data, size) == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where there is such a folder: every input is written, copied and saved (fsync).
    folder = fuzzscratch::folder("vm-settings-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto settings = folder.getChildFile(".Vellomarch");
    check(settings.replaceWithData(data, size), "writing the input");

    const auto read = readSettings(settings);

    for (auto& path : read.sandbox)
    {
        const auto absolute = absolutePath(path);
        check(path.isEmpty() || absolute.startsWithChar('/'), "a resolved path is absolute");
        check(absolutePath(absolute) == absolute, "resolving is done once");
    }

    // A run of the player: what it could not read is kept aside before the save replaces it.
    if (read.unreadable && size > 0)
    {
        const auto copy = keepUnreadableFile(settings);
        check(copy.existsAsFile(), "the unreadable file is kept");
        check(sameBytes(copy, data, size), "the kept copy holds the original bytes");
        check(keepUnreadableFile(settings) != copy, "a second copy does not take the first one's name");
        for (auto& f : folder.findChildFiles(juce::File::findFiles, false, ".Vellomarch.unreadable-*"))
            f.deleteFile();
    }

    const auto sandbox = loadAndMerge(read.sandbox);
    const auto folders = loadAndMerge(read.folders);
    check(sandbox == read.sandbox, "the Sandbox comes back whole and in order");
    check(folders == read.folders, "the folders come back whole and in order");

    check(read.volume >= 0.0 && read.volume <= 1.0, "the volume is a gain from 0 to 1");
    check(! read.resume || (read.resume->path.isNotEmpty() && std::isfinite(read.resume->seconds) && read.resume->seconds >= 0.0),
          "a resume point names a song and a time from its start");
    const auto root = makeSettingsElement(sandbox, folders, read.extras, read.volume, read.window, read.loudness,
                                          { read.shuffle, read.repeat, read.resume });
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    check(root->writeTo(settings, format), "saving");

    const auto again = readSettings(settings);
    check(! again.unreadable, "a saved file reads back");
    check(again.sandbox == read.sandbox, "the saved Sandbox reads back unchanged");
    check(again.folders == read.folders, "the saved folders read back unchanged");
    check(again.volume == read.volume, "the saved volume reads back unchanged");
    check(again.window == read.window, "the saved window reads back unchanged");
    check(again.loudness == read.loudness, "the saved loudness mode reads back unchanged");
    check(again.shuffle == read.shuffle && again.repeat == read.repeat, "the saved play modes read back unchanged");
    check(again.resume.has_value() == read.resume.has_value()
              && (! again.resume || (again.resume->path == read.resume->path && again.resume->seconds == read.resume->seconds)),
          "the saved resume point reads back unchanged");
    // Compared as written out: adjacent text and CDATA read back as one text, which is the same content.
    // (Not singleLine(): JUCE 7.0.5 then writes a null line end for an element after a text.)
    const auto flat = juce::XmlElement::TextFormat().withoutHeader();
    // Line ends are compared as XML reads them: a carriage return written into text comes back
    // as a line feed.
    const auto lineEnds = [](const juce::String& s) { return s.replace("\r\n", "\n").replace("\r", "\n"); };
    const auto before = lineEnds(read.extras.toString(flat)), after = lineEnds(again.extras.toString(flat));
    if (before != after)
        std::fprintf(stderr, "read:  %s\nagain: %s\n", before.toRawUTF8(), after.toRawUTF8());
    check(before == after, "unknown elements and attributes survive");
    return 0;
}
