#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The modification time (ms) of the file at a stored path when that path names an existing file, not a
    folder, saved after `knownMs`; otherwise 0. */
juce::int64 unseenSaveTimeMs (const juce::String& path, juce::int64 knownMs);

/** Whether a closing editor should start one last background Zint for a save it has not seen. */
bool closingZintDue (bool autoNotarizeEnabled, bool isFileAttached, bool isNotarizing, const juce::String& path,
                     juce::int64 lastKnownModificationTimeMs);

} // namespace vantorel
