#include "tags/TagLibID3.h"
#include "audio/BigEndian.h"

#include <fstream>
#include <iterator>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tdebuglistener.h>

namespace
{
// TagLib reports broken files on stderr; the player says nothing about metadata.
class SilentListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String&) override {}
};

const char* frameIdOf(Id3Text which)
{
    switch (which)
    {
        case Id3Text::title: return "TIT2";
        case Id3Text::artist: return "TPE1";
        case Id3Text::album: return "TALB";
        case Id3Text::track: return "TRCK";
    }
    return "";
}
} // namespace

void silenceTagLib()
{
    static SilentListener listener;
    static const bool installed = (TagLib::setDebugListener(&listener), true);
    (void) installed;
}

std::optional<std::string> id3v2FrameText(const TagLib::ID3v2::Tag& tag, Id3Text which, bool latin1AsStored)
{
    const auto& frames = tag.frameListMap();
    const auto found = frames.find(frameIdOf(which));
    if (found == frames.end() || found->second.isEmpty())
        return std::nullopt;
    // An 8-bit frame's bytes as stored: a tagger that put UTF-8 there still shows right.
    if (latin1AsStored)
        if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(found->second.front());
            text != nullptr && text->textEncoding() == TagLib::String::Latin1)
        {
            const auto fields = text->fieldList();
            return fields.isEmpty() ? std::string() : fields.front().to8Bit(false);
        }
    return found->second.front()->toString().to8Bit(true);
}

void takeId3v2Gains(const TagLib::ID3v2::Tag& tag, replaygain::GainFields& gains)
{
    const auto& frames = tag.frameListMap();
    const auto found = frames.find("TXXX");
    if (found == frames.end())
        return;
    for (const auto* frame : found->second)
        if (const auto* text = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
        {
            // The description first, then the values.
            const auto fields = text->fieldList();
            if (fields.size() >= 2)
                gains.take(fields[0].to8Bit(true), fields[1].to8Bit(true));
        }
}

TagLibId3Reader::TagLibId3Reader(const std::string& path, const Id3Survey& fileSurvey) : survey(fileSurvey)
{
    silenceTagLib();
    // The audio properties are not needed, and skipping them avoids scanning the stream.
    if (survey.v23ExtendedHeaderBytes > 0)
        openWithoutExtendedHeader(path);
    else
        file = std::make_unique<TagLib::MPEG::File>(path.c_str(), false);
    if (file != nullptr && ! file->isValid())
        file.reset();
}

TagLibId3Reader::~TagLibId3Reader() = default;

// TagLib skips a v2.3 extended header by the v2.4 rule (its size counting itself) and finds
// no frames after it. It is handed the file with that header taken out; such tags are rare,
// so the whole file is read.
void TagLibId3Reader::openWithoutExtendedHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto extended = (size_t) survey.v23ExtendedHeaderBytes;
    if (whole.size() < 10 + extended)
        return;
    const auto* h = reinterpret_cast<const unsigned char*>(whole.data());
    const uint32_t size = bytes::syncsafe(h + 6);
    if (size < extended)
        return;
    const uint32_t rest = size - (uint32_t) extended;
    whole[5] = (char) (h[5] & ~0x40);
    bytes::putSyncsafe(rest, reinterpret_cast<uint8_t*>(&whole[6]));
    whole.erase(10, extended);
    stream = std::make_unique<TagLib::ByteVectorStream>(TagLib::ByteVector(whole.data(), (unsigned int) whole.size()));
    file = std::make_unique<TagLib::MPEG::File>(stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
}

std::optional<std::string> TagLibId3Reader::text(Id3Text which) const
{
    if (file == nullptr)
        return std::nullopt;

    // A grouped or encrypted frame is there but its text cannot be had: it counts as absent
    // rather than showing the group byte as text.
    auto* v2 = file->ID3v2Tag(false);
    if (v2 != nullptr && ! survey.isUnreadable(which))
        if (auto text = id3v2FrameText(*v2, which, survey.storedBytesKept))
            return text;

    auto* v1 = file->ID3v1Tag(false);
    if (v1 == nullptr)
        return std::nullopt;

    TagLib::String value;
    switch (which)
    {
        case Id3Text::title: value = v1->title(); break;
        case Id3Text::artist: value = v1->artist(); break;
        case Id3Text::album: value = v1->album(); break;
        case Id3Text::track:
            if (v1->track() == 0)
                return std::nullopt;
            value = TagLib::String::number((int) v1->track());
            break;
    }
    if (value.isEmpty())
        return std::nullopt;
    return value.to8Bit(! survey.storedBytesKept);
}

ReplayGain TagLibId3Reader::replayGain() const
{
    replaygain::GainFields gains;
    if (file == nullptr)
        return {};
    if (const auto* v2 = file->ID3v2Tag(false))
        takeId3v2Gains(*v2, gains);
    if (const auto* ape = file->APETag(false))
        for (const auto& [key, item] : ape->itemListMap())
            if (item.type() == TagLib::APE::Item::Text && ! item.values().isEmpty())
                gains.take(key.to8Bit(true), item.values().front().to8Bit(true));
    return gains.result(replaygain::GainFields::Prefer::replayGain);
}
