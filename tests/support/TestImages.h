#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel::test
{

/** PNG bytes of a white square picture of the given size with a black square near its top-left corner: a
    picture the fake service can serve where a QR code is expected. */
juce::MemoryBlock squarePng (int size = 120);

/** The same picture as squarePng, as a plain RGB image. */
juce::Image squarePicture (int size = 120);

/** A GIF of the picture written by giflib, an encoder of its own: colours kept exactly (at most 256
    different ones), fully transparent pixels through a transparent index, rows interlaced when asked. The
    logical screen is the picture; with `frameInset` the one frame covers only the part inside that inset. */
juce::MemoryBlock gifOf (const juce::Image& picture, bool interlaced = false, int frameInset = 0);

/** A JPEG of the picture written by libjpeg, progressive when asked. */
juce::MemoryBlock jpegOf (const juce::Image& picture, bool progressive = false, int quality = 95);

/** A CMYK (or YCCK) JPEG of the picture, its samples inverted under Adobe's marker as Photoshop and
    ImageMagick write them. */
juce::MemoryBlock cmykJpegOf (const juce::Image& picture, bool ycck = false);

/** A grey progressive JPEG of the given size in exactly `scans` scans (2 to 65). */
juce::MemoryBlock jpegWithScans (int size, int scans);

} // namespace vantorel::test
