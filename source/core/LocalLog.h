#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** vantorel.log in the folder of the account store: one line per event a user may need to know about and the
    plug-in has no window for (a file it could not read, a store it had to set aside). Kept to about
    `maxLocalLogBytes`: a longer log becomes vantorel.log.old and a new one starts. Any thread. */
juce::File localLogFile();
void writeLocalLog (const juce::String& line);

constexpr juce::int64 maxLocalLogBytes = 256 * 1024;

/** The time as a compact UTC stamp for file names, e.g. 20261213T143639Z. */
juce::String utcStamp (juce::int64 millisecondsSinceEpoch);

} // namespace vantorel
