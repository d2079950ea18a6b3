#pragma once

#include "service/ServiceRequest.h"

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** Largest width and height accepted for an image that arrives over the network. */
constexpr int maxAnswerImageSide = 4096;

/** Decodes a PNG answer into a software ARGB image (premultiplied, as juce::Image keeps it). Anything that
    is not a well-formed PNG within the size limit (other formats, bad checksums, truncated or broken data)
    gives an invalid image. Network bytes never reach JUCE's own image decoders, which do not survive
    every broken file. Safe to call on any thread. */
juce::Image decodePngAnswer (const void* data, size_t size);
juce::Image decodePngAnswer (const juce::MemoryBlock& data);

/** Sends the request (blocking; call it on a worker thread) and decodes the answer: an invalid image when
    there is no stream, the answer is over the size cap, or it does not decode. */
juce::Image fetchImage (ServiceRequest request);

} // namespace vantorel
