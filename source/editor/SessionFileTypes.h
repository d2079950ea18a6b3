#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The extensions of the session files that can be attached, with their dot, in lower case: Live's ".als"
    first, then the session files of the other DAWs that run on Linux or Windows. */
const juce::StringArray& sessionFileExtensions();

/** The file chooser's wildcard list, "*.als;*.ardour;...". JUCE's own browser and the Windows dialog match it
    without regard to case; the Linux dialogs (zenity, kdialog) match shell globs by case, so for them
    `letterClasses` writes every letter as a class of both cases, "*.[aA][lL][sS]". */
juce::String sessionFilePatterns (bool letterClasses);

/** The list for the chooser this platform opens with `useOSNativeDialogBox` set. */
juce::String sessionFilePatternsForThisPlatform();

} // namespace vantorel
