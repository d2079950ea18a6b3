#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The file at a stored path; a path that is empty, not absolute or not strict UTF-8 names no file. */
juce::File fileAtPath (const juce::String& path);

/** Modification time in milliseconds since 1970 (seconds x 1000 + nanoseconds / 1e6, rounded down); 0 when
    unreadable. Read from the system directly (stat, or the file's FILETIME on Windows): JUCE's own reading
    on Linux drops the sub-second part, so two saves within one second would look the same. */
juce::int64 modificationTimeMs (const juce::File& file);

/** Sets a file's modification time to the millisecond; false on failure. */
bool setModificationTimeMs (const juce::File& file, juce::int64 millisecondsSince1970);

} // namespace vantorel
