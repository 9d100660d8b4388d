#include "cover/CoverPicture.h"
#include "audio/BigEndian.h"
#include "audio/FdInputStream.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// The checks below jump out of libjpeg and libpng with longjmp, as both libraries expect.
// No object with a destructor lives in the frames that a jump leaves.
namespace
{
//==== libjpeg ===================================================================

constexpr long maxJpegMemory = 512L * 1024 * 1024;
constexpr unsigned long long maxPixelsOfAnySize = 1ULL << 22;
constexpr unsigned long long maxPixelsPerByte = 1024;

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFatal(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
void jpegQuietMessage(j_common_ptr, int) {}
void jpegQuietOutput(j_common_ptr) {}

// The source: everything in one buffer, and the end of it suspends (a picture cut short
// keeps the rows it has, as JUCE's own reader kept them).
void jpegNothing(j_decompress_ptr) {}
boolean jpegSuspend(j_decompress_ptr) { return FALSE; }
void jpegSkip(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    const auto skipped = std::min((size_t) count, info->src->bytes_in_buffer);
    info->src->next_input_byte += skipped;
    info->src->bytes_in_buffer -= skipped;
}

// The picture's pixels, as libjpeg or libpng gives them, each row after the other.
struct Pixels
{
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
    int channels = 3; // RGB, or RGBA
    bool alpha = false;
};

// The picture decoded by libjpeg into RGB rows; false when libjpeg stops with a fatal error
// or the picture is not one a cover can be.
bool decodeJpeg(const unsigned char* data, size_t size, Pixels& pixels)
{
    // No picture is this small (JUCE's own reader gave up on these too).
    if (size <= 16)
        return false;

    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegQuietMessage;
    errors.manager.output_message = jpegQuietOutput;
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Beyond this libjpeg fails instead of allocating (a progressive picture holds all its
    // coefficients).
    info.mem->max_memory_to_use = maxJpegMemory;

    auto* source = (jpeg_source_mgr*) (*info.mem->alloc_small)((j_common_ptr) &info, JPOOL_PERMANENT,
                                                                sizeof(jpeg_source_mgr));
    info.src = source;
    source->init_source = jpegNothing;
    source->fill_input_buffer = jpegSuspend;
    source->skip_input_data = jpegSkip;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = jpegNothing;
    source->next_input_byte = data;
    source->bytes_in_buffer = size;

    jpeg_read_header(&info, TRUE);
    jpeg_calc_output_dimensions(&info);
    bool accepted = info.output_width <= (JDIMENSION) maxCoverSide && info.output_height <= (JDIMENSION) maxCoverSide;
    // Pixels come from bytes: a few hundred bytes claiming tens of millions of pixels (scans that
    // code next to nothing) would hold the message thread for seconds at a song change, and no
    // real cover is made that way. Small pictures pass whatever their bytes.
    const auto pixelCount = (unsigned long long) info.output_width * info.output_height;
    accepted = accepted && pixelCount <= std::max(maxPixelsOfAnySize, (unsigned long long) size * maxPixelsPerByte);
    if (accepted)
    {
        info.out_color_space = JCS_RGB;
        JSAMPARRAY row = (*info.mem->alloc_sarray)((j_common_ptr) &info, JPOOL_IMAGE,
                                                   info.output_width * 3, 1);
        accepted = jpeg_start_decompress(&info) != FALSE;
        if (accepted)
        {
            pixels.width = (int) info.output_width;
            pixels.height = (int) info.output_height;
            pixels.channels = 3;
            const size_t rowBytes = (size_t) info.output_width * 3;
            pixels.bytes.resize(rowBytes * info.output_height);
            for (JDIMENSION y = 0; y < info.output_height; ++y)
            {
                jpeg_read_scanlines(&info, row, 1);
                std::memcpy(pixels.bytes.data() + rowBytes * y, row[0], rowBytes);
            }
            jpeg_finish_decompress(&info);
        }
    }
    jpeg_destroy_decompress(&info);
    return accepted;
}

//==== libpng ====================================================================

using bytes::bigEndian32;

// The chunks that make the picture (IHDR, PLTE, tRNS, IDAT, IEND), in their order, or an
// empty block when the data is not a whole PNG. The picture needs nothing else, but libpng
// would still read the others, allocating whatever size a text or profile chunk
// declares and inflating compressed ones without a limit.
juce::MemoryBlock pictureChunks(const unsigned char* data, size_t size)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return {};
    juce::MemoryOutputStream out;
    out.write(data, 8);
    for (size_t position = 8; size - position >= 12;)
    {
        const auto length = bigEndian32(data + position);
        if (length > 0x7FFFFFFFu || length > size - position - 12)
            return {};
        const auto* type = data + position + 4;
        const size_t whole = 12 + (size_t) length;
        for (const char* kept : { "IHDR", "PLTE", "tRNS", "IDAT", "IEND" })
            if (std::memcmp(type, kept, 4) == 0)
                out.write(data + position, whole);
        if (std::memcmp(type, "IEND", 4) == 0)
            return out.getMemoryBlock();
        position += whole;
    }
    return {};
}

struct PngInput
{
    const unsigned char* data;
    size_t size, position;
};

// Running out of data is an error: a PNG cut short is no picture.
void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > input->size - input->position)
        png_error(png, "truncated");
    std::memcpy(out, input->data + input->position, length);
    input->position += length;
}
[[noreturn]] void pngFatal(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuietWarning(png_structp, png_const_charp) {}

// The picture decoded by libpng into RGBA rows, with the transformations the framework's own
// PNG reader made; false when libpng stops with a fatal error or the picture is too large.
bool decodePng(const unsigned char* data, size_t size, Pixels& pixels)
{
    PngInput input { data, size, 0 };
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFatal, pngQuietWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // The rows outlive the jump: they belong to the caller's frame.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_set_read_fn(png, &input, pngRead);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlaceType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlaceType, nullptr, nullptr);
    bool accepted = width <= (png_uint_32) maxCoverSide && height <= (png_uint_32) maxCoverSide;
    if (accepted)
    {
        if (bitDepth == 16)
            png_set_strip_16(png);
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_expand(png);
        if (bitDepth < 8)
            png_set_expand(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        pixels.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_expand(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);

        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        pixels.width = (int) width;
        pixels.height = (int) height;
        pixels.channels = 4;
        const size_t rowBytes = (size_t) width * 4;
        pixels.bytes.resize(rowBytes * height);
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels.bytes.data() + rowBytes * y;
        png_read_image(png, rows.data());
        png_read_end(png, info);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return accepted;
}

// The decoded rows as the framework's image of them: RGB, or premultiplied ARGB for a picture
// with transparency.
juce::Image toImage(const Pixels& pixels)
{
    if (pixels.width <= 0 || pixels.height <= 0)
        return {};
    juce::Image image(pixels.alpha ? juce::Image::ARGB : juce::Image::RGB, pixels.width, pixels.height, false,
                      juce::SoftwareImageType());
    const juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* in = pixels.bytes.data() + (size_t) y * (size_t) pixels.width * (size_t) pixels.channels;
        auto* line = out.getLinePointer(y);
        for (int x = 0; x < pixels.width; ++x, in += pixels.channels, line += out.pixelStride)
            if (pixels.alpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*>(line);
                pixel->setARGB(in[3], in[0], in[1], in[2]);
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*>(line)->setARGB(0xff, in[0], in[1], in[2]);
            }
    }
    return image;
}
}

juce::Image decodeCoverPicture(const void* data, size_t size, CoverFormat format)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    Pixels pixels;
    if (format == CoverFormat::jpeg)
        return decodeJpeg(bytes, size, pixels) ? toImage(pixels) : juce::Image();
    const auto chunks = pictureChunks(bytes, size);
    if (chunks.isEmpty() || ! decodePng(static_cast<const unsigned char*>(chunks.getData()), chunks.getSize(), pixels))
        return {};
    return toImage(pixels);
}

juce::Image loadCoverPicture(const juce::File& file, CoverFormat format)
{
    // Opened the way songs are: a FIFO named folder.jpg must not hold the player up.
    auto stream = decoder::openRegularFileStream(file.getFullPathName().toRawUTF8());
    if (stream == nullptr)
        return {};
    juce::MemoryBlock contents;
    stream->readIntoMemoryBlock(contents);
    return decodeCoverPicture(contents.getData(), contents.getSize(), format);
}

juce::Image makeCoverTexturePixels(const juce::Image& cover, int side)
{
    auto scaled = cover.rescaled(side, side, juce::Graphics::mediumResamplingQuality);
    if (scaled.getFormat() == juce::Image::RGB)
        return scaled;
    juce::Image flat(juce::Image::RGB, side, side, false, juce::SoftwareImageType());
    juce::Graphics g(flat);
    g.fillAll(juce::Colours::white);
    g.drawImageAt(scaled, 0, 0);
    return flat;
}
