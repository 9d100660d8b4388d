/*
 * Reads an MPEG-4 file's tag through TagLib, either from disk or from a movie box held in memory;
 * both constructors end in read(), which fills the tag. Texts and track number are looked up by
 * atom name, while the gains take a walk over the whole item map, since the case of their names
 * varies.
 */
#include "tags/MP4Tag.h"
#include "tags/TagLibID3.h"

#include <taglib/mp4file.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/mp4tag.h>

#include <cctype>
#include <string_view>

namespace
{
// A missing atom or an empty list gives an empty string, so read() can pass the result on
// unchecked.
std::string firstText(const TagLib::MP4::Tag& tag, const char* atom)
{
    if (! tag.contains(atom))
        return {};
    const auto values = tag.item(atom).toStringList();
    return values.isEmpty() ? std::string() : values.front().to8Bit(true);
}

// The freeform atoms "----:com.apple.iTunes:replaygain_track_gain" and the like (any case).
ReplayGain gainsOf(const TagLib::MP4::Tag& tag)
{
    static constexpr std::string_view prefix = "----:com.apple.itunes:";
    replaygain::GainFields gains;
    for (const auto& [key, item] : tag.itemMap())
    {
        const std::string name = key.to8Bit(true);
        // Such a name has no field after the prefix, and skipping it keeps name[i] below within
        // bounds.
        if (name.size() <= prefix.size())
            continue;
        bool hasPrefix = true;
        for (size_t i = 0; i < prefix.size() && hasPrefix; ++i)
            hasPrefix = (char) std::tolower((unsigned char) name[i]) == prefix[i];
        if (! hasPrefix)
            continue;
        // Taggers store the text as UTF-8 data; some leave the type unsaid, which TagLib
        // gives as bytes.
        const auto texts = item.toStringList();
        const auto bytes = item.toByteVectorList();
        if (! texts.isEmpty())
            gains.take(std::string_view(name).substr(prefix.size()), texts.front().to8Bit(true));
        else if (! bytes.isEmpty())
            gains.take(std::string_view(name).substr(prefix.size()),
                       std::string_view(bytes.front().data(), bytes.front().size()));
    }
    return gains.result(replaygain::GainFields::Prefer::replayGain);
}
} // namespace

MP4Tag::MP4Tag(const std::string& path)
{
    silenceTagLib();
    // Only the atoms: the audio properties are not needed.
    TagLib::MP4::File file(path.c_str(), false);
    read(path, file);
}

MP4Tag::MP4Tag(const std::string& path, const std::vector<uint8_t>& movie)
{
    silenceTagLib();
    // The movie box alone holds every atom the tags are read from.
    TagLib::ByteVector bytes(reinterpret_cast<const char*>(movie.data()), (unsigned int) movie.size());
    // The file reads through this stream and its bytes, so both are declared before it and outlive
    // it.
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MP4::File file(&stream, false);
    read(path, file);
}

void MP4Tag::read(const std::string& path, TagLib::MP4::File& file)
{
    // This returns before the file name fallback, so even the title stays empty.
    if (! file.isValid())
        return;
    if (const auto* tag = file.tag())
    {
        // The octal escape is the byte 0xA9 that begins these atom names.
        setTitle(firstText(*tag, "\251nam"));
        setArtist(firstText(*tag, "\251ART"));
        setAlbum(firstText(*tag, "\251alb"));
        // The pair is track number and total: 3 of 12 sets "3", and a number of 0 leaves the track
        // unset.
        if (tag->contains("trkn"))
            if (const int number = tag->item("trkn").toIntPair().first; number > 0)
                setTrack(std::to_string(number));
        setReplayGain(gainsOf(*tag));
    }
    if (getTitle().empty())
        setTitle(titleFromPath(path));
}
