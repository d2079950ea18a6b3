/*
 * Checks the text forms of the session hash. sessionHash is compared with the shared known
 * vectors. formatSessionHash must give four 16-digit lower-case hex values, the same as printf's
 * %016llx. fallbackSessionHash must give the size in hex, then the time in decimal, padded with
 * leading zeros to 64 characters.
 */
#include "notarization/SessionHash.h"
#include "support/SessionHashVectors.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace vantorel;

namespace
{
std::string printfHex (const SessionHashValues& v)
{
    char text[65];
    std::snprintf (text, sizeof (text), "%016llx%016llx%016llx%016llx", (unsigned long long) v.h1,
                   (unsigned long long) v.h2, (unsigned long long) v.h3, (unsigned long long) v.h4);
    return text;
}

juce::String hashOf (const std::string& bytes)
{
    return sessionHash (bytes.data(), bytes.size());
}

} // namespace

TEST (SessionHash, KnownVectors)
{
    for (const auto& v : session_hash_vectors::vectors (true))
        EXPECT_EQ (hashOf (v.bytes), v.hash) << v.name;
    // Null input with zero length gives 64 zeros, the hash of empty input.
    EXPECT_EQ (sessionHash (nullptr, 0), juce::String::repeatedString ("0", 64));
}

TEST (SessionHash, FormatIsFourZeroPaddedLowerCaseHexValues)
{
    const SessionHashValues v{ 0x1ull, 0xABCDEF0123456789ull, 0xffffffffffffffffull, 0x0ull };
    EXPECT_EQ (formatSessionHash (v), "0000000000000001abcdef0123456789ffffffffffffffff0000000000000000");
    EXPECT_EQ (formatSessionHash (v).toStdString(), printfHex (v));
}

TEST (SessionHash, FallbackIsHexSizeThenDecimalTimePaddedTo64)
{
    // Here 255 becomes "ff" and the time has 13 digits, so the result is 15 characters plus 49
    // leading zeros.
    EXPECT_EQ (fallbackSessionHash (255, 1700000000123), juce::String::repeatedString ("0", 49) + "ff1700000000123");
    EXPECT_EQ (fallbackSessionHash (0, 0), juce::String::repeatedString ("0", 64));
    EXPECT_EQ (fallbackSessionHash (0x1234abcd, 5).length(), 64);
    EXPECT_TRUE (fallbackSessionHash (0x1234abcd, 5).endsWith ("1234abcd5"));

    // The widest values: 16 hex digits, then 19 decimal ones.
    const auto widest = std::numeric_limits<juce::int64>::max();
    // 16 hex digits plus 19 decimal digits make 35 characters, leaving 29 zeros of padding.
    EXPECT_EQ (fallbackSessionHash (widest, widest),
               juce::String::repeatedString ("0", 29) + "7fffffffffffffff" + "9223372036854775807");
}
