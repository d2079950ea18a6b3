#include "service/ImageAnswer.h"

#include <spng.h>

// libjpeg's header needs the standard types declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace vantorel
{
namespace
{
struct ContextDeleter
{
    void operator() (spng_ctx* ctx) const { spng_ctx_free (ctx); }
};
} // namespace

juce::Image decodePngAnswer (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    std::unique_ptr<spng_ctx, ContextDeleter> ctx (spng_ctx_new (0));
    if (ctx == nullptr)
        return {};

    // Checksums are enforced on every chunk; ancillary chunks may not take more memory than the answer itself
    // could ever be.
    if (spng_set_crc_action (ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR) != 0 ||
        spng_set_image_limits (ctx.get(), maxAnswerImageSide, maxAnswerImageSide) != 0 ||
        spng_set_chunk_limits (ctx.get(), maxAnswerBytes, maxAnswerBytes) != 0 ||
        spng_set_png_buffer (ctx.get(), data, size) != 0)
        return {};

    // The decoder stops reading at the IEND chunk's type, so check that the whole chunk, checksum included,
    // arrived.
    static const char iend[] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', (char) 0xae, 0x42, 0x60, (char) 0x82 };
    const auto* begin = static_cast<const char*> (data);
    if (std::search (begin, begin + size, std::begin (iend), std::end (iend)) == begin + size)
        return {};

    spng_ihdr header{};
    if (spng_get_ihdr (ctx.get(), &header) != 0)
        return {};
    if (header.width == 0 || header.height == 0 || header.width > (uint32_t) maxAnswerImageSide ||
        header.height > (uint32_t) maxAnswerImageSide)
        return {};

    size_t decodedSize = 0;
    if (spng_decoded_image_size (ctx.get(), SPNG_FMT_RGBA8, &decodedSize) != 0 ||
        decodedSize != (size_t) header.width * header.height * 4)
        return {};

    std::vector<uint8_t> rgba (decodedSize);
    // The chunks after the image data are read up to IEND, so a file cut short after its pixels is refused too.
    if (spng_decode_image (ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0 ||
        spng_decode_chunks (ctx.get()) != 0)
        return {};

    const auto width = (int) header.width, height = (int) header.height;
    // A software image: network answers are decoded on worker threads.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto* source = rgba.data();
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x, source += 4)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
        }
    }
    return image;
}

//==============================================================================================
namespace
{
// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the setjmp of the
// step that is running. The functions that call setjmp hold nothing that needs a destructor.
struct JpegErrors
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

// Warnings mean corrupt or missing data (a file cut short gets an invented end): refused like errors.
void jpegMessage (j_common_ptr info, int level)
{
    if (level < 0)
        jpegFail (info);
}

void jpegProgress (j_common_ptr info)
{
    if (! info->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
        jpegFail (info);
}

// A progressive picture at the largest side keeps its coefficients in memory: about 100 MB at most.
constexpr long maxJpegMemory = 160L * 1024 * 1024;

bool readJpegHeader (jpeg_decompress_struct& info, JpegErrors& errors, jpeg_progress_mgr& progress,
                     const unsigned char* data, size_t size)
{
    if (setjmp (errors.jump) != 0)
        return false;

    jpeg_create_decompress (&info);
    info.mem->max_memory_to_use = maxJpegMemory;
    info.progress = &progress;
    jpeg_mem_src (&info, data, (unsigned long) size);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > (JDIMENSION) maxAnswerImageSide ||
        info.image_height > (JDIMENSION) maxAnswerImageSide)
        return false;
    switch (info.jpeg_color_space)
    {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            info.out_color_space = JCS_RGB;
            return true;
        case JCS_CMYK:
        case JCS_YCCK: // converted to CMYK by the library; to RGB below
            info.out_color_space = JCS_CMYK;
            return true;
        default:
            return false;
    }
}

// Adobe's writers (and most others after them) store CMYK inverted, marking it with their APP14 segment.
void cmykRowToRgb (const unsigned char* cmyk, unsigned char* rgb, size_t width, bool inverted)
{
    for (size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3)
    {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = (unsigned char) (((inverted ? cmyk[c] : 255u - cmyk[c]) * k + 127u) / 255u);
    }
}

/** `cmykRow` holds one row of four samples a pixel, used only for CMYK pictures. */
bool readJpegPixels (jpeg_decompress_struct& info, JpegErrors& errors, unsigned char* rgb, unsigned char* cmykRow)
{
    if (setjmp (errors.jump) != 0)
        return false;

    const bool cmyk = info.out_color_space == JCS_CMYK;
    if (! jpeg_start_decompress (&info) || info.output_components != (cmyk ? 4 : 3))
        return false;
    const auto rowBytes = (size_t) info.output_width * 3;
    while (info.output_scanline < info.output_height)
    {
        auto* target = rgb + (size_t) info.output_scanline * rowBytes;
        JSAMPROW row = cmyk ? cmykRow : target;
        if (jpeg_read_scanlines (&info, &row, 1) != 1)
            return false;
        if (cmyk)
            cmykRowToRgb (cmykRow, target, info.output_width, info.saw_Adobe_marker);
    }
    return jpeg_finish_decompress (&info) == TRUE;
}

juce::Image imageFrom (int width, int height, const std::vector<uint8_t>& rgb)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto* source = rgb.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, source += 3)
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))
                ->setARGB (0xff, source[0], source[1], source[2]);
    return image;
}
} // namespace

juce::Image decodeJpegAnswer (const void* data, size_t size)
{
    if (data == nullptr || size < 4)
        return {};

    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = jpegFail;
    errors.base.emit_message = jpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegProgress;

    std::vector<uint8_t> rgb, cmykRow;
    auto ok = readJpegHeader (info, errors, progress, static_cast<const unsigned char*> (data), size);
    const auto width = (int) info.image_width, height = (int) info.image_height;
    if (ok)
    {
        rgb.resize ((size_t) width * (size_t) height * 3);
        cmykRow.resize ((size_t) width * 4);
        ok = readJpegPixels (info, errors, rgb.data(), cmykRow.data()) && (int) info.output_width == width &&
             (int) info.output_height == height;
    }
    jpeg_destroy_decompress (&info);

    if (! ok)
        return {};
    return imageFrom (width, height, rgb);
}

//==============================================================================================
namespace
{
/** The bytes of a GIF, read front to back; every read is checked against the end. */
class GifBytes
{
public:
    GifBytes (const uint8_t* data, size_t size)
        : p (data)
        , end (data + size)
    {
    }

    bool has (size_t n) const { return (size_t) (end - p) >= n; }
    bool byte (int& value)
    {
        if (! has (1))
            return false;
        value = *p++;
        return true;
    }
    bool word (int& value)
    {
        if (! has (2))
            return false;
        value = p[0] | (p[1] << 8);
        p += 2;
        return true;
    }
    const uint8_t* take (size_t n)
    {
        if (! has (n))
            return nullptr;
        const auto* at = p;
        p += n;
        return at;
    }

    /** A chain of data sub-blocks up to its empty one; appended to `out` when given. */
    bool subBlocks (std::vector<uint8_t>* out)
    {
        for (;;)
        {
            int length = 0;
            if (! byte (length))
                return false;
            if (length == 0)
                return true;
            const auto* block = take ((size_t) length);
            if (block == nullptr)
                return false;
            if (out != nullptr)
                out->insert (out->end(), block, block + length);
        }
    }

private:
    const uint8_t* p;
    const uint8_t* const end;
};

/** LZW as GIF uses it: codes of a growing width, least significant bit first, up to 12 bits. Fills
    `indices` from the start; false for a code that names no entry yet, or when the data ends before every
    pixel has its index. Codes after the pixels are all there are not looked at. */
bool decompressGif (const std::vector<uint8_t>& data, int minimumCodeSize, std::vector<uint8_t>& indices)
{
    constexpr int maxCodes = 4096;
    std::vector<uint16_t> prefix (maxCodes);
    std::vector<uint8_t> suffix (maxCodes), first (maxCodes);
    std::vector<uint16_t> length (maxCodes);

    const int clear = 1 << minimumCodeSize;
    const int endOfData = clear + 1;
    for (int code = 0; code < clear; ++code)
    {
        suffix[(size_t) code] = first[(size_t) code] = (uint8_t) code;
        length[(size_t) code] = 1;
    }

    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    size_t written = 0;
    const auto total = indices.size();

    juce::uint32 bits = 0;
    int bitCount = 0;
    size_t position = 0;

    while (written < total)
    {
        while (bitCount < codeSize)
        {
            if (position == data.size())
                return false; // cut short
            bits |= (juce::uint32) data[position++] << bitCount;
            bitCount += 8;
        }
        const int code = (int) (bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clear)
        {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == endOfData)
            return false; // ended before every pixel

        int entry = code;
        int added = -1;
        if (previous >= 0 && next < maxCodes)
        {
            if (code > next || (code >= clear && code < clear + 2))
                return false;
            // The new entry is the previous string and the first index of this one (of itself when the
            // code is the entry being made).
            added = next++;
            prefix[(size_t) added] = (uint16_t) previous;
            first[(size_t) added] = first[(size_t) previous];
            length[(size_t) added] = (uint16_t) (length[(size_t) previous] + 1);
            suffix[(size_t) added] = code == added ? first[(size_t) previous] : first[(size_t) code];
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        else if (code >= next || (code >= clear && code < clear + 2) || (previous < 0 && code >= clear))
        {
            return false;
        }

        // Written back to front, cut at the last pixel.
        const auto stringLength = (size_t) length[(size_t) entry];
        const auto end = written + stringLength;
        for (auto at = end; at > written; --at)
        {
            if (at - 1 < total)
                indices[at - 1] = suffix[(size_t) entry];
            entry = prefix[(size_t) entry];
        }
        written = juce::jmin (end, total);
        previous = code;
    }
    return true;
}
} // namespace

juce::Image decodeGifAnswer (const void* data, size_t size)
{
    if (data == nullptr)
        return {};

    GifBytes in (static_cast<const uint8_t*> (data), size);
    const auto* signature = in.take (6);
    if (signature == nullptr || (memcmp (signature, "GIF87a", 6) != 0 && memcmp (signature, "GIF89a", 6) != 0))
        return {};

    int screenWidth = 0, screenHeight = 0, screenFlags = 0, background = 0, aspect = 0;
    if (! in.word (screenWidth) || ! in.word (screenHeight) || ! in.byte (screenFlags) || ! in.byte (background) ||
        ! in.byte (aspect))
        return {};
    if (screenWidth == 0 || screenHeight == 0 || screenWidth > maxAnswerImageSide || screenHeight > maxAnswerImageSide)
        return {};

    const uint8_t* globalColours = nullptr;
    int globalCount = 0;
    if ((screenFlags & 0x80) != 0)
    {
        globalCount = 2 << (screenFlags & 7);
        if ((globalColours = in.take ((size_t) globalCount * 3)) == nullptr)
            return {};
    }

    int transparent = -1;
    for (;;)
    {
        int introducer = 0;
        if (! in.byte (introducer))
            return {};

        if (introducer == 0x21) // extension
        {
            int label = 0;
            if (! in.byte (label))
                return {};
            std::vector<uint8_t> content;
            if (! in.subBlocks (label == 0xf9 ? &content : nullptr))
                return {};
            if (label == 0xf9 && content.size() >= 4)
                transparent = (content[0] & 1) != 0 ? content[3] : -1;
            continue;
        }

        if (introducer != 0x2c) // only an image may come next; the trailer before one means no picture
            return {};

        int left = 0, top = 0, width = 0, height = 0, flags = 0;
        if (! in.word (left) || ! in.word (top) || ! in.word (width) || ! in.word (height) || ! in.byte (flags))
            return {};
        if (width == 0 || height == 0 || left + width > screenWidth || top + height > screenHeight)
            return {};

        const uint8_t* colours = globalColours;
        int colourCount = globalCount;
        if ((flags & 0x80) != 0)
        {
            colourCount = 2 << (flags & 7);
            if ((colours = in.take ((size_t) colourCount * 3)) == nullptr)
                return {};
        }
        if (colours == nullptr)
            return {};

        int minimumCodeSize = 0;
        if (! in.byte (minimumCodeSize) || minimumCodeSize < 2 || minimumCodeSize > 8)
            return {};
        std::vector<uint8_t> compressed;
        if (! in.subBlocks (&compressed))
            return {};

        std::vector<uint8_t> indices ((size_t) width * (size_t) height);
        if (! decompressGif (compressed, minimumCodeSize, indices))
            return {};

        // Only the first picture is shown, but the file must be whole: the rest up to its trailer.
        for (;;)
        {
            int after = 0;
            if (! in.byte (after))
                return {};
            if (after == 0x3b)
                break;
            if (after == 0x21)
            {
                int label = 0;
                if (! in.byte (label) || ! in.subBlocks (nullptr))
                    return {};
                continue;
            }
            if (after != 0x2c)
                return {};
            int skipFlags = 0, ignored = 0;
            if (! in.word (ignored) || ! in.word (ignored) || ! in.word (ignored) || ! in.word (ignored) ||
                ! in.byte (skipFlags))
                return {};
            if ((skipFlags & 0x80) != 0 && in.take ((size_t) (2 << (skipFlags & 7)) * 3) == nullptr)
                return {};
            if (! in.byte (ignored) || ! in.subBlocks (nullptr))
                return {};
        }

        // Rows of an interlaced picture arrive in four passes.
        std::vector<int> rowOrder;
        rowOrder.reserve ((size_t) height);
        if ((flags & 0x40) != 0)
        {
            for (const auto& [start, step] : { std::pair (0, 8), std::pair (4, 8), std::pair (2, 4), std::pair (1, 2) })
                for (int y = start; y < height; y += step)
                    rowOrder.push_back (y);
        }
        else
        {
            for (int y = 0; y < height; ++y)
                rowOrder.push_back (y);
        }

        // The logical screen is the picture; what the frame leaves uncovered stays transparent.
        juce::Image image (juce::Image::ARGB, screenWidth, screenHeight, true, juce::SoftwareImageType());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto* index = indices.data();
        for (const auto y : rowOrder)
        {
            for (int x = 0; x < width; ++x, ++index)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (left + x, top + y));
                const int i = *index;
                if (i == transparent || i >= colourCount)
                    pixel->setARGB (0, 0, 0, 0);
                else
                    pixel->setARGB (0xff, colours[i * 3], colours[i * 3 + 1], colours[i * 3 + 2]);
            }
        }
        return image;
    }
}

//==============================================================================================
juce::Image decodeImageAnswer (const void* data, size_t size)
{
    if (data == nullptr || size < 8)
        return {};

    const auto* b = static_cast<const unsigned char*> (data);
    if (memcmp (b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return decodePngAnswer (data, size);
    if (b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        return decodeJpegAnswer (data, size);
    if (memcmp (b, "GIF8", 4) == 0)
        return decodeGifAnswer (data, size);
    return {};
}

juce::Image decodeImageAnswer (const juce::MemoryBlock& data)
{
    return decodeImageAnswer (data.getData(), data.getSize());
}

juce::Image fetchImage (ServiceRequest request)
{
    const auto response = sendRequest (std::move (request));
    if (! response.succeeded())
        return {};
    return decodeImageAnswer (response.body);
}

} // namespace vantorel
