#pragma once

#include <juce_core/juce_core.h>

// Who may write the settings file. Two players of one user would each write their own lists
// over the other's at close; the first one started holds this lock for its whole run, and a
// player that cannot take it leaves the file alone. (With a session bus a second launch
// never gets this far: it hands its files to the first player and exits.)
//
// A POSIX record lock on a file in the user's runtime folder named after the settings file:
// the kernel drops it when the holder exits, however it exits, so a crash never leaves the
// file locked; and it belongs to the process, so windows of one process share it.
class SettingsLock
{
public:
    SettingsLock() = default;
    ~SettingsLock();

    // False when another process holds it. A lock that cannot be made at all (no folder to
    // put it in) is taken as held: the player then writes as it always did.
    bool acquire(const juce::File& settingsFile);

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE(SettingsLock)
};
