#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace vantorel
{

/** The one reading of JSON text that comes from outside (service answers, the account store, settings).
    Strict JSON with JUCE's extra escape "\a" (its writer emits it): the text must be strict UTF-8, at most
    `maxBytes` long and nested at most `maxJsonDepth` deep, an object or an array at the top with nothing
    but whitespace after it. Numbers are refused only for their syntax: an integer no int64 holds reads as a
    double, and a number no double holds (beyond its range, or too close to zero) reads as null, so a
    member nobody uses never spoils the rest. Surrogate pair escapes become one character, a lone surrogate
    becomes U+FFFD. Anything else is refused as a whole: a void var. The result has the shapes JSON::parse gives (int,
   int64, double, bool, String, Array, DynamicObject; null as void). */
juce::var readJson (const char* bytes, size_t size, size_t maxBytes);
juce::var readJson (const juce::String& text, size_t maxBytes);

/** Files kept on this machine that people edit by hand (accounts.json, wallets.json, settings.json), read
    the way JUCE's own reader read them: trailing commas, single-quoted strings, any escaped character as
    itself, raw control characters in strings, leading zeros and integers of any length, and whatever
    follows the value. Text after a UTF-16 byte order mark is UTF-16, otherwise UTF-8 with an optional
    byte order mark, where every byte that is not UTF-8 is read as a Latin-1 letter; a zero byte ends
    the text. Still bounded by `maxBytes` and maxJsonDepth. */
struct LocalJson
{
    juce::var value;      ///< void when refused
    juce::String problem; ///< why, when refused: words for a log line
};
LocalJson readLocalJson (const char* bytes, size_t size, size_t maxBytes);

/** The text of a local file as strict UTF-8 without zero bytes, decoded as readLocalJson does. */
std::string decodeLocalText (const char* bytes, size_t size);

/** Reads a whole file of at most `maxBytes` through readJson; void when it is missing, too long or refused. */
juce::var readJsonFile (const juce::File& file, size_t maxBytes);

/** A file's bytes, or the words for a log line when they could not be had (too large, or not opened). */
struct FileBytes
{
    juce::MemoryBlock bytes;
    juce::String problem;
};
FileBytes readFileBytes (const juce::File& file, size_t maxBytes);

constexpr int maxJsonDepth = 64;

/** JSON::toString's text, except that characters outside the Basic Multilingual Plane are written as UTF-8
    rather than as the surrogate pair escapes JUCE's own reader cannot join again. */
juce::String writeJson (const juce::var& value, bool allOnOneLine = false);

} // namespace vantorel
