/*
 * Checks session codes. Each code is six characters drawn from a 32-character alphabet of capitals
 * and the digits 2 to 9, without I, O, 0 and 1. The tests cover the alphabet's shape, how evenly
 * makeSessionCode draws from it, what isValidSessionCode accepts, and that the processor can make
 * a code without storing it.
 */
#include "core/SessionCode.h"
#include "core/VantorelProcessor.h"

#include <gtest/gtest.h>

#include <map>

using namespace vantorel;

TEST (SessionCode, AlphabetIsCapitalsAndDigitsWithoutLookAlikes)
{
    const juce::String alphabet (sessionCodeAlphabet);
    EXPECT_EQ (alphabet.length(), 32);
    for (auto c : alphabet)
    {
        EXPECT_TRUE ((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9')) << (char) c;
        EXPECT_EQ (alphabet.indexOfChar (c), alphabet.lastIndexOfChar (c)) << (char) c;
    }
    for (auto c : { 'I', 'O', '0', '1' })
        EXPECT_FALSE (alphabet.containsChar (c)) << c;
}

TEST (SessionCode, EveryCodeIsSixAlphabetCharacters)
{
    // 2000 codes are enough to catch a length or character fault that shows up only now and then.
    for (int i = 0; i < 2000; ++i)
    {
        const auto code = makeSessionCode();
        ASSERT_EQ (code.length(), 6) << code;
        ASSERT_TRUE (isValidSessionCode (code)) << code;
        ASSERT_FALSE (code.containsAnyOf ("IO01")) << code;
    }
}

TEST (SessionCode, CharactersAreDrawnUniformlyFromTheWholeAlphabet)
{
    // 24000 characters: 750 expected per character, standard deviation about 27. A shifted or shortened
    // index range leaves a character out or doubles one, far outside the band.
    constexpr int codes = 4000;
    std::map<juce::juce_wchar, int> counts;
    std::map<int, std::map<juce::juce_wchar, int>> perPosition;
    for (int i = 0; i < codes; ++i)
    {
        const auto code = makeSessionCode();
        for (int pos = 0; pos < code.length(); ++pos)
        {
            ++counts[code[pos]];
            ++perPosition[pos][code[pos]];
        }
    }

    // With six characters per code, 4000 codes give 24000 draws, so about 750 per character. The
    // band checked below runs from 600 to 900.
    const double expected = codes * sessionCodeLength / 32.0;
    // All 32 characters must appear at least once.
    EXPECT_EQ (counts.size(), 32u);
    for (auto c : juce::String (sessionCodeAlphabet))
    {
        EXPECT_GT (counts[c], expected * 0.8) << (char) c;
        EXPECT_LT (counts[c], expected * 1.2) << (char) c;
    }
    for (const auto& [pos, byChar] : perPosition)
        EXPECT_GE (byChar.size(), 30u) << "position " << pos; // every position uses (nearly) the whole alphabet
}

TEST (SessionCode, ConsecutiveCodesDiffer)
{
    // Two codes collide with odds of 1 in 32^6, so a match here points to a generator that
    // repeats.
    EXPECT_NE (makeSessionCode(), makeSessionCode());
}

TEST (SessionCode, Validation)
{
    struct Case
    {
        const char* code;
        bool valid;
    };
    // Refused cases: lower case, five or seven characters, any of I, O, 0 or 1, a space, a hyphen,
    // and a non-ASCII letter.
    const Case cases[] = {
        { "ABC234", true },   { "ZZZZZZ", true },  { "abc234", false }, { "ABC23", false },
        { "ABC2345", false }, { "ABCI23", false }, { "ABCO23", false }, { "ABC013", false },
        { "", false },        { "ABC 23", false }, { "ABC-23", false }, { "ÄBC234", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidSessionCode (juce::String::fromUTF8 (c.code)), c.valid) << c.code;
    // The zero character is refused, so a string terminator cannot count as part of a code.
    EXPECT_FALSE (isSessionCodeCharacter (0));
}

TEST (SessionCode, ProcessorGeneratesWithoutStoring)
{
    VantorelProcessor p;
    const auto code = p.generateSessionCode();
    EXPECT_TRUE (isValidSessionCode (code)) << code;
    // Generating a code leaves corvaleSessionId empty; storing it is left to the caller.
    EXPECT_TRUE (p.corvaleSessionId.isEmpty());
}
