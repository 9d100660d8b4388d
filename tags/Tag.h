#pragma once

#include "tags/ReplayGain.h"

#include <juce_core/juce_core.h>

#include <string>

// The metadata of one song file. The texts hold the bytes exactly as the file (or the
// path) gave them; tagTextToDisplay turns them into something to show.
class Tag
{
public:
    Tag() = default;
    Tag(const Tag&) = default;
    Tag& operator=(const Tag&) = default;
    virtual ~Tag() = default;

    const std::string& getTitle() const { return title; }
    const std::string& getArtist() const { return artist; }
    const std::string& getAlbum() const { return album; }
    const std::string& getTrack() const { return track; }
    int getLength() const { return length; }
    const ReplayGain& getReplayGain() const { return replayGain; }

    void setTitle(const std::string& text) { title = text; }
    void setArtist(const std::string& text) { artist = text; }
    void setAlbum(const std::string& text) { album = text; }
    void setTrack(const std::string& text) { track = text; }
    void setLength(int seconds) { length = seconds; }
    void setReplayGain(const ReplayGain& gain) { replayGain = gain; }

    // The file name without its folder and without its extension.
    static std::string titleFromPath(const std::string& path);

protected:
    // Everything after the last folder separator: the backslash, and on this system the
    // slash as well.
    static std::string fileNameFromPath(const std::string& path);

private:
    std::string title;
    std::string artist;
    std::string album;
    std::string track;
    int length = 210;
    ReplayGain replayGain;
};

// Picks the reader by the path's ending in any case (songKindOfPath): ID3 for ".mp3", Vorbis
// comments for ".flac" and the Ogg endings (Vorbis, Opus or FLAC, told by the first page), an ID3 chunk over the file name for ".wav" and ".aif(f)",
// MP4 atoms for the MPEG-4 endings, the file name alone for anything else. Returns what it found; never fails.
// The gains come from the same tags: Vorbis comments, ID3v2 TXXX frames (and an MP3's APEv2
// items), MP4 freeform atoms.
Tag readTagForFile(const juce::String& path);

// A tag text as the song list shows it: valid UTF-8 is decoded as UTF-8, anything else
// byte for byte (each byte the character with the same code, as Latin-1).
juce::String tagTextToDisplay(const std::string& bytes);
