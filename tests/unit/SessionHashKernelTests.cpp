// The session hash's kernels against the known vectors and the byte-at-a-time definition. Needs nothing
// but the kernels, so the same file also runs as its own program for other processors.
#include "../support/SessionHashVectors.h"
#include "notarization/SessionHashKernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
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

const HashKernel allKernels[] = { HashKernel::automatic, HashKernel::portable, HashKernel::sse2, HashKernel::avx2,
                                  HashKernel::neon };
} // namespace

// Each processor family gets its own vector kernel, chosen without being asked.
TEST (SessionHashKernels, AutomaticChoiceIsThisProcessorsVectorKernel)
{
#if defined(__x86_64__) || defined(_M_X64)
    EXPECT_TRUE (hashKernelAvailable (HashKernel::sse2));
    EXPECT_TRUE (fastestHashKernel() == HashKernel::sse2 || fastestHashKernel() == HashKernel::avx2);
    EXPECT_FALSE (hashKernelAvailable (HashKernel::neon));
#elif defined(__aarch64__)
    EXPECT_TRUE (hashKernelAvailable (HashKernel::neon));
    EXPECT_EQ (fastestHashKernel(), HashKernel::neon);
    EXPECT_FALSE (hashKernelAvailable (HashKernel::sse2));
    EXPECT_FALSE (hashKernelAvailable (HashKernel::avx2));
#endif
    EXPECT_TRUE (hashKernelAvailable (fastestHashKernel()));
}

// Every kernel against the byte loop: random contents, random and awkward lengths (around the block
// size of 256 and the 32-byte vector step, odd, large), and start addresses off any alignment.
TEST (SessionHashKernels, EqualsTheByteLoopForEveryLengthAndKernel)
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
                << "length " << n << ", kernel " << hashKernelName (kernel);
    }
}

// Every kernel gives the known hashes, among them bytes that stress the narrow intermediate sums: all 0xFF
// (the largest four-byte words) and all 0x00, long enough that the length reaches into the last value's
// mix (2^24 bytes and more).
TEST (SessionHashKernels, EveryKernelGivesTheKnownVectors)
{
    for (const auto& v : session_hash_vectors::vectors (true))
    {
        const auto* p = reinterpret_cast<const std::uint8_t*> (v.bytes.data());
        for (const auto kernel : allKernels)
            EXPECT_EQ (printfHex (sessionHashValues (p, v.bytes.size(), kernel)), v.hash)
                << v.name << ", kernel " << hashKernelName (kernel);
    }
}
