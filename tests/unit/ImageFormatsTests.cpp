// JPEG and GIF pictures in an image answer, written by libjpeg and giflib (encoders that are not ours).
#include "service/ImageAnswer.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
using Bytes = std::string;

// Copies the block into a std::string so the tests can cut, patch and take substrings of it. The
// size comes from the block, so zero bytes inside the data are kept.
Bytes toBytes (const juce::MemoryBlock& block)
{
    return Bytes (static_cast<const char*> (block.getData()), block.getSize());
}

juce::Image decode (const Bytes& bytes)
{
    // Every test here decodes through this one call, passing the string's data pointer and its
    // length. An empty string passes a length of zero.
    return decodeImageAnswer (bytes.data(), bytes.size());
}

/** A picture of many colours in noise: every code width of GIF's LZW up to a full table, and clear codes. */
juce::Image noisePicture (int width, int height, int colours)
{
    // A fixed seed gives the same noise, and so the same failing pixel positions, on every run.
    std::mt19937 random (7);
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // k runs from 0 to colours - 1, so the picture uses at most that many distinct
            // colours. The 0xff000000 alpha makes every pixel opaque, so decoded alpha must match
            // exactly.
            const auto k = (juce::uint32) (random() % (unsigned) colours);
            image.setPixelAt (x, y, juce::Colour (0xff000000u | (k * 0x010307u)));
        }
    return image;
}

// Compares each pixel's whole ARGB word, alpha included. ASSERT stops at the first mismatch and
// prints its x,y, and it returns only from this helper, so the calling test goes on.
void expectSamePixels (const juce::Image& got, const juce::Image& want)
{
    // A failed decode gives an invalid image, and this is checked before any size is compared.
    ASSERT_TRUE (got.isValid());
    ASSERT_EQ (got.getWidth(), want.getWidth());
    ASSERT_EQ (got.getHeight(), want.getHeight());
    for (int y = 0; y < want.getHeight(); ++y)
        for (int x = 0; x < want.getWidth(); ++x)
            ASSERT_EQ (got.getPixelAt (x, y).getARGB(), want.getPixelAt (x, y).getARGB()) << x << "," << y;
}

/** Where a JPEG's frame header keeps its height (two bytes, then the width). */
size_t jpegSizeField (const Bytes& jpeg)
{
    // Starts at 2, past the start-of-image marker, and looks for the first baseline (C0) or
    // progressive (C2) frame marker. i + 9 < size keeps the marker, length, precision and both
    // size fields in range. The height sits 5 bytes past the 0xff: 2 for the marker, 2 for the
    // length and 1 for the precision.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if ((unsigned char) jpeg[i] == 0xff &&
            ((unsigned char) jpeg[i + 1] == 0xc0 || (unsigned char) jpeg[i + 1] == 0xc2))
            return i + 5;
    // Zero means no frame header was found. The hostile test asserts the result is above zero
    // before it patches anything.
    return 0;
}

// JPEG sizes are big-endian: v = 300 (0x012c) writes 0x01 and then 0x2c.
void putBigEndian16 (Bytes& b, size_t at, int v)
{
    b[at] = (char) (v >> 8);
    b[at + 1] = (char) v;
}

// GIF sizes are little-endian: v = 300 writes 0x2c and then 0x01.
void putLittleEndian16 (Bytes& b, size_t at, int v)
{
    b[at] = (char) v;
    b[at + 1] = (char) (v >> 8);
}

/** Where the GIF's first image descriptor begins (its ','), after the screen, its colours and extensions. */
size_t gifImageDescriptor (const Bytes& gif)
{
    // The 6-byte signature and the 7-byte screen descriptor take 13 bytes. Byte 10 is the packed
    // field, and its top bit says a global colour table follows.
    size_t at = 13;
    if (((unsigned char) gif[10] & 0x80) != 0)
        at += (size_t) 3 * (2u << ((unsigned char) gif[10] & 7));
    // Each extension is '!' and a label byte, then sub-blocks that each start with their length,
    // ended by a zero-length block. Skipping all of them lands on the image descriptor.
    while (gif[at] == '!')
    {
        at += 2;
        while (gif[at] != 0)
            at += 1 + (unsigned char) gif[at];
        // Steps past the zero-length block that ends the extension.
        ++at;
    }
    return at;
}
} // namespace

TEST (ImageFormats, GifDecodesToExactlyThePicture)
{
    const auto square = squarePicture (64);
    expectSamePixels (decode (toBytes (gifOf (square))), square);
    {
        SCOPED_TRACE ("interlaced");
        // The same picture in interlaced row order must come back pixel for pixel. The trace names
        // this case in any failure.
        expectSamePixels (decode (toBytes (gifOf (square, true))), square);
    }

    // Every code width and full tables, in both row orders.
    const auto noise = noisePicture (301, 203, 256);
    // A 301 x 203 picture of up to 256 colours, in both row orders, must decode exactly.
    expectSamePixels (decode (toBytes (gifOf (noise))), noise);
    expectSamePixels (decode (toBytes (gifOf (noise, true))), noise);
    const auto fewColours = noisePicture (50, 7, 3);
    expectSamePixels (decode (toBytes (gifOf (fewColours))), fewColours);

    // A transparent index, and a frame that leaves the screen's border uncovered.
    auto holes = square.convertedToFormat (juce::Image::ARGB);
    // Making two pixels fully transparent gives the encoder a transparent colour to mark. The
    // exact comparison below then checks their alpha as well.
    holes.setPixelAt (5, 5, juce::Colours::transparentBlack);
    holes.setPixelAt (63, 0, juce::Colours::transparentBlack);
    const auto withHoles = decode (toBytes (gifOf (holes)));
    expectSamePixels (withHoles, holes);
    EXPECT_EQ (withHoles.getPixelAt (5, 5).getAlpha(), 0);

    // The third argument gives a frame that leaves the screen's border uncovered. The decoded
    // image keeps the screen's 64 width, and the uncovered pixel (1,1) comes back fully
    // transparent.
    const auto framed = decode (toBytes (gifOf (square, false, 3)));
    ASSERT_TRUE (framed.isValid());
    EXPECT_EQ (framed.getWidth(), 64);
    EXPECT_EQ (framed.getPixelAt (1, 1).getAlpha(), 0);
    // Inside the frame the square's pixels come back opaque: black at (20,20) and white at
    // (60,60).
    EXPECT_EQ (framed.getPixelAt (20, 20).getARGB(), 0xff000000u);
    EXPECT_EQ (framed.getPixelAt (60, 60).getARGB(), 0xffffffffu);
}

TEST (ImageFormats, JpegDecodesToThePicture)
{
    const auto square = squarePicture (120);
    // The same checks run on a baseline and a progressive encoding of one picture.
    for (const bool progressive : { false, true })
    {
        SCOPED_TRACE (progressive ? "progressive" : "baseline");
        const auto image = decode (toBytes (jpegOf (square, progressive)));
        ASSERT_TRUE (image.isValid());
        // The answer is ARGB even though JPEG has no alpha, and the alpha check below expects
        // 0xff.
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (image.getWidth(), 120);
        EXPECT_EQ (image.getHeight(), 120);
        // JPEG is lossy, so these are brightness thresholds, not exact equality.
        EXPECT_LT (image.getPixelAt (25, 25).getBrightness(), 0.1f);
        EXPECT_GT (image.getPixelAt (90, 90).getBrightness(), 0.9f);
        EXPECT_EQ (image.getPixelAt (90, 90).getAlpha(), 0xff);
    }

    // Colours come through as colours, and JUCE's own writer's files read too.
    juce::Image red (juce::Image::RGB, 16, 16, true);
    // A flat colour with a tolerance of 6 per channel, read at the centre pixel (8,8), checks that
    // channels are neither swapped nor lost.
    red.clear (red.getBounds(), juce::Colour (0xffd02010));
    const auto redBack = decode (toBytes (jpegOf (red)));
    ASSERT_TRUE (redBack.isValid());
    EXPECT_NEAR (redBack.getPixelAt (8, 8).getRed(), 0xd0, 6);
    EXPECT_NEAR (redBack.getPixelAt (8, 8).getGreen(), 0x20, 6);
    EXPECT_NEAR (redBack.getPixelAt (8, 8).getBlue(), 0x10, 6);

    juce::MemoryOutputStream viaJuce;
    // JUCE's own writer is a second, different encoder, and its output must decode too.
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (square, viaJuce));
    EXPECT_TRUE (decode (toBytes (viaJuce.getMemoryBlock())).isValid());
}

// CMYK pictures, as Photoshop and ImageMagick write them (inverted under Adobe's marker), also as YCCK.
TEST (ImageFormats, CmykAndYcckJpegsDecodeToThePicture)
{
    juce::Image picture (juce::Image::RGB, 32, 32, true);
    // Left half black, top-right quarter white, bottom-right quarter red. The checks at (8,8),
    // (24,8) and (24,24) each fall inside one region.
    picture.clear ({ 0, 0, 16, 32 }, juce::Colours::black);
    picture.clear ({ 16, 0, 16, 16 }, juce::Colours::white);
    picture.clear ({ 16, 16, 16, 16 }, juce::Colour (0xffd02010));
    for (const bool ycck : { false, true })
    {
        SCOPED_TRACE (ycck ? "YCCK" : "CMYK");
        // Both the CMYK and the YCCK forms must give the same colours, within 8 per channel.
        const auto image = decode (toBytes (cmykJpegOf (picture, ycck)));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 32);
        EXPECT_LT (image.getPixelAt (8, 8).getBrightness(), 0.1f);
        EXPECT_GT (image.getPixelAt (24, 8).getBrightness(), 0.9f);
        const auto red = image.getPixelAt (24, 24);
        EXPECT_NEAR (red.getRed(), 0xd0, 8);
        EXPECT_NEAR (red.getGreen(), 0x20, 8);
        EXPECT_NEAR (red.getBlue(), 0x10, 8);
        EXPECT_EQ (red.getAlpha(), 0xff);
    }
}

// A QR picture that ImageMagick turned into CMYK ("convert qr.png -colorspace CMYK qr.jpg"): ImageMagick reads
// 26,112 of its 296 x 296 pixels as dark (grey below 128), and so must we.
TEST (ImageFormats, ImageMagicksCmykQrPictureReadsAsImageMagickReadsIt)
{
    // The file is read from the source tree, so the test fails and prints the path if the corpus
    // file is missing.
    const auto file = juce::File (VANTOREL_SOURCE_DIR).getChildFile ("fuzz/png_answer/corpus/cmyk-adobe-qr.jpg");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    const auto image = decode (toBytes (bytes));
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 296);
    ASSERT_EQ (image.getHeight(), 296);
    EXPECT_GT (image.getPixelAt (0, 0).getBrightness(), 0.9f);
    EXPECT_LT (image.getPixelAt (148, 148).getBrightness(), 0.1f);
    int dark = 0;
    for (int y = 0; y < 296; ++y)
        for (int x = 0; x < 296; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Integer luma uses weights of 299, 587 and 114 per thousand. Pure red 255 gives 255 *
            // 299 / 1000 = 76, which is below 128 and so dark.
            dark += (p.getRed() * 299 + p.getGreen() * 587 + p.getBlue() * 114) / 1000 < 128 ? 1 : 0;
        }
    // A tolerance of 150 is about 0.6% of 26,112.
    EXPECT_NEAR (dark, 26112, 150);
}

TEST (ImageFormats, ProgressiveJpegScansAreBounded)
{
    // Exactly maxJpegScans scans decode, and one scan more is refused.
    EXPECT_TRUE (decode (toBytes (jpegWithScans (64, maxJpegScans))).isValid());
    EXPECT_FALSE (decode (toBytes (jpegWithScans (64, maxJpegScans + 1))).isValid());
}

TEST (ImageFormats, HostilePicturesAreRefusedCleanly)
{
    // Both files come from a 64 x 64 square. Each lambda below patches one field of a copy.
    const auto gif = toBytes (gifOf (squarePicture (64)));
    const auto jpeg = toBytes (jpegOf (squarePicture (64)));

    auto gifScreen = [&] (int w, int h)
    {
        auto b = gif;
        // The screen width is at offset 6 and the height at offset 8, both little-endian.
        putLittleEndian16 (b, 6, w);
        putLittleEndian16 (b, 8, h);
        return b;
    };
    auto gifFrame = [&] (int left, int w, int h)
    {
        auto b = gif;
        const auto at = gifImageDescriptor (b);
        // After the ',' come left, top, width and height, two bytes each, hence offsets +1, +5 and
        // +7.
        putLittleEndian16 (b, at + 1, left);
        putLittleEndian16 (b, at + 5, w);
        putLittleEndian16 (b, at + 7, h);
        return b;
    };
    auto gifCodeSize = [&] (int size)
    {
        auto b = gif;
        // Offset +10 is the byte after the 10-byte descriptor, which these cases treat as the LZW
        // code size.
        b[gifImageDescriptor (b) + 10] = (char) size;
        return b;
    };
    auto jpegSize = [&] (int w, int h)
    {
        auto b = jpeg;
        const auto at = jpegSizeField (b);
        // The frame header stores the height before the width.
        putBigEndian16 (b, at, h);
        putBigEndian16 (b, at + 2, w);
        return b;
    };
    // Overwrites the same number of bytes, so the file length never changes.
    auto replaced = [] (Bytes b, size_t at, const Bytes& with) { return b.replace (at, with.size(), with); };

    // Guards that the patchers find their fields; otherwise the cases would patch the wrong bytes.
    ASSERT_GT (jpegSizeField (jpeg), 0u);
    ASSERT_EQ (gif[gifImageDescriptor (gif)], ',');

    const std::pair<const char*, Bytes> cases[] = {
        { "GIF screen wider than the limit", gifScreen (maxAnswerImageSide + 1, 64) },
        { "GIF screen of 65535 x 65535", gifScreen (65535, 65535) },
        { "GIF screen of zero height", gifScreen (64, 0) },
        { "GIF frame larger than its screen", gifFrame (0, 65535, 65535) },
        { "GIF frame beyond its screen's edge", gifFrame (1, 64, 64) },
        { "GIF frame of zero width", gifFrame (0, 0, 64) },
        { "GIF code size 12", gifCodeSize (12) },
        { "GIF code size 0", gifCodeSize (0) },
        { "GIF without its trailer", gif.substr (0, gif.size() - 1) },
        { "GIF with a wrong version", replaced (gif, 3, "88a") },
        { "GIF image data replaced by a code naming no entry",
          replaced (gif, gifImageDescriptor (gif) + 11, Bytes ("\x02\xff\xff", 3)) },
        { "GIF without any picture", Bytes ("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) },
        { "GIF without colours",
          Bytes ("GIF89a\x01\x00\x01\x00\x00\x00\x00,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 29) },
        { "JPEG wider than the limit", jpegSize (maxAnswerImageSide + 1, 64) },
        { "JPEG of 65535 x 65535", jpegSize (65535, 65535) },
        { "JPEG of zero height", jpegSize (64, 0) },
        { "JPEG larger than its data", jpegSize (4000, 4000) },
        { "JPEG with a wrong magic", replaced (jpeg, 0, "\xff\xd9") },
        { "JPEG cut after its header", jpeg.substr (0, jpegSizeField (jpeg) + 200) },
        { "JPEG without its end", jpeg.substr (0, jpeg.size() - 2) },
        { "bitmap", Bytes ("BM") + Bytes (100, '\0') },
        { "WebP", Bytes ("RIFF\x10\0\0\0WEBPVP8 ", 16) + Bytes (32, '\0') },
        { "too short", Bytes ("\xff\xd8\xff", 3) },
    };
    // Each case must give an invalid image. Its name is printed if one decodes.
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (decode (bytes).isValid()) << name;

    // Still whole, each reads.
    EXPECT_TRUE (decode (gif).isValid());
    EXPECT_TRUE (decode (jpeg).isValid());
    // maxAnswerImageSide itself is accepted, paired with the + 1 case above.
    EXPECT_TRUE (decode (gifScreen (maxAnswerImageSide, 64)).isValid()) << "the limit is inclusive";
    // A null pointer with a nonzero length is refused as well.
    EXPECT_FALSE (decodeImageAnswer (nullptr, 10).isValid());
}

TEST (ImageFormats, EveryTruncationFailsCleanly)
{
    // Three files: an interlaced GIF, a baseline JPEG and a progressive JPEG.
    for (const auto& whole : { toBytes (gifOf (squarePicture (40), true)), toBytes (jpegOf (squarePicture (40))),
                               toBytes (jpegOf (squarePicture (40), true)) })
    {
        ASSERT_TRUE (decode (whole).isValid());
        // Every prefix, from empty to one byte short of the whole file, must be refused, so a
        // partial picture never reads as valid.
        for (size_t length = 0; length < whole.size(); ++length)
            EXPECT_FALSE (decode (whole.substr (0, length)).isValid()) << length << " of " << whole.size();
    }
}
