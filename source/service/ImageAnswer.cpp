#include "service/ImageAnswer.h"

#include <spng.h>

#include <algorithm>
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

juce::Image decodePngAnswer (const juce::MemoryBlock& data)
{
    return decodePngAnswer (data.getData(), data.getSize());
}

juce::Image fetchImage (ServiceRequest request)
{
    const auto response = sendRequest (std::move (request));
    if (! response.succeeded())
        return {};
    return decodePngAnswer (response.body);
}

} // namespace vantorel
