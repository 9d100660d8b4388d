#pragma once

#include <cstdint>
#include <string>

// The four ID3 text frames the player shows, in the order they are read.
enum class Id3Text { title, artist, album, track };
constexpr int numId3Texts = 4;

// What a look at an MP3 file's ID3v2 tag, made before TagLib reads it, tells about reading it.
// The player read a single plain v2.2/v2.3 tag with id3lib once, which gave 8-bit frames as
// their stored bytes; TagLib now reads every tag and keeps those bytes for the same tags, so
// that a library's texts do not change (a tagger's UTF-8 in an 8-bit frame still shows right).
struct Id3Survey
{
    bool readable = false;        // a regular file that opened
    bool hasId3v1 = false;        // "TAG" 128 bytes before the end
    bool hasId3v2 = false;        // an ID3v2 header at the very start
    int majorVersion = 0;         // 2, 3, 4... of that header
    bool storedBytesKept = false;      // a plain v2.2/v2.3 tag (or none): 8-bit text as stored
    bool framesListed = false;    // 'present' covers every frame of the tag
    bool present[numId3Texts] {}; // which of the four frames the tag holds
    bool unreadable[numId3Texts] {}; // grouped or encrypted: TagLib cannot give the text
    long v23ExtendedHeaderBytes = 0; // a v2.3 extended header, its size field included

    // Whether the file may hold text for this frame: a frame of the ID3v2 tag, or an ID3v1
    // field.
    bool mayHold(Id3Text which) const
    {
        return hasId3v1 || (hasId3v2 && (! framesListed || present[static_cast<int>(which)]));
    }
    bool isUnreadable(Id3Text which) const { return unreadable[static_cast<int>(which)]; }
};

Id3Survey surveyId3(const std::string& path);
