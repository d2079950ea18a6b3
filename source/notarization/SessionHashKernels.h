#pragma once

// The session hash's arithmetic without JUCE, so that it also builds for other processors on its own.

#include <cstddef>
#include <cstdint>

namespace vantorel
{

/** The four running values of the session hash, after the final mix with the length. Each one is the
    polynomial  sum of (byte XOR key) x multiplier^(bytes after it)  modulo 2^64, with the multipliers
    31, 37, 41, 43 and the keys 0x00, 0x5A, 0xA5, 0xFF. */
struct SessionHashValues
{
    std::uint64_t h1 = 0, h2 = 0, h3 = 0, h4 = 0;

    bool operator== (const SessionHashValues& o) const { return h1 == o.h1 && h2 == o.h2 && h3 == o.h3 && h4 == o.h4; }
    bool operator!= (const SessionHashValues& o) const { return ! operator== (o); }
};

/** Which code computes the values. All give the same result; `automatic` takes the fastest one the
    processor supports. The others exist so that tests and benchmarks can hold each one against the byte
    loop; one the processor lacks falls back to the fastest it has. */
enum class HashKernel
{
    automatic,
    portable, // plain C++, blocks combined with precomputed powers
    sse2,     // x86-64 vector code every such processor has
    avx2,     // x86 vector code, chosen at run time
    neon      // AArch64 vector code
};

/** True when the kernel runs as itself on this machine (`automatic` and `portable` always do). */
bool hashKernelAvailable (HashKernel kernel);

/** The kernel that `automatic` and an unavailable kernel stand for here. */
HashKernel fastestHashKernel();

const char* hashKernelName (HashKernel kernel);

SessionHashValues sessionHashValues (const void* data, size_t size, HashKernel kernel = HashKernel::automatic);

} // namespace vantorel
