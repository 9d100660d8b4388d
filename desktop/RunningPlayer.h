#pragma once

#include <juce_core/juce_core.h>

// A second launch (the desktop's "Open with", a file manager's double-click) gives its files
// to the player already running for this user instead of starting another one, which would
// write its own lists over the first one's at close.

// Asks the player that holds the MPRIS name on the session bus to open each file (OpenUri,
// as a file dropped on the Sandbox; the first plays when it is stopped) and to come to the
// front. A file it refuses is its to report. False when there is no session bus or no player
// on it, or it does not answer: then this launch starts a player of its own.
bool handToRunningPlayer(const juce::StringArray& paths);
