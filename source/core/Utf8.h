#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace vantorel
{

/** True when the bytes are strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
    truncated sequence. A zero byte counts as invalid too: a juce::String would end there. */
bool isStrictUtf8 (const char* bytes, size_t size);

/** The bytes as a String when they are strict UTF-8, otherwise nothing (refused). */
std::optional<juce::String> stringFromStrictUtf8 (const char* bytes, size_t size);

/** The bytes as a String, every invalid sequence (and every zero byte) replaced by U+FFFD. */
juce::String stringFromUtf8Replacing (const char* bytes, size_t size);

/** True when the String's own bytes are strict UTF-8. JUCE keeps whatever bytes a file name had when it
    lists a folder or a chooser returns a file, and its String functions overrun memory on invalid ones:
    check such a String here before anything else looks at it. Reads the bytes only. */
bool holdsStrictUtf8 (const juce::String& text);

/** Length of the valid sequence at `bytes` (1 to 4), or 0 when none starts there. */
int validUtf8SequenceLength (const unsigned char* bytes, size_t available);

} // namespace vantorel
