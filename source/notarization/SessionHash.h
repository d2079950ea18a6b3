#pragma once

#include "notarization/SessionHashKernels.h"

#include <juce_core/juce_core.h>

namespace vantorel
{

/** 64 lower-case hex digits: h1, h2, h3, h4, each padded to 16 digits. */
juce::String formatSessionHash (const SessionHashValues& values);

/** The session hash of a file's bytes. */
juce::String sessionHash (const void* data, size_t size);

/** The stand-in used when the file cannot be read: its size in lower-case hex followed by its
    modification time in decimal milliseconds, padded with "0" on the left to 64 characters. */
juce::String fallbackSessionHash (juce::int64 fileSize, juce::int64 modificationTimeMs);

} // namespace vantorel
