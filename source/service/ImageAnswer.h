#pragma once

#include "service/ServiceRequest.h"

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** Largest width and height accepted for an image that arrives over the network. */
constexpr int maxAnswerImageSide = 4096;

/** Decodes an image answer (PNG, JPEG or GIF, told apart by their first bytes) into a software ARGB image
    (premultiplied, as juce::Image keeps it). Anything that is not a well-formed file of one of these
    formats within the size limit (other formats, bad checksums, truncated or broken data) gives an invalid
    image. Network bytes never reach JUCE's own image decoders, which do not survive every broken file.
    Safe to call on any thread. */
juce::Image decodeImageAnswer (const void* data, size_t size);
juce::Image decodeImageAnswer (const juce::MemoryBlock& data);

/** The decoder of each format on its own. PNG through libspng with every checksum enforced; JPEG
    through libjpeg-turbo with its warnings (a file cut short, corrupt data) taken as errors and at most
    maxJpegScans scans; GIF by our own bounded reader of the first frame, drawn on its logical screen. */
juce::Image decodePngAnswer (const void* data, size_t size);
juce::Image decodeJpegAnswer (const void* data, size_t size);
juce::Image decodeGifAnswer (const void* data, size_t size);

/** A progressive JPEG may carry any number of scans, each a pass over the whole picture: this many is far
    more than any encoder writes and keeps the time a hostile file can take in bounds. */
constexpr int maxJpegScans = 64;

/** Sends the request (blocking; call it on a worker thread) and decodes the answer: an invalid image when
    there is no stream, the answer is over the size cap, or it does not decode. */
juce::Image fetchImage (ServiceRequest request);

} // namespace vantorel
