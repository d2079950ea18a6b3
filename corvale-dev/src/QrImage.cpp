/*
 * Turns text into QR modules with libqrencode, draws them as a grey-scale PNG with libspng, and
 * decodes PNGs back to grey pixels so a drawing can be checked. renderQrPng calls encodeQr and
 * scales each module into a square of pixels inside a white quiet zone. decodePng goes the other
 * way, turning any PNG libspng reads into one averaged grey byte per pixel, so it can read what
 * renderQrPng writes.
 */
#include "QrImage.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <qrencode.h>
#include <spng.h>

namespace corvale
{

QrModules encodeQr (const std::string& text)
{
    QrModules result;
    // libqrencode keeps some state of its own; one encoder at a time is plenty here.
    static std::mutex encoderLock;
    std::lock_guard lock (encoderLock);
    // Version 0 lets libqrencode pick the smallest version that fits the text, and the unique_ptr
    // frees the code on every return path.
    std::unique_ptr<QRcode, decltype (&QRcode_free)> code (QRcode_encodeString8bit (text.c_str(), 0, QR_ECLEVEL_M),
                                                           &QRcode_free);
    if (code == nullptr || code->width <= 0)
        return result;
    result.size = code->width;
    result.dark.resize (std::size_t (code->width) * std::size_t (code->width));
    for (std::size_t i = 0; i < result.dark.size(); ++i)
        result.dark[i] = (code->data[i] & 1) != 0;
    return result;
}

std::optional<std::string> renderQrPng (const std::string& text, int scale)
{
    const auto modules = encodeQr (text);
    // Scale is limited to 1..32 pixels per module, and an empty encoding also yields nothing.
    if (modules.size == 0 || scale < 1 || scale > 32)
        return std::nullopt;

    constexpr int quietZone = 4;
    // Worked example: a 21-module code at scale 8 gives (21 + 2*4) * 8 = 232 pixels a side. The
    // buffer starts all white (255), and only dark modules are painted 0, offset by the
    // four-module margin.
    const int side = (modules.size + 2 * quietZone) * scale;
    std::vector<unsigned char> pixels (std::size_t (side) * std::size_t (side), 255);
    for (int y = 0; y < modules.size; ++y)
        for (int x = 0; x < modules.size; ++x)
            if (modules.dark[std::size_t (y * modules.size + x)])
                for (int py = 0; py < scale; ++py)
                    for (int px = 0; px < scale; ++px)
                        pixels[std::size_t ((y + quietZone) * scale + py) * std::size_t (side) +
                               std::size_t ((x + quietZone) * scale + px)] = 0;

    std::unique_ptr<spng_ctx, decltype (&spng_ctx_free)> ctx (spng_ctx_new (SPNG_CTX_ENCODER), &spng_ctx_free);
    if (ctx == nullptr)
        return std::nullopt;
    // The encoded file is kept in memory and fetched below with spng_get_png_buffer rather than
    // written to a stream.
    spng_set_option (ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t (side);
    ihdr.height = std::uint32_t (side);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    if (spng_set_ihdr (ctx.get(), &ihdr) != 0)
        return std::nullopt;
    if (spng_encode_image (ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    std::size_t length = 0;
    int error = 0;
    // The returned buffer belongs to the caller, so it is freed on the failure path and again
    // after it is copied into the string.
    auto* buffer = static_cast<char*> (spng_get_png_buffer (ctx.get(), &length, &error));
    if (buffer == nullptr || error != 0)
    {
        std::free (buffer);
        return std::nullopt;
    }
    std::string png (buffer, length);
    std::free (buffer);
    return png;
}

std::optional<GreyImage> decodePng (const std::string& png)
{
    std::unique_ptr<spng_ctx, decltype (&spng_ctx_free)> ctx (spng_ctx_new (0), &spng_ctx_free);
    if (ctx == nullptr)
        return std::nullopt;
    // Images wider or taller than 8192 pixels are refused before decoding, which bounds the size
    // of the RGBA buffer.
    spng_set_image_limits (ctx.get(), 8192, 8192);
    if (spng_set_png_buffer (ctx.get(), png.data(), png.size()) != 0)
        return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr (ctx.get(), &ihdr) != 0)
        return std::nullopt;
    std::size_t size = 0;
    // Every input format is decoded to 8-bit RGBA, so the grey loop below can read four bytes per
    // pixel whatever the file held.
    if (spng_decoded_image_size (ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
        return std::nullopt;
    std::vector<unsigned char> rgba (size);
    if (spng_decode_image (ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0) != 0)
        return std::nullopt;
    GreyImage image;
    image.width = int (ihdr.width);
    image.height = int (ihdr.height);
    image.pixels.resize (std::size_t (image.width) * std::size_t (image.height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (unsigned char) ((rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2]) / 3);
    return image;
}

} // namespace corvale
