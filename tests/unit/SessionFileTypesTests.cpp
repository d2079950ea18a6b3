#include "editor/SessionFileTypes.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

using namespace vantorel;

namespace
{
// The session files of each DAW, written here by hand: the chooser must offer exactly these.
const char* const everyDawSessionFile[] = {
    ".als", ".ardour", ".rpp", ".bwproject", ".song", ".cpr", ".npr",  ".flp",
    ".ptx", ".aup3",   ".mmp", ".mmpz",      ".qtr",  ".qtz", ".xrns", ".reason",
};

/** Matches as JUCE's own file browser does (WildcardFileFilter: JUCE's wildcard, case ignored). */
bool juceBrowserShows (const juce::String& patterns, const juce::String& name)
{
    for (const auto& p : juce::StringArray::fromTokens (patterns, ";", ""))
        if (name.matchesWildcard (p, true))
            return true;
    return false;
}

/** Matches as a shell glob, by case, the way zenity's and kdialog's filters read the list. */
bool shellGlobShows (const juce::String& patterns, const juce::String& name)
{
    for (const auto& p : juce::StringArray::fromTokens (patterns, ";", ""))
        if (fnmatch (p.toRawUTF8(), name.toRawUTF8(), 0) == 0)
            return true;
    return false;
}

juce::String mixedCase (const juce::String& s)
{
    juce::String out;
    for (int i = 0; i < s.length(); ++i)
        out << juce::String::charToString (i % 2 == 0 ? juce::CharacterFunctions::toUpperCase (s[i]) : s[i]);
    return out;
}
} // namespace

TEST (SessionFileTypes, LiveFirstThenEveryOtherDaw)
{
    juce::StringArray expected;
    for (auto* e : everyDawSessionFile)
        expected.add (e);
    EXPECT_EQ (sessionFileExtensions(), expected);
    EXPECT_TRUE (sessionFilePatterns (false).startsWith ("*.als;"));
    EXPECT_EQ (sessionFilePatterns (false), "*" + expected.joinIntoString (";*"));
}

TEST (SessionFileTypes, EveryExtensionInAnyCaseAndNothingElse)
{
    const auto plain = sessionFilePatterns (false);
    const auto globs = sessionFilePatterns (true);
    for (auto* e : everyDawSessionFile)
    {
        const juce::String extension (e);
        for (const auto& name : { "Song" + extension, "Song" + extension.toUpperCase(),
                                  "My Song" + mixedCase (extension), "a.b" + extension })
        {
            SCOPED_TRACE (name);
            EXPECT_TRUE (juceBrowserShows (plain, name));
            EXPECT_TRUE (shellGlobShows (globs, name));
        }
        for (const auto& name : { "Song" + extension + ".bak", "Song" + extension.replace (".", "_"),
                                  "Song" + extension.substring (1), "Song" + extension + "x" })
        {
            SCOPED_TRACE (name);
            EXPECT_FALSE (juceBrowserShows (plain, name));
            EXPECT_FALSE (shellGlobShows (globs, name));
        }
    }
    for (const auto& name : { "Song.wav", "Song.mid", "Song.als.zip", "Song", "als" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (juceBrowserShows (plain, name));
        EXPECT_FALSE (shellGlobShows (globs, name));
    }
}

TEST (SessionFileTypes, LetterClassesForTheCaseMatchingDialogsOnly)
{
    EXPECT_TRUE (sessionFilePatterns (true).startsWith ("*.[aA][lL][sS];*.[aA][rR][dD][oO][uU][rR];"));
    EXPECT_TRUE (sessionFilePatterns (true).contains (";*.[aA][uU][pP]3;"));
    // Without classes the list stays plain for JUCE's browser and the Windows dialog, which ignore case.
    EXPECT_FALSE (sessionFilePatterns (false).containsAnyOf ("[]"));
    EXPECT_FALSE (shellGlobShows (sessionFilePatterns (false), "Song.RPP"));
}
