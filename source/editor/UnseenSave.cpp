/*
 * Reports whether the attached file has been saved since the last modification time the editor
 * recorded, and whether that makes a Zint on closing due.
 */
#include "editor/UnseenSave.h"

#include "core/FileTimes.h"

namespace vantorel
{

juce::int64 unseenSaveTimeMs (const juce::String& path, juce::int64 knownMs)
{
    const auto file = fileAtPath (path);
    if (! file.existsAsFile())
        return 0;

    const auto modified = modificationTimeMs (file);
    // Returns the new time when the file is newer than knownMs, such as 2000 against 1000, and
    // zero otherwise or when the file is missing.
    return modified > knownMs ? modified : 0;
}

bool closingZintDue (bool autoNotarizeEnabled, bool isFileAttached, bool isNotarizing, const juce::String& path,
                     juce::int64 lastKnownModificationTimeMs)
{
    // The file is read last, only after the four cheap conditions all hold.
    return autoNotarizeEnabled && isFileAttached && ! isNotarizing && path.isNotEmpty() &&
           unseenSaveTimeMs (path, lastKnownModificationTimeMs) > 0;
}

} // namespace vantorel
