#pragma once

#include <cstdint>
#include <string>

// The four ID3 text frames the player shows, in the order they are read.
enum class Id3Text { title, artist, album, track };
constexpr int numId3Texts = 4;

// What a look at an MP3 file's ID3v2 tag, made without id3lib, tells about reading it.
// id3lib crashes on some tags (a compressed frame makes it free a bad pointer), misreads
// others (encrypted or grouped frames) and reads no ID3v2.4 at all; such files go to TagLib.
struct Id3Survey
{
    bool readable = false;        // a regular file that opened
    bool hasId3v1 = false;        // "TAG" 128 bytes before the end
    bool hasId3v2 = false;        // an ID3v2 header at the very start
    int majorVersion = 0;         // 2, 3, 4... of that header
    bool id3libSafe = false;      // id3lib may be handed the file
    bool framesListed = false;    // 'present' covers every frame of the tag
    bool present[numId3Texts] {}; // which of the four frames the tag holds
    bool unreadable[numId3Texts] {}; // grouped or encrypted: TagLib cannot give the text

    // Whether the file may hold text for this frame that id3lib did not give: a Unicode
    // frame of the ID3v2 tag, or an ID3v1 field that id3lib lost (it does behind Lyrics3).
    bool mayHold(Id3Text which) const
    {
        return hasId3v1 || (hasId3v2 && (! framesListed || present[static_cast<int>(which)]));
    }
    bool isUnreadable(Id3Text which) const { return unreadable[static_cast<int>(which)]; }
};

Id3Survey surveyId3(const std::string& path);
