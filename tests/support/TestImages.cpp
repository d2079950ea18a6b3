/*
 * Produces image bytes for tests that decode pictures. squarePicture and squarePng give a fixed
 * black-on-white square as a JUCE image or PNG. The GIF and JPEG writers use giflib and libjpeg
 * directly. gifOf builds a palette from the picture's pixels before it opens the encoder. The JPEG
 * writers turn a picture into raw samples and pass them to one shared compress function, which
 * writes baseline, simple progressive or a given scan script. Encoder failures in gifOf and a scan
 * count outside 2 to 65 throw std::runtime_error.
 */
#include "support/TestImages.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <map>
#include <stdexcept>
#include <vector>

namespace vantorel::test
{

juce::Image squarePicture (int size)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    // The black square sits at a fixed place, 10 to 40 pixels from the corner, whatever the size;
    // a picture smaller than 40 crops it.
    g.fillRect (10, 10, 30, 30);
    return image;
}

juce::MemoryBlock squarePng (int size)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (squarePicture (size), out);
    return out.getMemoryBlock();
}

namespace
{
int writeGifBytes (GifFileType* gif, const GifByteType* bytes, int length)
{
    // This is giflib's output callback. UserData is the stream given to EGifOpen, and returning
    // the full length reports every byte as taken.
    static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (bytes, (size_t) length);
    return length;
}

void check (bool ok, const char* what)
{
    if (! ok)
        throw std::runtime_error (what);
}
} // namespace

juce::MemoryBlock gifOf (const juce::Image& picture, bool interlaced, int frameInset)
{
    const auto width = picture.getWidth(), height = picture.getHeight();
    std::map<juce::uint32, int> indexOf;
    int transparent = -1;
    std::vector<GifPixelType> indices ((size_t) (width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto colour = picture.getPixelAt (x, y);
            // Every fully transparent pixel maps to key 0, and any other alpha is forced opaque.
            // Palette indices follow the order in which colours first appear.
            const auto key = colour.getAlpha() == 0 ? 0u : (colour.getARGB() | 0xff000000u);
            auto found = indexOf.find (key);
            if (found == indexOf.end())
            {
                found = indexOf.emplace (key, (int) indexOf.size()).first;
                if (key == 0)
                    transparent = found->second;
            }
            indices[(size_t) (y * width + x)] = (GifPixelType) found->second;
        }
    check (indexOf.size() <= 256, "too many colours for a GIF");

    // The smallest power of two that holds the palette, with at least 2 entries: 3 colours give
    // bits 2 and a 4-entry map. Unused entries stay black.
    int bits = 1;
    while ((1 << bits) < (int) indexOf.size())
        ++bits;
    std::vector<GifColorType> colours ((size_t) 1 << bits);
    for (const auto& [argb, index] : indexOf)
        colours[(size_t) index] = { (GifByteType) (argb >> 16), (GifByteType) (argb >> 8), (GifByteType) argb };

    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = EGifOpen (&out, writeGifBytes, &error);
    check (gif != nullptr, "EGifOpen");
    // GIF89a is required for the graphics control extension written below.
    EGifSetGifVersion (gif, true);
    auto* map = GifMakeMapObject (1 << bits, colours.data());
    check (EGifPutScreenDesc (gif, width, height, bits, 0, map) == GIF_OK, "screen");
    if (transparent >= 0)
    {
        // The graphics control block holds flags with only the transparency bit set, a zero delay,
        // and then the transparent index.
        const GifByteType control[4] = { 1, 0, 0, (GifByteType) transparent };
        check (EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK, "control");
    }

    const auto frameWidth = width - 2 * frameInset, frameHeight = height - 2 * frameInset;
    check (EGifPutImageDesc (gif, frameInset, frameInset, frameWidth, frameHeight, interlaced, nullptr) == GIF_OK,
           "image");
    std::vector<int> rows;
    if (interlaced)
    {
        // The four GIF interlace passes. For frameHeight 10 the rows go 0, 8, 4, 2, 6, 1, 3, 5, 7,
        // 9.
        for (const auto& [start, step] : { std::pair (0, 8), std::pair (4, 8), std::pair (2, 4), std::pair (1, 2) })
            for (int y = start; y < frameHeight; y += step)
                rows.push_back (y);
    }
    else
    {
        for (int y = 0; y < frameHeight; ++y)
            rows.push_back (y);
    }
    // Each row is read frameInset rows down and frameInset pixels in from the full picture's index
    // array.
    for (const auto y : rows)
        check (EGifPutLine (gif, indices.data() + (size_t) ((y + frameInset) * width + frameInset), frameWidth) ==
                   GIF_OK,
               "line");
    check (EGifCloseFile (gif, &error) == GIF_OK, "close");
    GifFreeMapObject (map);
    return out.getMemoryBlock();
}

namespace
{
// Owns the buffer that jpeg_mem_dest fills. libjpeg allocates it with malloc, so it is released
// with free after compress has copied it into the returned block.
struct JpegOutput
{
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    ~JpegOutput() { free (bytes); }
};

juce::MemoryBlock compress (int width, int height, int components, const std::vector<unsigned char>& samples,
                            int quality, const std::vector<jpeg_scan_info>* scans, bool progressive,
                            J_COLOR_SPACE stored = JCS_UNKNOWN)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);
    JpegOutput output;
    jpeg_mem_dest (&info, &output.bytes, &output.size);
    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = components;
    // The input colour space must be set before jpeg_set_defaults, which derives its choices from
    // it. A stored space, when given, then overrides the default.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults (&info);
    if (stored != JCS_UNKNOWN)
        jpeg_set_colorspace (&info, stored);
    jpeg_set_quality (&info, quality, TRUE);
    // A scan script takes precedence over the progressive flag. info.scan_info only points into
    // the caller's vector, which must live until compression finishes.
    if (scans != nullptr)
    {
        info.scan_info = scans->data();
        info.num_scans = (int) scans->size();
    }
    else if (progressive)
    {
        jpeg_simple_progression (&info);
    }
    jpeg_start_compress (&info, TRUE);
    const auto rowBytes = (size_t) (width * components);
    while (info.next_scanline < info.image_height)
    {
        auto* row = const_cast<unsigned char*> (samples.data() + info.next_scanline * rowBytes);
        jpeg_write_scanlines (&info, &row, 1);
    }
    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);
    return juce::MemoryBlock (output.bytes, output.size);
}
} // namespace

juce::MemoryBlock jpegOf (const juce::Image& picture, bool progressive, int quality)
{
    const auto width = picture.getWidth(), height = picture.getHeight();
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            rgb.insert (rgb.end(), { c.getRed(), c.getGreen(), c.getBlue() });
        }
    return compress (width, height, 3, rgb, quality, nullptr, progressive);
}

juce::MemoryBlock jpegWithScans (int size, int scans)
{
    check (scans >= 2 && scans <= 65, "scans");
    std::vector<unsigned char> grey ((size_t) (size * size));
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = (unsigned char) ((i * 7) % 251);

    // The DC coefficients in one scan, or in two by successive approximation for the 65th scan; the AC
    // coefficients in bands, one coefficient each at the most.
    std::vector<jpeg_scan_info> script;
    // Sixty-five scans cannot be made from one DC scan and 63 one-coefficient AC scans, so here
    // the DC pass is split. A first scan has Al 1 and a refinement scan has Ah 1. The fields are
    // component count, component index, Ss, Se, Ah and Al.
    const auto dcScans = scans == 65 ? 2 : 1;
    if (dcScans == 2)
    {
        script.push_back ({ 1, { 0 }, 0, 0, 0, 1 });
        script.push_back ({ 1, { 0 }, 0, 0, 1, 0 });
    }
    else
    {
        script.push_back ({ 1, { 0 }, 0, 0, 0, 0 });
    }
    const auto bands = scans - dcScans;
    for (int band = 0; band < bands; ++band)
    {
        // Splits coefficients 1 to 63 evenly: 4 scans give 3 bands, covering 1-21, 22-42 and
        // 43-63, while 65 scans give 63 bands of one coefficient each.
        const auto from = 1 + band * 63 / bands, to = (band + 1) * 63 / bands;
        script.push_back ({ 1, { 0 }, from, to, 0, 0 });
    }
    return compress (size, size, 1, grey, 90, &script, true);
}

juce::MemoryBlock cmykJpegOf (const juce::Image& picture, bool ycck)
{
    const int w = picture.getWidth(), h = picture.getHeight();
    std::vector<unsigned char> samples;
    samples.reserve ((size_t) (w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto p = picture.getPixelAt (x, y);
            // The fourth channel holds the brightest of the three components, and each colour
            // channel holds its ratio to that. For example, (100, 50, 0) stores 255, 127, 0 and
            // 100, and black stores all zeros.
            const auto most = std::max ({ p.getRed(), p.getGreen(), p.getBlue() });
            // Stored inverted: 255 - C is the share of red that is left, and so on; 255 - K is the darkness.
            const auto share = [most] (juce::uint8 v) { return (unsigned char) (most == 0 ? 0 : v * 255 / most); };
            samples.push_back (share (p.getRed()));
            samples.push_back (share (p.getGreen()));
            samples.push_back (share (p.getBlue()));
            samples.push_back ((unsigned char) most);
        }
    return compress (w, h, 4, samples, 95, nullptr, false, ycck ? JCS_YCCK : JCS_CMYK);
}

} // namespace vantorel::test
