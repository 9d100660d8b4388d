/*
 * Gets the cover out of a song in two stages: the path's ending picks a row of a table, and that
 * row's function opens the file and hands its pictures, in file order, to a PictureChoice. The
 * readers decide nothing themselves: they stop as soon as the choice wants no more. The bytes come
 * back still encoded, and loadEmbeddedCover then tells their format and decodes them. Failures
 * carry no message: a file that cannot be read offers nothing, so it ends as an empty block or a
 * null image.
 */
#include "cover/EmbeddedPicture.h"
#include "audio/SongKind.h"
#include "audio/FdInputStream.h"
#include "audio/OggPage.h"
#include "tags/TagLibID3.h"

#include <FLAC/metadata.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
constexpr int frontCoverType = 3; // the same number in ID3 and FLAC

// Keeps the first front cover, else the first picture offered.
class PictureChoice
{
public:
    // False once a front cover is held: nothing offered later can replace it.
    bool wantsMore() const { return ! haveFront; }

    // Copies the bytes, so the caller's buffer need only last for the call. For types 4, 0, 3 in
    // that order, 4 is kept because nothing is held yet, 0 is passed over, and 3 replaces 4 and
    // closes the choice.
    void offer(int type, const std::string& mimeType, const void* data, size_t size)
    {
        // "-->" marks a link to a picture elsewhere, not a picture.
        if (haveFront || mimeType == "-->" || data == nullptr || size == 0)
            return;
        if (type == frontCoverType || chosen.isEmpty())
            chosen.replaceAll(data, size);
        // Reached only while no front cover is held, so this cannot turn a true back to false.
        haveFront = type == frontCoverType;
    }

    // Call it last: the bytes move out, but haveFront stays as it was.
    juce::MemoryBlock take() { return std::move(chosen); }

private:
    // Empty means nothing was accepted yet, which holds because offer turns away pictures of size
    // 0.
    juce::MemoryBlock chosen;
    bool haveFront = false;
};

void offerId3Pictures(PictureChoice& choice, const TagLib::ID3v2::Tag* tag)
{
    if (tag == nullptr)
        return;
    // TagLib reads ID3v2.2 "PIC" frames as "APIC" ones.
    for (auto* frame : tag->frameList("APIC"))
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
        {
            // Named so that the pointer and the size come from one vector, which stays alive while
            // offer copies from it.
            const auto data = picture->picture();
            choice.offer((int) picture->type(), picture->mimeType().to8Bit(), data.data(), data.size());
            if (! choice.wantsMore())
                return;
        }
}

// METADATA_BLOCK_PICTURE comments, in Vorbis, Opus and FLAC streams alike.
template <typename TagLibFile>
void offerXiphPictures(PictureChoice& choice, const std::string& path)
{
    // The false skips the audio properties, which finding a picture does not need.
    TagLibFile file(path.c_str(), false);
    if (! file.isValid() || file.tag() == nullptr)
        return;
    // The pictures belong to the file's tag, so they are used only while file is in scope.
    for (auto* picture : file.tag()->pictureList())
    {
        const auto data = picture->data();
        choice.offer((int) picture->type(), picture->mimeType().to8Bit(), data.data(), data.size());
        if (! choice.wantsMore())
            return;
    }
}

// The stream's codec, told by its first page as for playing, picks TagLib's reader.
void offerOggPictures(PictureChoice& choice, const std::string& path)
{
    const auto file = decoder::openRegularFileStream(path.c_str());
    // A stream that did not open counts as no codec and takes the default branch, where the
    // reader's own validity test ends the search.
    switch (file != nullptr ? decoder::oggStreamCodec(*file, 0) : decoder::OggCodec::none)
    {
        case decoder::OggCodec::opus: return offerXiphPictures<TagLib::Ogg::Opus::File>(choice, path);
        case decoder::OggCodec::flac: return offerXiphPictures<TagLib::Ogg::FLAC::File>(choice, path);
        default: return offerXiphPictures<TagLib::Ogg::Vorbis::File>(choice, path);
    }
}

// What libFLAC allocates must be freed by its own functions; unique_ptr does not call them for a
// null pointer.
struct IteratorDeleter
{
    void operator()(FLAC__Metadata_SimpleIterator* it) const { FLAC__metadata_simple_iterator_delete(it); }
};
struct BlockDeleter
{
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};

// Walks the metadata blocks one at a time and loads only the PICTURE ones, so other blocks are
// never fetched whole.
void offerFlacPictures(PictureChoice& choice, const std::string& path)
{
    std::unique_ptr<FLAC__Metadata_SimpleIterator, IteratorDeleter> it(FLAC__metadata_simple_iterator_new());
    // The true opens the file for reading only.
    if (it == nullptr || ! FLAC__metadata_simple_iterator_init(it.get(), path.c_str(), true, false))
        return;
    // The iterator stands on the first block after init, so the body runs before the first step
    // forward.
    do
    {
        // In a do-while, continue jumps to the condition, so the iterator still moves on.
        if (FLAC__metadata_simple_iterator_get_block_type(it.get()) != FLAC__METADATA_TYPE_PICTURE)
            continue;
        // The block is a copy that the caller owns; a null one, when it could not be read, is
        // skipped and the search goes on.
        std::unique_ptr<FLAC__StreamMetadata, BlockDeleter> block(FLAC__metadata_simple_iterator_get_block(it.get()));
        if (block == nullptr)
            continue;
        const auto& picture = block->data.picture;
        // libFLAC stores whatever 32-bit number the file holds in the enum: read it as a number.
        uint32_t type = 0;
        static_assert(sizeof(picture.type) == sizeof(type));
        std::memcpy(&type, &picture.type, sizeof(type));
        // A std::string must not be built from a null pointer, hence the empty text. A type too
        // large for int turns negative, so it cannot pass for a front cover.
        choice.offer((int) type, picture.mime_type != nullptr ? picture.mime_type : "", picture.data,
                     picture.data_length);
    } while (choice.wantsMore() && FLAC__metadata_simple_iterator_next(it.get()));
}

// TagLib names the ID3v2 tag of an AIFF file its tag(); the others have ID3v2Tag().
TagLib::ID3v2::Tag* id3v2TagOf(TagLib::MPEG::File& file) { return file.ID3v2Tag(); }
TagLib::ID3v2::Tag* id3v2TagOf(TagLib::RIFF::WAV::File& file) { return file.ID3v2Tag(); }
TagLib::ID3v2::Tag* id3v2TagOf(TagLib::RIFF::AIFF::File& file) { return file.tag(); }

// TagLibFile decides which id3v2TagOf overload is called. The tag belongs to the file object, so
// the pictures are offered before that goes out of scope.
template <typename TagLibFile>
void offerId3FilePictures(PictureChoice& choice, const std::string& path)
{
    TagLibFile file(path.c_str(), false);
    if (file.isValid() && file.hasID3v2Tag())
        offerId3Pictures(choice, id3v2TagOf(file));
}

// An MP4's covr atom holds pictures of no stated type: the first is taken as the front cover.
void offerMP4Pictures(PictureChoice& choice, const std::string& path)
{
    TagLib::MP4::File file(path.c_str(), false);
    if (! file.isValid() || file.tag() == nullptr || ! file.tag()->contains("covr"))
        return;
    for (const auto& cover : file.tag()->item("covr").toCoverArtList())
    {
        const auto data = cover.data();
        // Offered as a front cover, the first cover that holds bytes ends the loop; an empty one
        // is refused and the next is tried.
        choice.offer(frontCoverType, "", data.data(), data.size());
        if (! choice.wantsMore())
            return;
    }
}

struct PictureFinder
{
    SongKind kind;
    void (*offerPictures)(PictureChoice& choice, const std::string& path);
};

// The Ogg and FLAC rows differ although both can hold FLAC audio: a bare FLAC file has PICTURE
// blocks, an Ogg stream has comments.
constexpr PictureFinder pictureFinders[] = {
    { SongKind::wav, offerId3FilePictures<TagLib::RIFF::WAV::File> },
    { SongKind::aiff, offerId3FilePictures<TagLib::RIFF::AIFF::File> },
    { SongKind::flac, offerFlacPictures },
    { SongKind::ogg, offerOggPictures },
    { SongKind::mp3, offerId3FilePictures<TagLib::MPEG::File> },
    { SongKind::mp4, offerMP4Pictures },
};
// findEmbeddedPicture uses the row it looks up without testing for null, so a new SongKind needs a
// row here.
static_assert(namesEachSongKindOnce(pictureFinders));
} // namespace

juce::MemoryBlock findEmbeddedPicture(const juce::String& songPath)
{
    const std::string path = songPath.toStdString();
    const auto* format = songFormatOfPath(songPath);
    // The tests on the path alone come first, so a file that cannot carry a picture is not opened
    // at all.
    if (format == nullptr || ! format->mayCarryPicture || ! decoder::opensAsRegularFile(path.c_str()))
        return {};

    silenceTagLib();
    PictureChoice choice;
    entryForSongKind(pictureFinders, format->kind)->offerPictures(choice, path);
    return choice.take();
}

std::optional<CoverFormat> sniffCoverFormat(const void* data, size_t size)
{
    static const unsigned char png[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    static const unsigned char jpeg[3] = { 0xFF, 0xD8, 0xFF };
    if (data == nullptr)
        return std::nullopt;
    // The size is tested before memcmp so that nothing past the data is read: 5 bytes can only
    // match JPEG, and 2 bytes match neither.
    if (size >= sizeof(png) && std::memcmp(data, png, sizeof(png)) == 0)
        return CoverFormat::png;
    if (size >= sizeof(jpeg) && std::memcmp(data, jpeg, sizeof(jpeg)) == 0)
        return CoverFormat::jpeg;
    return std::nullopt;
}

juce::Image loadEmbeddedCover(const juce::String& songPath)
{
    const auto picture = findEmbeddedPicture(songPath);
    // An empty block matches no signature, so a song without a picture and one in another format
    // leave by the same return.
    const auto format = sniffCoverFormat(picture.getData(), picture.getSize());
    if (! format)
        return {};
    return decodeCoverPicture(picture.getData(), picture.getSize(), *format);
}
