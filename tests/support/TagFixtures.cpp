/*
 * Makes tagged audio files for tests, some through tag libraries and some byte by byte where a
 * test needs exact control of the layout. The ID3 writers add to a file that already holds audio,
 * while the Ogg and FLAC writers encode the shared test signal themselves. The raw helpers return
 * strings to be joined: frames go into a tag, and the tag goes in front of a file's bytes. FLAC
 * blocks are built separately and spliced in after the stream information, and the same picture
 * layout serves Ogg comments in Base64.
 */
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <id3/tag.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/textidentificationframe.h>
#include <vorbis/vorbisenc.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace vmtest
{
namespace
{
// An id outside the table gives ID3FID_NOFRAME, on which writeId3libTag returns false before it
// has updated the file.
ID3_FrameID id3libFrameId(const std::string& id)
{
    static const std::pair<const char*, ID3_FrameID> table[] = {
        { "TIT2", ID3FID_TITLE },  { "TPE1", ID3FID_LEADARTIST }, { "TALB", ID3FID_ALBUM },
        { "TRCK", ID3FID_TRACKNUM }, { "TCON", ID3FID_CONTENTTYPE }, { "TYER", ID3FID_YEAR },
        { "TPE2", ID3FID_BAND },
    };
    for (const auto& entry : table)
        if (id == entry.first)
            return entry.second;
    return ID3FID_NOFRAME;
}
} // namespace

bool writeId3libTag(const juce::File& file, const std::vector<Id3TextFrame>& frames, size_t pictureBytes)
{
    const std::string path = file.getFullPathName().toStdString();
    ID3_Tag tag;
    // ID3TT_NONE keeps Link from loading tags the file already has, so the new tag starts with no
    // frames.
    tag.Link(path.c_str(), ID3TT_NONE);
    for (const auto& f : frames)
    {
        const ID3_FrameID id = id3libFrameId(f.id);
        if (id == ID3FID_NOFRAME)
            return false;
        auto* frame = new ID3_Frame(id);
        frame->GetField(ID3FN_TEXT)->Set(f.text.c_str());
        // The tag owns an attached frame and deletes it, so it must not be deleted here.
        tag.AttachFrame(frame);
    }
    if (pictureBytes > 0)
    {
        std::vector<uchar> data(pictureBytes);
        // Varied but repeatable bytes, so a damaged or shifted picture shows up in a comparison:
        // the first three are 0x00, 0x9E and 0x3C.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uchar>((i * 2654435761u) >> 24);
        auto* picture = new ID3_Frame(ID3FID_PICTURE);
        picture->GetField(ID3FN_MIMETYPE)->Set("image/jpeg");
        picture->GetField(ID3FN_PICTURETYPE)->Set(3u);
        picture->GetField(ID3FN_DATA)->Set(data.data(), data.size());
        tag.AttachFrame(picture);
    }
    // Update returns the kinds of tag it wrote, so the ID3v2 bit tells whether the write worked.
    return (tag.Update(ID3TT_ID3V2) & ID3TT_ID3V2) != 0;
}

// Adds the frames to whatever ID3v2 tag the file has, so a second call with the same id leaves two
// such frames. A majorVersion of 3 saves ID3v2.3 and other values save 2.4. Saving also strips the
// other kinds of tag, such as ID3v1 and APE.
bool writeTagLibId3(const juce::File& file, const std::vector<Id3TextFrame>& frames, int majorVersion,
                    Id3Encoding encoding)
{
    // Indexed by the numeric value of Id3Encoding, so the order here has to follow that enum.
    static const TagLib::String::Type types[] = { TagLib::String::Latin1, TagLib::String::UTF16,
                                                  TagLib::String::UTF16BE, TagLib::String::UTF8 };
    const std::string path = file.getFullPathName().toStdString();
    TagLib::MPEG::File mpeg(path.c_str(), false);
    if (! mpeg.isValid())
        return false;
    auto* tag = mpeg.ID3v2Tag(true);
    for (const auto& f : frames)
    {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(f.id.c_str()),
                                                                 types[static_cast<int>(encoding)]);
        // The text given is read as UTF-8 whatever the encoding; the frame converts it to its own
        // encoding when it is written.
        frame->setText(TagLib::String(f.text, TagLib::String::UTF8));
        tag->addFrame(frame);
    }
    return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                     majorVersion == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
}

// Seven bits go in each byte, leaving the top bit clear so that a size can't look like an MPEG
// sync. 300 becomes 00 00 02 2C, as 2 * 128 + 44. Bits above the 28th are dropped.
std::string id3Syncsafe(uint32_t value)
{
    return { static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
             static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F) };
}

// Version 2.4 stores the frame size syncsafe and 2.3 stores it as a plain 32-bit number: a body of
// 200 bytes gives 00 00 01 48 or 00 00 00 C8. The id must have four characters to keep the
// ten-byte header in shape. The flags are only recorded; the body has to be in the form they
// announce already.
std::string id3RawFrame(int majorVersion, const std::string& id, const std::string& body, uint8_t statusFlags,
                        uint8_t formatFlags)
{
    const auto size = static_cast<uint32_t>(body.size());
    std::string frame = id;
    if (majorVersion == 4)
        frame += id3Syncsafe(size);
    else
        frame += std::string { static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                               static_cast<char>(size >> 8), static_cast<char>(size) };
    frame += static_cast<char>(statusFlags);
    frame += static_cast<char>(formatFlags);
    return frame + body;
}

// The size counts frames and padding but not the ten bytes of this header. As in id3RawFrame,
// setting a flag doesn't transform the data.
std::string id3RawTag(int majorVersion, uint8_t flags, const std::string& frames, size_t padding)
{
    std::string tag = "ID3";
    tag += static_cast<char>(majorVersion);
    tag += '\0';
    tag += static_cast<char>(flags);
    tag += id3Syncsafe(static_cast<uint32_t>(frames.size() + padding));
    return tag + frames + std::string(padding, '\0');
}

bool writeBytes(const juce::File& file, const std::string& bytes, const juce::File& append)
{
    // The appended file is read before the target is replaced, so both may be the same file: that
    // is how a raw tag can be put in front of existing audio.
    std::string all = bytes;
    if (append != juce::File())
        all += fileBytes(append);
    return file.replaceWithData(all.data(), all.size());
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string fileBytes(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Encodes the test signal at half level with libvorbis and pages the packets with libogg. A
// finalGranule of 0 or more replaces the position on the last page, so the file can claim a length
// that differs from its audio; a negative one keeps the true position.
bool writeOggVorbis(const juce::File& file, const std::vector<std::string>& comments, int sampleRate,
                    int numChannels, int64_t numFrames, int64_t finalGranule)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
        std::fopen(file.getFullPathName().toRawUTF8(), "wb"), &std::fclose);
    if (out == nullptr)
        return false;

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, numChannels, sampleRate, 0.1f) != 0)
    {
        vorbis_info_clear(&info);
        return false;
    }

    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const auto& c : comments)
    {
        // Splits at the first equals sign, so "TITLE=a=b" keeps "a=b" as its value. Text without
        // one is stored as it is, which makes a malformed comment possible.
        const auto equals = c.find('=');
        if (equals == std::string::npos)
            vorbis_comment_add(&vc, c.c_str());
        else
            vorbis_comment_add_tag(&vc, c.substr(0, equals).c_str(), c.substr(equals + 1).c_str());
    }

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x564d);

    bool ok = true;
    auto writePage = [&](ogg_page& page) {
        if (finalGranule >= 0 && ogg_page_eos(&page))
        {
            // The last page's granule position is what the stream's length is read from.
            for (int i = 0; i < 8; ++i)
                page.header[6 + i] = static_cast<unsigned char>(static_cast<uint64_t>(finalGranule) >> (8 * i));
            // The checksum covers the page header, so it must be computed after the position is
            // changed, or readers would reject the page.
            ogg_page_checksum_set(&page);
        }
        // After one failed write, ok stays false and no more pages are written.
        ok = ok && std::fwrite(page.header, 1, (size_t) page.header_len, out.get()) == (size_t) page.header_len
             && std::fwrite(page.body, 1, (size_t) page.body_len, out.get()) == (size_t) page.body_len;
    };

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &vc, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    // Flushing forces the page to end after the headers, since Vorbis requires the first audio
    // packet to begin a new page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    // Takes every block the encoder has ready through analysis and bitrate management to packets,
    // then pages. It runs after each chunk and once more after the end is signalled.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                // A page per packet when the length is faked, so the first audio page is
                // never the last one.
                while ((finalGranule >= 0 ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0)
                    writePage(page);
            }
        }
    };

    const int chunk = 4096;
    for (int64_t done = 0; done < numFrames;)
    {
        // The last chunk may be shorter: 10000 frames go in as 4096, 4096 and 1808.
        const int n = (int) std::min<int64_t>(chunk, numFrames - done);
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer[ch][i] = 0.5f * testSignal(ch, done + i, sampleRate);
        vorbis_analysis_wrote(&dsp, n);
        drain();
        done += n;
    }
    // Zero samples signal the end of the input. Without this the last packet would carry no
    // end-of-stream mark, and writePage would never find the page on which to set finalGranule.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    // The block and the encoder state go before info, because they still refer to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&info);
    return ok;
}

namespace
{
// Writes the lowest bytes of value, highest first: 34 in three bytes is 00 00 22. Higher bits are
// dropped, so a FLAC block length must stay below 2^24.
void appendBigEndian(std::string& out, uint32_t value, int bytes = 4)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void appendLittleEndian(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
} // namespace

// Encodes a plain FLAC beside the target, keeps its stream information and audio frames, and puts
// the given blocks between them in place of the writer's other metadata. A negative totalSamples
// leaves the sample count true; otherwise only the count changes, not the audio. The temporary
// "-plain.flac" sibling is overwritten and deleted.
bool writeFlacWithBlocks(const juce::File& file, const std::vector<FlacBlock>& blocks, int sampleRate,
                         int numChannels, int64_t numFrames, int64_t totalSamples)
{
    const auto plain = file.getSiblingFile(file.getFileNameWithoutExtension() + "-plain.flac");
    if (! writeAudioFile(plain, AudioKind::flac, sampleRate, numChannels, numFrames))
        return false;
    const std::string bytes = fileBytes(plain);
    plain.deleteFile();

    // The writer's metadata: the stream information first, then whatever it adds.
    if (bytes.size() < 8 + 34 || bytes.compare(0, 4, "fLaC") != 0 || (bytes[4] & 0x7F) != 0)
        return false;
    size_t position = 4;
    std::string streamInfo;
    // Walks the blocks until one has the last-block bit, checking each header and body against the
    // size before reading it. Afterwards position is at the first audio frame.
    for (bool last = false; ! last;)
    {
        if (position + 4 > bytes.size())
            return false;
        const auto header = reinterpret_cast<const unsigned char*>(bytes.data() + position);
        last = (header[0] & 0x80) != 0;
        const size_t length = (size_t) header[1] << 16 | (size_t) header[2] << 8 | header[3];
        if (position + 4 + length > bytes.size())
            return false;
        if ((header[0] & 0x7F) == 0)
            streamInfo = bytes.substr(position + 4, length);
        position += 4 + length;
    }
    if (streamInfo.size() != 34)
        return false;

    if (totalSamples >= 0)
    {
        // Bytes 13 to 17 end the 64 bits of rate, channels, depth and the 36-bit sample count.
        auto* p = reinterpret_cast<unsigned char*>(&streamInfo[13]);
        // The upper half of this byte belongs to the sample depth and is kept; the lower half
        // takes bits 32 to 35 of the count. For 44100 that half is 0 and the next four bytes are
        // 00 00 AC 44.
        p[0] = static_cast<unsigned char>((p[0] & 0xF0) | ((uint64_t) totalSamples >> 32 & 0x0F));
        for (int i = 1; i <= 4; ++i)
            p[i] = static_cast<unsigned char>((uint64_t) totalSamples >> (8 * (4 - i)));
    }

    std::string out = "fLaC";
    // Exactly one block may carry the last-block bit: this one when no others follow, otherwise
    // the final one in the loop.
    out += static_cast<char>(blocks.empty() ? 0x80 : 0x00);
    appendBigEndian(out, 34, 3);
    out += streamInfo;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        out += static_cast<char>((i + 1 == blocks.size() ? 0x80 : 0x00) | (blocks[i].type & 0x7F));
        appendBigEndian(out, (uint32_t) blocks[i].body.size(), 3);
        out += blocks[i].body;
    }
    out += bytes.substr(position);
    return writeBytes(file, out);
}

// The lengths are little-endian, as in Vorbis, although FLAC's own fields are big-endian, and they
// count bytes, not characters. FLAC leaves out the framing bit that ends these comments in Ogg.
FlacBlock flacCommentBlock(const std::vector<std::string>& comments)
{
    const std::string vendor = "vmtest";
    std::string body;
    appendLittleEndian(body, (uint32_t) vendor.size());
    body += vendor;
    appendLittleEndian(body, (uint32_t) comments.size());
    for (const auto& c : comments)
    {
        appendLittleEndian(body, (uint32_t) c.size());
        body += c;
    }
    return { 4, body };
}

FlacBlock flacPictureBlock(int pictureType, const std::string& mimeType, const std::string& data)
{
    std::string body;
    appendBigEndian(body, (uint32_t) pictureType);
    appendBigEndian(body, (uint32_t) mimeType.size());
    body += mimeType;
    appendBigEndian(body, 0); // no description
    for (int i = 0; i < 4; ++i)
        appendBigEndian(body, 0); // width, height, depth, colours: unknown
    appendBigEndian(body, (uint32_t) data.size());
    body += data;
    return { 6, body };
}

// Ogg has no picture block, so the FLAC block's body, without its four-byte block header, travels
// as Base64 text in a comment.
std::string oggPictureComment(int pictureType, const std::string& mimeType, const std::string& data)
{
    const auto block = flacPictureBlock(pictureType, mimeType, data).body;
    return "METADATA_BLOCK_PICTURE=" + juce::Base64::toBase64(block.data(), block.size()).toStdString();
}

// The extension picks the container: wav, aif or aiff, and anything else is opened as MPEG. Frames
// are added to those already there, and the other kinds of tag are kept, unlike in writeTagLibId3.
bool addTagLibId3(const juce::File& file, const std::vector<Id3TextFrame>& texts,
                  const std::vector<Id3Picture>& pictures, int majorVersion)
{
    const std::string path = file.getFullPathName().toStdString();
    const auto version = majorVersion == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    // Each frame is allocated here and then owned by the tag, which deletes it.
    auto addFrames = [&](TagLib::ID3v2::Tag* tag) {
        for (const auto& t : texts)
        {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(t.id.c_str()),
                                                                     TagLib::String::UTF8);
            frame->setText(TagLib::String(t.text, TagLib::String::UTF8));
            tag->addFrame(frame);
        }
        for (const auto& p : pictures)
        {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
            frame->setMimeType(p.mimeType);
            frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
            frame->setPicture(TagLib::ByteVector(p.data.data(), (unsigned int) p.data.size()));
            tag->addFrame(frame);
        }
    };
    if (file.hasFileExtension("wav"))
    {
        TagLib::RIFF::WAV::File wav(path.c_str(), false);
        if (! wav.isValid())
            return false;
        addFrames(wav.ID3v2Tag());
        return wav.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version);
    }
    if (file.hasFileExtension("aif;aiff"))
    {
        TagLib::RIFF::AIFF::File aiff(path.c_str(), false);
        if (! aiff.isValid())
            return false;
        addFrames(aiff.tag());
        return aiff.save(version);
    }
    TagLib::MPEG::File mpeg(path.c_str(), false);
    if (! mpeg.isValid())
        return false;
    addFrames(mpeg.ID3v2Tag(true));
    return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version);
}

std::string encodePicture(const juce::Image& image, bool png)
{
    juce::MemoryOutputStream out;
    if (png)
        juce::PNGImageFormat().writeImageToStream(image, out);
    else
        juce::JPEGImageFormat().writeImageToStream(image, out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// Gives the same signal and length in four formats, in the fixed order mp3, ogg, flac, wav. The
// first two are tagged alike; the FLAC and WAV get no tags here.
std::array<juce::File, 4> writeMixedKinds(const juce::File& folder, int seconds)
{
    const std::array<juce::File, 4> songs { folder.getChildFile("one.mp3"), folder.getChildFile("one.ogg"),
                                            folder.getChildFile("one.flac"), folder.getChildFile("one.wav") };
    const int frames = 44100 * seconds;
    writeMp3(songs[0], 44100.0, 2, frames);
    // The MP3 must exist by now, since the tag is written into it.
    writeId3libTag(songs[0], { { "TIT2", "Title" }, { "TPE1", "Artist" }, { "TALB", "Album" }, { "TRCK", "1" } });
    writeOggVorbis(songs[1], { "TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "TRACKNUMBER=1" }, 44100, 2, frames);
    writeAudioFile(songs[2], AudioKind::flac, 44100.0, 2, frames);
    writeAudioFile(songs[3], AudioKind::wav, 44100.0, 2, frames);
    return songs;
}
}
