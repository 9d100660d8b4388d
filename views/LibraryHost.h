#pragma once

#include <juce_core/juce_core.h>


// What the song list and the folder list ask of the window they sit in. They know only this,
// so the lists do not depend on the player.
class LibraryHost
{
public:
    virtual ~LibraryHost() = default;

    // Adds the files that open to the playlist on screen; each other one is reported.
    virtual void addSongs(const juce::StringArray& files) = 0;
    virtual void removeSongs(const juce::SparseSet<int>& selectedRows) = 0;
    virtual void playSelectedSong() = 0;
    virtual bool isPlaying() const = 0;

    virtual void loadSource(const juce::String& name) = 0;
    // Songs of the table, already read: they join the Sandbox as they are.
    virtual void addToSandbox(const juce::StringArray& paths) = 0;
    // Files from outside: each is read as a song; the ones that open join the Sandbox (and
    // its rows when it is on screen), each other one is reported. Returns the ones that joined.
    virtual juce::StringArray addSongsToSandbox(const juce::StringArray& files) = 0;
    virtual juce::StringArray getSelectedSongPaths() const = 0;
    virtual void saveSettings() = 0;
};
