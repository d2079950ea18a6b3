#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The 32 characters a session code is made of: capitals without I and O, digits 2 to 9. */
constexpr const char* sessionCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int sessionCodeLength = 6;

/** A new code: six characters, each drawn uniformly from the alphabet with a freshly seeded generator. */
juce::String makeSessionCode();

/** True for exactly six characters of the alphabet (upper case only). */
bool isValidSessionCode (const juce::String& code);

/** True when the character belongs to the alphabet. */
bool isSessionCodeCharacter (juce::juce_wchar c);

} // namespace vantorel
