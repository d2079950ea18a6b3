#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The four running values of the session hash, after the final mix with the length. Each one is the
    polynomial  sum of (byte XOR key) x multiplier^(bytes after it)  modulo 2^64, with the multipliers
    31, 37, 41, 43 and the keys 0x00, 0x5A, 0xA5, 0xFF. */
struct SessionHashValues
{
    juce::uint64 h1 = 0, h2 = 0, h3 = 0, h4 = 0;

    bool operator== (const SessionHashValues& o) const { return h1 == o.h1 && h2 == o.h2 && h3 == o.h3 && h4 == o.h4; }
    bool operator!= (const SessionHashValues& o) const { return ! operator== (o); }
};

/** Which code computes the values. All give the same result; `automatic` takes the fastest one the
    processor supports. The others exist so that tests can hold each one against the byte loop. */
enum class HashKernel
{
    automatic,
    portable, // plain C++, blocks combined with precomputed powers
    avx2      // x86 vector code; falls back to `portable` where AVX2 is missing
};

/** True when the AVX2 kernel can run on this machine. */
bool avx2HashKernelAvailable();

SessionHashValues sessionHashValues (const void* data, size_t size, HashKernel kernel = HashKernel::automatic);

/** 64 lower-case hex digits: h1, h2, h3, h4, each padded to 16 digits. */
juce::String formatSessionHash (const SessionHashValues& values);

/** The session hash of a file's bytes. */
juce::String sessionHash (const void* data, size_t size);

/** The stand-in used when the file cannot be read: its size in lower-case hex followed by its
    modification time in decimal milliseconds, padded with "0" on the left to 64 characters. */
juce::String fallbackSessionHash (juce::int64 fileSize, juce::int64 modificationTimeMs);

} // namespace vantorel
