#include "tags/Tag.h"
#include "audio/FdInputStream.h"
#include "audio/SongKind.h"
#include "audio/Utf8.h"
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

juce::String tagTextToDisplay(const std::string& bytes)
{
    if (utf8::isValid(bytes))
        return juce::String::fromUTF8(bytes.data(), (int) bytes.size());

    // Not UTF-8, so take it as the 8-bit text of older tags: byte n is character n.
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes)
        utf8::append(text, static_cast<unsigned char>(c));
    return juce::String::fromUTF8(text.data(), (int) text.size());
}
