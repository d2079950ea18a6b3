/*
 * Tests decodePngAnswer by giving it PNG byte strings and checking the juce::Image it returns.
 * Some inputs come from JUCE's PNG encoder and some are built by hand from chunks: signature,
 * IHDR, optional extra chunks, a zlib-compressed IDAT and an empty IEND. Each chunk is framed by a
 * big-endian length before it and a CRC-32 after it. Failure cases start from a good encoding and
 * flip, overwrite or cut its bytes, finding IDAT by searching for its type name, and each must
 * give an invalid image.
 */
#include "service/ImageAnswer.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

#include <cstring>
#include <string>

using namespace vantorel;

namespace
{
using Bytes = std::string;

// Appends the most significant byte first, so 13 becomes the bytes 00 00 00 0d, the order PNG
// lengths and CRCs use.
void putBigEndian (Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char) ((v >> shift) & 0xff);
}

Bytes chunk (const char* type, const Bytes& data)
{
    // Only the first four characters of type are taken, and the CRC covers type plus data but not
    // the length field.
    Bytes typeAndData = Bytes (type, 4) + data;
    Bytes out;
    putBigEndian (out, (uint32_t) data.size());
    out += typeAndData;
    putBigEndian (out,
                  (uint32_t) crc32 (0, reinterpret_cast<const Bytef*> (typeAndData.data()), (uInt) typeAndData.size()));
    return out;
}

const Bytes signature ("\x89PNG\r\n\x1a\n", 8);

Bytes ihdr (uint32_t width, uint32_t height, int bitDepth, int colourType)
{
    Bytes d;
    putBigEndian (d, width);
    putBigEndian (d, height);
    d += (char) bitDepth;
    d += (char) colourType;
    d += Bytes ("\0\0\0", 3); // deflate, adaptive filtering, not interlaced
    return chunk ("IHDR", d);
}

Bytes deflate (const Bytes& raw)
{
    // compressBound gives an upper limit for the output, compress lowers size to the bytes it
    // actually wrote, and resize trims the string to that.
    uLongf size = compressBound ((uLong) raw.size());
    Bytes out (size, '\0');
    compress (reinterpret_cast<Bytef*> (out.data()), &size, reinterpret_cast<const Bytef*> (raw.data()),
              (uLong) raw.size());
    out.resize (size);
    return out;
}

/** A PNG from raw scanlines (each row starts with its filter byte). */
Bytes makePng (uint32_t width, uint32_t height, int bitDepth, int colourType, const Bytes& scanlines,
               const Bytes& extraChunks = {})
{
    // Extra chunks go between IHDR and IDAT, where the tests need tRNS to appear.
    return signature + ihdr (width, height, bitDepth, colourType) + extraChunks + chunk ("IDAT", deflate (scanlines)) +
           chunk ("IEND", {});
}

/** A white RGB image of the given size, built by hand. */
Bytes whiteRgb (uint32_t width, uint32_t height)
{
    Bytes rows;
    for (uint32_t y = 0; y < height; ++y)
        rows += '\0' + Bytes (width * 3, '\xff');
    return makePng (width, height, 8, 2, rows);
}

Bytes toBytes (const juce::MemoryBlock& block)
{
    return Bytes (static_cast<const char*> (block.getData()), block.getSize());
}

/** The test picture: opaque colours, a half transparent red and a fully transparent pixel. */
juce::Image testPicture()
{
    juce::Image image (juce::Image::ARGB, 3, 2, true);
    image.setPixelAt (0, 0, juce::Colour (0xffff0000));
    image.setPixelAt (1, 0, juce::Colour (0xff00ff00));
    image.setPixelAt (2, 0, juce::Colour (0xff0000ff));
    image.setPixelAt (0, 1, juce::Colour (0x80ff0000));
    image.setPixelAt (1, 1, juce::Colour (0x00000000));
    image.setPixelAt (2, 1, juce::Colour (0xff123456));
    return image;
}

Bytes encodedTestPicture()
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (testPicture(), out);
    return toBytes (out.getMemoryBlock());
}

juce::Image decode (const Bytes& bytes)
{
    return decodePngAnswer (bytes.data(), bytes.size());
}

size_t findChunk (const Bytes& png, const char* type)
{
    // Steps back over the 4-byte length to the chunk start; this assumes the type name does not
    // first appear inside earlier bytes.
    return png.find (type) - 4;
} // start of its length field

uint32_t chunkLength (const Bytes& png, size_t at)
{
    // The uint8_t casts keep bytes above 0x7f from sign-extending before they are shifted.
    return ((uint32_t) (uint8_t) png[at] << 24) | ((uint32_t) (uint8_t) png[at + 1] << 16) |
           ((uint32_t) (uint8_t) png[at + 2] << 8) | (uint32_t) (uint8_t) png[at + 3];
}
} // namespace

TEST (ImageAnswer, ValidPngDecodesToTheRightPixels)
{
    const auto image = decode (encodedTestPicture());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 2);

    const auto expected = testPicture();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const auto got = image.getPixelAt (x, y), want = expected.getPixelAt (x, y);
            EXPECT_EQ (got.getAlpha(), want.getAlpha()) << x << "," << y;
            // Colour is compared only for opaque pixels, because premultiplied storage rounds
            // partly transparent colours and loses fully transparent ones.
            if (want.getAlpha() == 0xff)
            {
                EXPECT_EQ (got.getARGB(), want.getARGB()) << x << "," << y;
            }
        }

    // Stored premultiplied, as JUCE draws it: half transparent red keeps about half its red.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Reads the stored pixel directly, so the check sees the premultiplied values rather than a
    // converted colour.
    const auto* halfRed = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (0, 1));
    EXPECT_EQ (halfRed->getAlpha(), 0x80);
    EXPECT_NEAR (halfRed->getRed(), 0x80, 2); // the picture went through JUCE's premultiplied storage first
    EXPECT_EQ (halfRed->getGreen(), 0);
    const auto* clear = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (1, 1));
    // A fully transparent pixel must have all four stored channels zero.
    EXPECT_EQ (clear->getNativeARGB(), 0u);
}

TEST (ImageAnswer, OtherPngLayoutsAreConverted)
{
    // 8-bit grey with a transparent grey level, and 16-bit RGBA.
    const auto grey = decode (makePng (2, 1, 8, 0, Bytes ("\0\x40\x90", 3), chunk ("tRNS", Bytes ("\0\x90", 2))));
    ASSERT_TRUE (grey.isValid());
    EXPECT_EQ (grey.getPixelAt (0, 0).getARGB(), 0xff404040u);
    EXPECT_EQ (grey.getPixelAt (1, 0).getAlpha(), 0);

    // 16-bit samples: red ffff, green 0000, blue 1234, alpha ffff; keeping each high byte gives
    // ff, 00, 12, ff, so 0xffff0012.
    const auto deep = decode (makePng (1, 1, 16, 6, Bytes ("\0\xff\xff\x00\x00\x12\x34\xff\xff", 9)));
    ASSERT_TRUE (deep.isValid());
    EXPECT_EQ (deep.getPixelAt (0, 0).getARGB(), 0xffff0012u);
}

TEST (ImageAnswer, BrokenOrForeignDataGivesAnInvalidImage)
{
    const auto good = encodedTestPicture();
    ASSERT_TRUE (decode (good).isValid());

    const auto idat = findChunk (good, "IDAT");
    const auto idatLength = chunkLength (good, idat);
    // A chunk is 4 length bytes, 4 type bytes, its data, then 4 CRC bytes, so the CRC starts 8 +
    // length bytes after the chunk start.
    const auto idatCrc = idat + 8 + idatLength;

    auto badIhdrCrc = good;
    // Signature 0–7, IHDR length 8–11, type 12–15 and 13 data bytes 16–28 put the IHDR CRC at
    // 29–32, so this flips its first byte.
    badIhdrCrc[29] ^= 0x01;

    auto badIdatCrc = good;
    badIdatCrc[idatCrc] ^= 0x01;

    auto badIdatData = good; // checksum fixed up, so only the zlib stream is wrong
    for (size_t i = 0; i < idatLength; ++i)
        badIdatData[idat + 8 + i] = (char) (0xa5 ^ i);
    {
        const auto fixed = chunk ("IDAT", badIdatData.substr (idat + 8, idatLength));
        // The rebuilt chunk has the same size and a CRC that matches the corrupted data, so only
        // decompression can reject it.
        badIdatData.replace (idat, fixed.size(), fixed);
    }

    auto badZlibHeader = good;
    badZlibHeader[idat + 8] = 0x00; // not a deflate stream
    {
        const auto fixed = chunk ("IDAT", badZlibHeader.substr (idat + 8, idatLength));
        badZlibHeader.replace (idat, fixed.size(), fixed);
    }

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (testPicture(), jpeg);

    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Besides damaged framing, the list holds headers the decoder must refuse: 100000 by 100000
    // RGBA would need 40 billion bytes, and a 4 by 4 RGB image needs 52 bytes of rows but gets 5.
    const Case cases[] = {
        { "empty", {} },
        { "signature only", signature },
        { "bad IHDR checksum", badIhdrCrc },
        { "bad IDAT checksum", badIdatCrc },
        { "bad zlib data", badIdatData },
        { "bad zlib header", badZlibHeader },
        { "cut inside IDAT", good.substr (0, idat + 8 + idatLength / 2) },
        { "cut before IEND", good.substr (0, idatCrc + 4) },
        { "cut inside IHDR", good.substr (0, 20) },
        { "huge declared size",
          signature + ihdr (100000, 100000, 8, 6) + chunk ("IDAT", deflate (Bytes (64, '\0'))) + chunk ("IEND", {}) },
        { "wider than the limit", whiteRgb ((uint32_t) maxAnswerImageSide + 1, 1) },
        { "zero width",
          signature + ihdr (0, 1, 8, 2) + chunk ("IDAT", deflate (Bytes (1, '\0'))) + chunk ("IEND", {}) },
        { "bad bit depth", makePng (1, 1, 7, 2, Bytes (4, '\0')) },
        { "palette without PLTE", makePng (1, 1, 8, 3, Bytes (2, '\0')) },
        { "too little image data", makePng (4, 4, 8, 2, Bytes (5, '\0')) },
        { "JPEG", toBytes (jpeg.getMemoryBlock()) },
        { "GIF", Bytes ("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) },
        { "JSON", R"({"success":true})" },
        { "garbage after the signature", signature + Bytes (200, '\x5a') },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (decode (c.bytes).isValid()) << c.name;

    // A null pointer with a non-zero size must also give an invalid image.
    EXPECT_FALSE (decodePngAnswer (nullptr, 10).isValid());
}

TEST (ImageAnswer, SizeLimitIsInclusive)
{
    // Exactly maxAnswerImageSide must decode, while the case one pixel wider in the failure list
    // must not.
    const auto atLimit = decode (whiteRgb ((uint32_t) maxAnswerImageSide, 1));
    ASSERT_TRUE (atLimit.isValid());
    EXPECT_EQ (atLimit.getWidth(), maxAnswerImageSide);
    EXPECT_EQ (atLimit.getPixelAt (maxAnswerImageSide - 1, 0).getARGB(), 0xffffffffu);
}

TEST (ImageAnswer, EveryTruncationFailsCleanly)
{
    const auto good = encodedTestPicture();
    // Every prefix from empty to one byte short must fail, including one that lacks only the last
    // byte of IEND's CRC.
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE (decode (good.substr (0, length)).isValid()) << length;
}
