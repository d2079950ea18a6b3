#include "notarization/SessionHash.h"

#include <array>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VANTOREL_HASH_HAS_AVX2 1
#include <immintrin.h>
#else
#define VANTOREL_HASH_HAS_AVX2 0
#endif

// Each running value is a polynomial in the bytes: h = sum c_i * M^(n-1-i) (mod 2^64), with c_i the byte
// XOR the key. Instead of one multiply chain per byte, the bytes go in blocks of 256:
//   h <- h * M^256 + sum over the block's 64 four-byte words w_t * M^(4 * (63 - t))
// where w_t = c0*M^3 + c1*M^2 + c2*M + c3 is below 2^25, so it is exact in 32 bits. Each 64-bit power is
// split into halves, lo + hi * 2^32, so that w * power = w * lo + ((w * hi) mod 2^32) * 2^32 (mod 2^64):
// a 32x32->64 multiply and a 32-bit multiply, both of which vectorise. Everything stays exact modulo 2^64.

namespace vantorel
{
namespace
{
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int numValues = 4;
constexpr u64 multipliers[numValues] = { 31, 37, 41, 43 };
constexpr u8 keys[numValues] = { 0x00, 0x5A, 0xA5, 0xFF };

constexpr size_t blockBytes = 256;
constexpr size_t wordsPerBlock = blockBytes / 4;

struct alignas (32) PowerTables
{
    // Halves of M^(4 * (63 - t)) for the word t of a block.
    u32 lo[numValues][wordsPerBlock];
    u32 hi[numValues][wordsPerBlock];
    u64 blockMultiplier[numValues]; // M^256
};

u64 power (u64 base, size_t exponent)
{
    u64 result = 1;
    for (size_t i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

const PowerTables& powerTables()
{
    static const PowerTables tables = []
    {
        PowerTables t{};
        for (int m = 0; m < numValues; ++m)
        {
            for (size_t w = 0; w < wordsPerBlock; ++w)
            {
                const auto p = power (multipliers[m], 4 * (wordsPerBlock - 1 - w));
                t.lo[m][w] = (u32) p;
                t.hi[m][w] = (u32) (p >> 32);
            }
            t.blockMultiplier[m] = power (multipliers[m], blockBytes);
        }
        return t;
    }();
    return tables;
}

/** Feeds bytes one at a time: for the tail after the last whole block. */
void addBytesOneByOne (u64 (&h)[numValues], const u8* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const auto b = p[i];
        h[0] = h[0] * 31 + (u8) (b ^ 0x00);
        h[1] = h[1] * 37 + (u8) (b ^ 0x5A);
        h[2] = h[2] * 41 + (u8) (b ^ 0xA5);
        h[3] = h[3] * 43 + (u8) (b ^ 0xFF);
    }
}

size_t addBlocksPortable (u64 (&h)[numValues], const u8* p, size_t n)
{
    const auto& t = powerTables();
    const auto blocks = n / blockBytes;

    for (size_t b = 0; b < blocks; ++b)
    {
        const auto* q = p + b * blockBytes;
        for (int m = 0; m < numValues; ++m)
        {
            const auto k = keys[m];
            const auto m1 = (u32) multipliers[m];
            const auto m2 = m1 * m1;
            const auto m3 = m2 * m1;
            u64 low = 0;
            u32 high = 0;
            for (size_t w = 0; w < wordsPerBlock; ++w)
            {
                const auto* c = q + 4 * w;
                const u32 word = (u32) (u8) (c[0] ^ k) * m3 + (u32) (u8) (c[1] ^ k) * m2 + (u32) (u8) (c[2] ^ k) * m1 +
                                 (u32) (u8) (c[3] ^ k);
                low += (u64) word * t.lo[m][w];
                high += word * t.hi[m][w];
            }
            h[m] = h[m] * t.blockMultiplier[m] + low + ((u64) high << 32);
        }
    }
    return blocks * blockBytes;
}

#if VANTOREL_HASH_HAS_AVX2
__attribute__ ((target ("avx2"))) size_t addBlocksAvx2 (u64 (&h)[numValues], const u8* p, size_t n)
{
    const auto& t = powerTables();
    const auto blocks = n / blockBytes;

    __m256i key[numValues], pairWeights[numValues], quadWeights[numValues];
    for (int m = 0; m < numValues; ++m)
    {
        const auto mul = (int) multipliers[m];
        key[m] = _mm256_set1_epi8 ((char) keys[m]);
        // Pairs of bytes to c0*M + c1 (16 bits), then pairs of those to a four-byte word (32 bits).
        pairWeights[m] = _mm256_set1_epi16 ((short) (mul | (1 << 8)));
        quadWeights[m] = _mm256_set1_epi32 ((mul * mul) | (1 << 16));
    }

    // Block by block, so that the four passes over a block read it from the L1 cache.
    for (size_t b = 0; b < blocks; ++b)
    {
        const auto* q = p + b * blockBytes;

        for (int m = 0; m < numValues; ++m)
        {
            auto low = _mm256_setzero_si256();
            auto high = _mm256_setzero_si256();

            for (size_t s = 0; s < blockBytes; s += 32)
            {
                const auto bytes = _mm256_xor_si256 (_mm256_loadu_si256 ((const __m256i*) (q + s)), key[m]);
                const auto words = _mm256_madd_epi16 (_mm256_maddubs_epi16 (bytes, pairWeights[m]), quadWeights[m]);
                const auto lo = _mm256_load_si256 ((const __m256i*) (t.lo[m] + s / 4));
                const auto hi = _mm256_load_si256 ((const __m256i*) (t.hi[m] + s / 4));
                high = _mm256_add_epi32 (high, _mm256_mullo_epi32 (words, hi));
                low = _mm256_add_epi64 (low, _mm256_mul_epu32 (words, lo));
                low = _mm256_add_epi64 (low,
                                        _mm256_mul_epu32 (_mm256_srli_epi64 (words, 32), _mm256_srli_epi64 (lo, 32)));
            }

            alignas (32) u64 lowParts[4];
            alignas (32) u32 highParts[8];
            _mm256_store_si256 ((__m256i*) lowParts, low);
            _mm256_store_si256 ((__m256i*) highParts, high);
            const u64 lowSum = lowParts[0] + lowParts[1] + lowParts[2] + lowParts[3];
            u32 highSum = 0;
            for (auto part : highParts)
                highSum += part;

            h[m] = h[m] * t.blockMultiplier[m] + lowSum + ((u64) highSum << 32);
        }
    }
    return blocks * blockBytes;
}
#endif

juce::String hex16 (u64 value)
{
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
}
} // namespace

bool avx2HashKernelAvailable()
{
#if VANTOREL_HASH_HAS_AVX2
    static const bool available = __builtin_cpu_supports ("avx2") != 0;
    return available;
#else
    return false;
#endif
}

SessionHashValues sessionHashValues (const void* data, size_t size, HashKernel kernel)
{
    u64 h[numValues] = { 0, 0, 0, 0 };
    const auto* bytes = static_cast<const u8*> (data);
    if (bytes == nullptr)
        size = 0;

    size_t done = 0;
#if VANTOREL_HASH_HAS_AVX2
    if (kernel != HashKernel::portable && avx2HashKernelAvailable())
        done = addBlocksAvx2 (h, bytes, size);
    else
#endif
        done = addBlocksPortable (h, bytes, size);
    juce::ignoreUnused (kernel);

    if (done < size)
        addBytesOneByOne (h, bytes + done, size - done);

    const auto n = (u64) size;
    return { h[0] ^ n, h[1] ^ (n >> 8), h[2] ^ (n >> 16), h[3] ^ (n >> 24) };
}

juce::String formatSessionHash (const SessionHashValues& v)
{
    return hex16 (v.h1) + hex16 (v.h2) + hex16 (v.h3) + hex16 (v.h4);
}

juce::String sessionHash (const void* data, size_t size)
{
    return formatSessionHash (sessionHashValues (data, size));
}

juce::String fallbackSessionHash (juce::int64 fileSize, juce::int64 modificationTimeMs)
{
    return (juce::String::toHexString (fileSize) + juce::String (modificationTimeMs)).paddedLeft ('0', 64);
}

} // namespace vantorel
