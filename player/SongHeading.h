#pragma once

#include <juce_core/juce_core.h>

// The artist as a song names it: empty for a file that names none (the table shows "..."
// for those; the heading and the desktop get nothing).
juce::String namedArtist(const juce::String& artist);

// The heading over the table and the start of the window's title: "Artist: Title", or the
// title alone for a song that names no artist. A song with an artist and no title keeps the
// "Artist: " it always had.
juce::String songHeading(const juce::String& artist, const juce::String& title);
