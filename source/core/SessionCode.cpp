/*
 * Makes random session codes from the fixed alphabet and checks whether a string is one.
 */
#include "core/SessionCode.h"

#include "core/VantorelProcessor.h"

namespace vantorel
{

juce::String makeSessionCode()
{
    juce::Random random; // seeded from the clock and other system values
    juce::String code;
    for (int i = 0; i < sessionCodeLength; ++i)
        code << juce::String::charToString ((juce::juce_wchar) (juce::uint8) sessionCodeAlphabet[random.nextInt (32)]);
    return code;
}

bool isSessionCodeCharacter (juce::juce_wchar c)
{
    return c != 0 && juce::String (sessionCodeAlphabet).containsChar (c);
}

bool isValidSessionCode (const juce::String& code)
{
    // The length is checked first, so "ABC" or a seventh character fails before any lookup.
    if (code.length() != sessionCodeLength)
        return false;
    for (auto c : code)
        if (! isSessionCodeCharacter (c))
            return false;
    return true;
}

} // namespace vantorel

juce::String VantorelProcessor::generateSessionCode()
{
    return vantorel::makeSessionCode();
}
