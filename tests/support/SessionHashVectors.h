#pragma once

// Known session hashes, shared by the plug-in's hash, its vector kernels and corvale-dev's hash. The
// expected values were worked out apart from all three (with Python's integers, and the constant runs in
// closed form), so none of them checks itself. Header only and plain C++: the kernel tests are also built
// for AArch64 on their own, and corvale-dev builds without JUCE.
#include <cstddef>
#include <string>
#include <vector>

namespace session_hash_vectors
{

struct Vector
{
    const char* name;
    std::string bytes;
    const char* hash;
};

/** `count` bytes of (i * 131 + 7) mod 256: every byte value, no run. */
inline std::string pattern (std::size_t count)
{
    std::string bytes (count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = (char) ((i * 131 + 7) & 0xff);
    return bytes;
}

/** Lengths past 2^24 reach the last value's length mix. */
constexpr std::size_t longRun = ((std::size_t) 1 << 24) + 259;

/** The vectors; the long runs (16 MB each) only when asked for. */
inline std::vector<Vector> vectors (bool withLongRuns = false)
{
    std::vector<Vector> v{
        { "empty", "", "0000000000000000000000000000000000000000000000000000000000000000" },
        { "a", "a", "0000000000000060000000000000003b00000000000000c4000000000000009e" },
        { "abc", "abc", "000000000001786100000000000143d400000000000527a90000000000049029" },
        { "sentence", "The quick brown fox jumps over the lazy dog",
          "fdceb8dedbacdd78b3f7cce13ec112cffc6230da2b6153e21b2f4eaaf4fdd8fc" },
        { "pattern 255", pattern (255), "d5c985aaeff0c17b6b73cef1783af37ac3bda63f29e52c471467b0d2ea061c8f" },
        { "pattern 256", pattern (256), "e3672fb30e276e8087bce8e660853181595fa01db5b417806d6ab36d4f06cc80" },
        { "pattern 257", pattern (257), "897ec6aeb6c681869e4da94bf34027dc5050a4c219d7c42260ec235c46245a78" },
        { "pattern 65553", pattern (65553), "4b1774c1bbff280e5f0aef105a259c45867891f7395c17ebe1db8d0d58135400" },
        // Every running value wraps many times; the length reaches the second and third parts.
        { "70000 x ff", std::string (70000, '\xff'),
          "81d124fca763187010c19fca8adc9ec17dc9b0549c09e5e10000000000000000" },
    };
    if (withLongRuns)
    {
        v.push_back ({ "2^24+259 x 00", std::string (longRun, '\x00'),
                       "0000000001000103b003a8fd73c65ca72c9a5249ccf08e877269a1565f5ef39a" });
        v.push_back ({ "2^24+259 x ff", std::string (longRun, '\xff'),
                       "cb5a58dd38cfec1c9806b5d0a99929da756b72b3e4261ebe0000000000000001" });
        v.push_back ({ "2^24+259 x 5a", std::string (longRun, '\x5a'),
                       "0b894c8a51a3bc190000000000010001a205c4fdb116ae45efadc2bf6ae31618" });
        v.push_back ({ "2^24+259 x a5", std::string (longRun, '\xa5'),
                       "bfd10c52e82c3106480a5ece1d5e8680000000000000010082bbde96f47bdd83" });
    }
    return v;
}

} // namespace session_hash_vectors
