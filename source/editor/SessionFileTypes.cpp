/*
 * Holds the session-file extensions that can be attached and turns them into the file chooser's
 * wildcard string. The pattern is case-insensitive in the form used by the Linux native dialogs.
 */
#include "editor/SessionFileTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantorel
{

const juce::StringArray& sessionFileExtensions()
{
    // A function-local static, built on the first call and shared by all later calls.
    static const juce::StringArray extensions{
        ".als",       // Ableton Live
        ".ardour",    // Ardour
        ".rpp",       // REAPER
        ".bwproject", // Bitwig Studio
        ".song",      // Studio One
        ".cpr",       // Cubase
        ".npr",       // Nuendo
        ".flp",       // FL Studio
        ".ptx",       // Pro Tools
        ".aup3",      // Audacity
        ".mmp",       // LMMS
        ".mmpz",      // LMMS, compressed
        ".qtr",       // Qtractor
        ".qtz",       // Qtractor, with its media
        ".xrns",      // Renoise
        ".reason",    // Reason
    };
    return extensions;
}

juce::String sessionFilePatterns (bool letterClasses)
{
    juce::StringArray patterns;
    for (const auto& extension : sessionFileExtensions())
    {
        juce::String pattern ("*");
        // With letterClasses set, ".als" becomes "*.[aA][lL][sS]". The dot and digits such as the
        // 3 in ".aup3" have no case and are copied as they are.
        for (auto c : extension)
        {
            const auto lower = juce::CharacterFunctions::toLowerCase (c);
            const auto upper = juce::CharacterFunctions::toUpperCase (c);
            if (letterClasses && lower != upper)
                pattern << '[' << juce::String::charToString (lower) << juce::String::charToString (upper) << ']';
            else
                pattern << juce::String::charToString (c);
        }
        patterns.add (pattern);
    }
    // The patterns are joined with semicolons, the separator the chooser's wildcard list uses.
    return patterns.joinIntoString (";");
}

juce::String sessionFilePatternsForThisPlatform()
{
#if JUCE_LINUX || JUCE_BSD
    // Letter classes are used only when a native dialog is present; otherwise JUCE's own browser
    // opens and matches without regard to case.
    return sessionFilePatterns (juce::FileChooser::isPlatformDialogAvailable());
#else
    return sessionFilePatterns (false);
#endif
}

} // namespace vantorel
