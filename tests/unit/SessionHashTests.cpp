#include "notarization/SessionHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

using namespace vantorel;

namespace
{
// The definition itself, one byte at a time.
SessionHashValues byteLoop (const std::uint8_t* p, size_t n)
{
    std::uint64_t h1 = 0, h2 = 0, h3 = 0, h4 = 0;
    for (size_t i = 0; i < n; ++i)
    {
        h1 = h1 * 31 + p[i];
        h2 = h2 * 37 + (std::uint8_t) (p[i] ^ 0x5A);
        h3 = h3 * 41 + (std::uint8_t) (p[i] ^ 0xA5);
        h4 = h4 * 43 + (std::uint8_t) (p[i] ^ 0xFF);
    }
    const std::uint64_t len = n;
    return { h1 ^ len, h2 ^ (len >> 8), h3 ^ (len >> 16), h4 ^ (len >> 24) };
}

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

const HashKernel allKernels[] = { HashKernel::automatic, HashKernel::portable, HashKernel::avx2 };

const char* kernelName (HashKernel k)
{
    switch (k)
    {
        case HashKernel::automatic:
            return "automatic";
        case HashKernel::portable:
            return "portable";
        case HashKernel::avx2:
            return "avx2";
    }
    return "?";
}
} // namespace

TEST (SessionHash, KnownVectors)
{
    EXPECT_EQ (hashOf ("abc"), "000000000001786100000000000143d400000000000527a90000000000049029");
    EXPECT_EQ (hashOf ("a"), "0000000000000060000000000000003b00000000000000c4000000000000009e");
    EXPECT_EQ (hashOf (""), juce::String::repeatedString ("0", 64));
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
    EXPECT_EQ (fallbackSessionHash (255, 1700000000123), juce::String::repeatedString ("0", 49) + "ff1700000000123");
    EXPECT_EQ (fallbackSessionHash (0, 0), juce::String::repeatedString ("0", 64));
    EXPECT_EQ (fallbackSessionHash (0x1234abcd, 5).length(), 64);
    EXPECT_TRUE (fallbackSessionHash (0x1234abcd, 5).endsWith ("1234abcd5"));

    // The widest values: 16 hex digits, then 19 decimal ones.
    const auto widest = std::numeric_limits<juce::int64>::max();
    EXPECT_EQ (fallbackSessionHash (widest, widest),
               juce::String::repeatedString ("0", 29) + "7fffffffffffffff" + "9223372036854775807");
}

// Every kernel against the byte loop: random contents, random and awkward lengths (around the block
// size of 256 and the 32-byte vector step, odd, large), and start addresses off any alignment.
TEST (SessionHash, EqualsTheByteLoopForEveryLengthAndKernel)
{
    std::mt19937_64 random (20240611);
    std::vector<std::uint8_t> buffer ((size_t) 4 * 1024 * 1024 + 64);
    for (auto& b : buffer)
        b = (std::uint8_t) random();

    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; ++n)
        lengths.push_back (n);
    for (size_t base : { 256u, 512u, 768u, 4096u, 65536u })
        for (int delta = -33; delta <= 33; delta += 3)
            lengths.push_back ((size_t) ((int) base + delta));
    std::uniform_int_distribution<size_t> anyLength (0, buffer.size() - 64);
    for (int i = 0; i < 12; ++i)
        lengths.push_back (anyLength (random) | 1);
    lengths.push_back (buffer.size() - 64);

    std::uniform_int_distribution<size_t> anyOffset (0, 63);
    for (const auto n : lengths)
    {
        const auto* p = buffer.data() + anyOffset (random);
        const auto expected = byteLoop (p, n);
        for (const auto kernel : allKernels)
            ASSERT_EQ (printfHex (sessionHashValues (p, n, kernel)), printfHex (expected))
                << "length " << n << ", kernel " << kernelName (kernel);
    }
}

// Bytes that stress the narrow intermediate sums: all 0xFF after the key (the largest four-byte words)
// and all 0x00, long enough that the length reaches into the last value's mix (2^24 bytes and more).
TEST (SessionHash, ExtremeBytesAndLengthsPastTwoToTheTwentyFour)
{
    const size_t n = ((size_t) 1 << 24) + 259;
    for (const std::uint8_t fill : { 0x00, 0xFF, 0x5A, 0xA5 })
    {
        const std::vector<std::uint8_t> buffer (n, fill);
        const auto expected = byteLoop (buffer.data(), n);
        for (const auto kernel : allKernels)
            ASSERT_EQ (printfHex (sessionHashValues (buffer.data(), n, kernel)), printfHex (expected))
                << "fill " << (int) fill << ", kernel " << kernelName (kernel);
    }
}
