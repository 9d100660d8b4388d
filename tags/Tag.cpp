#include "tags/Tag.h"
#include "audio/FdInputStream.h"
#include "audio/SongKind.h"
#include "audio/VorbisSetup.h"
#include "tags/FlacTag.h"
#include "tags/Id3ChunkTag.h"
#include "tags/MP3Tag.h"
#include "tags/MP4Tag.h"
#include "tags/NoMetadataTag.h"
#include "tags/OggTag.h"
#include "tags/XiphTag.h"
#include "audio/OggPage.h"


std::string Tag::fileNameFromPath(const std::string& path)
{
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string Tag::titleFromPath(const std::string& path)
{
    const std::string name = fileNameFromPath(path);
    return name.substr(0, name.rfind('.'));
}

namespace
{
Tag readMP3Tag(const std::string& path) { return MP3Tag(path); }
// An Ogg file's comments are read by the codec its first page names, as it is played.
Tag readOggTag(const std::string& path)
{
    const auto file = decoder::openRegularFileStream(path.c_str());
    switch (file != nullptr ? decoder::oggStreamCodec(*file, 0) : decoder::OggCodec::none)
    {
        case decoder::OggCodec::opus: return XiphTag(path, XiphTag::Stream::opus);
        case decoder::OggCodec::flac: return XiphTag(path, XiphTag::Stream::flac);
        default:
            // libvorbisfile trusts what the setup check guards against, and leaks on some
            // damaged chained streams: a file playback refuses never reaches it here either.
            if (file == nullptr || ! decoder::oggVorbisSetupIsSane(*file, 0))
                return {};
            return OggTag(path);
    }
}
Tag readFlacTag(const std::string& path) { return FlacTag(path); }
Tag readMP4Tag(const std::string& path) { return MP4Tag(path); }
Tag readWavTag(const std::string& path) { return Id3ChunkTag(path, Id3ChunkTag::Container::wav); }
Tag readAiffTag(const std::string& path) { return Id3ChunkTag(path, Id3ChunkTag::Container::aiff); }

Tag titleFromPathAlone(const std::string& path)
{
    Tag tag;
    tag.setTitle(Tag::titleFromPath(path));
    return tag;
}
Tag emptyTag(const std::string&) { return {}; }
Tag fileNameTag(const std::string& path) { return NoMetadataTag(path); }

struct TagReader
{
    SongKind kind;
    Tag (*read)(const std::string& path);
    // What `read` gives for a file it cannot read.
    Tag (*unreadable)(const std::string& path);
};

constexpr TagReader tagReaders[] = {
    { SongKind::wav, readWavTag, fileNameTag },
    { SongKind::aiff, readAiffTag, fileNameTag },
    { SongKind::flac, readFlacTag, emptyTag },
    { SongKind::ogg, readOggTag, emptyTag },
    { SongKind::mp3, readMP3Tag, titleFromPathAlone },
    { SongKind::mp4, readMP4Tag, emptyTag },
};
static_assert(namesEachSongKindOnce(tagReaders));
} // namespace

Tag readTagForFile(const juce::String& path)
{
    // UTF-8 is what the C library and TagLib expect of file names here.
    const std::string bytes = path.toStdString();
    const auto* reader = entryForSongKind(tagReaders, songKindOfPath(path));
    if (reader == nullptr) // not a song's ending: its name is all there is to read
        return NoMetadataTag(bytes);

    // The tag libraries open the file by name with fopen, which waits for ever on a FIFO; what
    // does not open as a regular file is answered here, as its reader answers a file it cannot
    // read.
    if (! decoder::opensAsRegularFile(bytes.c_str()))
        return reader->unreadable(bytes);
    return reader->read(bytes);
}

namespace
{
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();

    while (p < end)
    {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;

        int continuation = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF)
            continuation = 1;
        else if (lead == 0xE0)
            continuation = 2, low = 0xA0;
        else if (lead == 0xED)
            continuation = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            continuation = 2;
        else if (lead == 0xF0)
            continuation = 3, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            continuation = 3;
        else if (lead == 0xF4)
            continuation = 3, high = 0x8F;
        else
            return false;

        if (end - p < continuation)
            return false;
        if (*p < low || *p > high)
            return false;
        for (int i = 1; i < continuation; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += continuation;
    }
    return true;
}
} // namespace

juce::String tagTextToDisplay(const std::string& bytes)
{
    if (isValidUtf8(bytes))
        return juce::String::fromUTF8(bytes.data(), (int) bytes.size());

    // Not UTF-8, so take it as the 8-bit text of older tags: byte n is character n.
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
        {
            utf8 += c;
        }
        else
        {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return juce::String::fromUTF8(utf8.data(), (int) utf8.size());
}
