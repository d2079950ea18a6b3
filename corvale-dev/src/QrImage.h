#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvale
{

/** The modules of a QR code for `text` (error correction level M): true is dark. Empty when the text
    cannot be encoded. */
struct QrModules
{
    int size = 0;
    std::vector<bool> dark; // size * size, row by row
};
QrModules encodeQr (const std::string& text);

/** A grey-scale PNG of the code with a four-module quiet zone, `scale` pixels per module. */
std::optional<std::string> renderQrPng (const std::string& text, int scale = 8);

/** Decodes an 8-bit grey-scale or RGB(A) PNG into grey pixels (used to check what was drawn). */
struct GreyImage
{
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};
std::optional<GreyImage> decodePng (const std::string& png);

} // namespace corvale
