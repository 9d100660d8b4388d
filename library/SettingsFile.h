#pragma once

#include "library/Loudness.h"
#include "library/PlayStateElements.h"

#include <juce_core/juce_core.h>

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The settings file's two lists, read and written without losing anything the user had in
// them: entries that are not there at the moment, elements a later version wrote, and the
// bytes of a file we could not read. The window-side code (Settings.cpp) decides what is
// shown; this part knows only the file.

// A relative path (from the command line) made absolute against the working folder; an
// absolute or empty path is returned unchanged, character for character.
juce::String absolutePath(const juce::String& path);

// A path that names nothing on disk now: a missing file or folder, a missing parent, a drive
// that is not mounted. The empty path names nothing at all and is not absent.
bool isAbsentPath(const juce::String& path);

// The entries of one list (the Sandbox's songs or the folders) that are not shown because
// they were not there when the list was loaded. Each keeps its place: it stands before the
// shown entry that followed it in the file, so a save writes it back where it was.
class KeptEntries
{
public:
    // Hands each run of entries that are there to add, which appends what it takes to the
    // shown list and returns the shown list's new length; the absent ones are kept where
    // they stood. Returns how many were kept.
    int load(const juce::StringArray& stored, const std::function<bool(const juce::String&)>& isAbsent,
             const std::function<int(const juce::StringArray&)>& add);

    // Keeps one more entry, at the end: before the shown entry `shownCount` (the length the
    // shown list has now).
    void keep(const juce::String& path, int shownCount) { entries.push_back({ shownCount, path }); }

    // Shown entry `index` was removed: the kept entries after it move up with the rest.
    void shownRemoved(int index);

    // The whole list in file order: the kept entries among the shown ones.
    juce::StringArray mergedWith(const juce::StringArray& shown) const;

    int size() const { return (int) entries.size(); }
    void clear() { entries.clear(); }

private:
    struct Entry
    {
        int before; // index of the shown entry it precedes; never decreases along entries
        juce::String path;
    };
    std::vector<Entry> entries;
};

// What the settings file held. `unreadable` is set for a file that exists but did not parse
// or is not ours; a copy of it must be kept before it is replaced. When such a file is only
// cut short, the complete entries before the damage are still recovered.
struct SettingsContents
{
    bool unreadable = false;
    juce::StringArray sandbox;
    juce::StringArray folders;
    // The <Volume value="..."/> element: a gain from 0 to 1. Files from before it had none,
    // and a value that is not a number reads as 1; a number outside is clamped.
    double volume = 1.0;
    // The <Window x="..." y="..." width="..." height="..."/> element: where the window was
    // and its size, in whole pixels. A Window element without all four whole numbers (a
    // later version's, or one edited by hand) is no geometry and is kept as an unknown one.
    std::optional<juce::Rectangle<int>> window;
    // The <Loudness mode="..."/> element: how loudness tags set the songs' gains. Files from
    // before it had none; a mode this version does not know is kept as an unknown element.
    LoudnessMode loudness = LoudnessMode::automatic;
    // The <PlayModes shuffle="..." repeat="..."/> element (PlayStateElements.h). Files from
    // before it had none; a value this version does not know keeps it as an unknown element.
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
    // The <Resume path="..." seconds="..."/> element: the song that was playing and where.
    // One without a path, or whose seconds are not a finite number from 0, is kept as unknown.
    std::optional<ResumePoint> resume;
    // The root's attributes and the elements this version does not know, in file order.
    juce::XmlElement extras { "Vellomarch" };
};

SettingsContents readSettings(const juce::File& file);
SettingsContents parseSettings(const juce::String& text);

// The document a save writes: the lists, the volume when it is below 1, the loudness mode
// when it is not automatic and the play modes when either is on (the defaults write no
// element, so the file stays as older versions wrote it), the resume point and the window
// when there are, then the extras' elements; the root carries the extras' attributes.
std::unique_ptr<juce::XmlElement> makeSettingsElement(const juce::StringArray& sandbox,
                                                      const juce::StringArray& folders,
                                                      const juce::XmlElement& extras,
                                                      double volume = 1.0,
                                                      std::optional<juce::Rectangle<int>> window = {},
                                                      LoudnessMode loudness = LoudnessMode::automatic,
                                                      const SavedPlayState& play = {});

// Copies the file beside itself as "<name>.unreadable-<date-time>" (with "-2", "-3"... when
// that name is taken; an existing file is never overwritten). The copy, or an invalid File
// when no copy could be made.
juce::File keepUnreadableFile(const juce::File& file);
