#include "notarization/SessionHashKernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#define VANTOREL_HASH_X86 1
#include <emmintrin.h>
#include <immintrin.h>
#else
#define VANTOREL_HASH_X86 0
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
#define VANTOREL_HASH_NEON 1
#include <arm_neon.h>
#else
#define VANTOREL_HASH_NEON 0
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
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int numValues = 4;
constexpr u64 multipliers[numValues] = { 31, 37, 41, 43 };
constexpr u8 keys[numValues] = { 0x00, 0x5A, 0xA5, 0xFF };

constexpr size_t blockBytes = 256;
constexpr size_t wordsPerBlock = blockBytes / 4;
constexpr size_t groupsPerBlock = blockBytes / 16; // 16-byte vectors
constexpr size_t eightsPerBlock = blockBytes / 8;

struct alignas (32) PowerTables
{
    // Halves of M^(4 * (63 - t)) for the word t of a block.
    u32 lo[numValues][wordsPerBlock];
    u32 hi[numValues][wordsPerBlock];
    u64 blockMultiplier[numValues]; // M^256

    // M^(8 * (31 - k)) for the eight-byte value k of a block.
    u64 eightPowers[numValues][eightsPerBlock];

    // 0xFF ^ b is 255 - b, and 0xA5 ^ b is 255 - (0x5A ^ b): those two values are computed from the
    // bytes as they are (and as XOR 0x5A), then taken from this constant, 255 * (1 + M + M^2 + M^3) *
    // (sum of the block's powers).
    u64 complementOfBlock[numValues];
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
            const auto mul = multipliers[m];
            u64 sumOfPowers = 0;
            for (size_t w = 0; w < wordsPerBlock; ++w)
            {
                const auto p = power (mul, 4 * (wordsPerBlock - 1 - w));
                sumOfPowers += p;
                t.lo[m][w] = (u32) p;
                t.hi[m][w] = (u32) (p >> 32);
            }
            for (size_t k = 0; k < eightsPerBlock; ++k)
                t.eightPowers[m][k] = power (mul, 8 * (eightsPerBlock - 1 - k));
            t.blockMultiplier[m] = power (mul, blockBytes);
            t.complementOfBlock[m] = 255 * (1 + mul + mul * mul + mul * mul * mul) * sumOfPowers;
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

#if VANTOREL_HASH_X86
// SSE2 only: x86-64's baseline, which has no 32-bit multiply that keeps the low half. Bytes widen to
// 16 bits once; two 16x16->32 multiply-adds make the four-byte words and a 32x32->64 multiply joins two
// words into an eight-byte value x = w0 * M^4 + w1 (below 2^47, exact). The 32 values of a block then
// meet their 64-bit powers M^(8 * (31 - k)) in plain 64-bit multiplies, which run on the integer unit
// beside the vector work.
size_t addBlocksSse2 (u64 (&h)[numValues], const u8* p, size_t n)
{
    const auto& t = powerTables();
    const auto blocks = n / blockBytes;

    const auto zero = _mm_setzero_si128();
    const auto key5A = _mm_set1_epi16 (0x5A);
    __m128i pairWeights[numValues], quadWeights[numValues], wordWeights[numValues];
    for (int m = 0; m < numValues; ++m)
    {
        const auto mul = (int) multipliers[m];
        pairWeights[m] = _mm_set1_epi32 (mul | (1 << 16));
        quadWeights[m] = _mm_set1_epi32 ((mul * mul) | (1 << 16));
        wordWeights[m] = _mm_set1_epi32 (mul * mul * mul * mul);
    }

    alignas (16) u64 values[numValues][eightsPerBlock];
    for (size_t b = 0; b < blocks; ++b)
    {
        const auto* q = p + b * blockBytes;

        for (size_t g = 0; g < groupsPerBlock; ++g)
        {
            const auto bytes = _mm_loadu_si128 ((const __m128i*) (q + 16 * g));
            const auto plainLo = _mm_unpacklo_epi8 (bytes, zero);
            const auto plainHi = _mm_unpackhi_epi8 (bytes, zero);
            const auto keyedLo = _mm_xor_si128 (plainLo, key5A);
            const auto keyedHi = _mm_xor_si128 (plainHi, key5A);

            // Written out for each value, so that every weight stays in a register.
            const auto eights = [&] (int m, __m128i lo, __m128i hi)
            {
                const auto pairs =
                    _mm_packs_epi32 (_mm_madd_epi16 (lo, pairWeights[m]), _mm_madd_epi16 (hi, pairWeights[m]));
                const auto words = _mm_madd_epi16 (pairs, quadWeights[m]);
                _mm_store_si128 ((__m128i*) (values[m] + 2 * g),
                                 _mm_add_epi64 (_mm_mul_epu32 (words, wordWeights[m]), _mm_srli_epi64 (words, 32)));
            };
            eights (0, plainLo, plainHi);
            eights (1, keyedLo, keyedHi);
            eights (2, keyedLo, keyedHi);
            eights (3, plainLo, plainHi);
        }

        for (int m = 0; m < numValues; ++m)
        {
            u64 sum0 = 0, sum1 = 0;
            for (size_t k = 0; k < eightsPerBlock; k += 2)
            {
                sum0 += values[m][k] * t.eightPowers[m][k];
                sum1 += values[m][k + 1] * t.eightPowers[m][k + 1];
            }
            auto sum = sum0 + sum1;
            if (m >= 2)
                sum = t.complementOfBlock[m] - sum;
            h[m] = h[m] * t.blockMultiplier[m] + sum;
        }
    }
    return blocks * blockBytes;
}

#if defined(__GNUC__) || defined(__clang__)
#define VANTOREL_HASH_AVX2 1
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
#else
#define VANTOREL_HASH_AVX2 0
#endif
#else
#define VANTOREL_HASH_AVX2 0
#endif

#if VANTOREL_HASH_NEON
// Widening multiplies take bytes to c0*M + c1 pairs (16 bits) and pairwise adds to 32 bits; a 32-bit
// multiply and pairwise add make the four-byte words, which multiply-accumulate into the 64-bit low
// halves and the 32-bit high halves.
size_t addBlocksNeon (u64 (&h)[numValues], const u8* p, size_t n)
{
    const auto& t = powerTables();
    const auto blocks = n / blockBytes;

    for (size_t b = 0; b < blocks; ++b)
    {
        const auto* q = p + b * blockBytes;
        for (int m = 0; m < numValues; ++m)
        {
            const auto mul = (u8) multipliers[m];
            const u8 pairPattern[8] = { mul, 1, mul, 1, mul, 1, mul, 1 };
            const auto pairWeights = vld1_u8 (pairPattern);
            const u32 quadPattern[4] = { (u32) (mul * mul), 1, (u32) (mul * mul), 1 };
            const auto quadWeights = vld1q_u32 (quadPattern);
            const auto key = vdupq_n_u8 (keys[m]);

            auto low = vdupq_n_u64 (0);
            auto high = vdupq_n_u32 (0);
            for (size_t g = 0; g < groupsPerBlock; ++g)
            {
                const auto bytes = veorq_u8 (vld1q_u8 (q + 16 * g), key);
                const auto pairsLo = vpaddlq_u16 (vmull_u8 (vget_low_u8 (bytes), pairWeights));
                const auto pairsHi = vpaddlq_u16 (vmull_u8 (vget_high_u8 (bytes), pairWeights));
                const auto words = vpaddq_u32 (vmulq_u32 (pairsLo, quadWeights), vmulq_u32 (pairsHi, quadWeights));
                const auto lo = vld1q_u32 (t.lo[m] + 4 * g);
                const auto hi = vld1q_u32 (t.hi[m] + 4 * g);
                low = vmlal_u32 (low, vget_low_u32 (words), vget_low_u32 (lo));
                low = vmlal_u32 (low, vget_high_u32 (words), vget_high_u32 (lo));
                high = vmlaq_u32 (high, words, hi);
            }

            const u64 lowSum = vgetq_lane_u64 (low, 0) + vgetq_lane_u64 (low, 1);
            const u32 highSum = vaddvq_u32 (high);
            h[m] = h[m] * t.blockMultiplier[m] + lowSum + ((u64) highSum << 32);
        }
    }
    return blocks * blockBytes;
}
#endif

bool avx2Available()
{
#if VANTOREL_HASH_AVX2
    static const bool available = __builtin_cpu_supports ("avx2") != 0;
    return available;
#else
    return false;
#endif
}

HashKernel resolve (HashKernel kernel)
{
    return hashKernelAvailable (kernel) && kernel != HashKernel::automatic ? kernel : fastestHashKernel();
}
} // namespace

bool hashKernelAvailable (HashKernel kernel)
{
    switch (kernel)
    {
        case HashKernel::automatic:
        case HashKernel::portable:
            return true;
        case HashKernel::sse2:
            return VANTOREL_HASH_X86 != 0;
        case HashKernel::avx2:
            return avx2Available();
        case HashKernel::neon:
            return VANTOREL_HASH_NEON != 0;
    }
    return false;
}

HashKernel fastestHashKernel()
{
    if (avx2Available())
        return HashKernel::avx2;
    if (VANTOREL_HASH_X86)
        return HashKernel::sse2;
    if (VANTOREL_HASH_NEON)
        return HashKernel::neon;
    return HashKernel::portable;
}

const char* hashKernelName (HashKernel kernel)
{
    switch (kernel)
    {
        case HashKernel::automatic:
            return "automatic";
        case HashKernel::portable:
            return "portable";
        case HashKernel::sse2:
            return "sse2";
        case HashKernel::avx2:
            return "avx2";
        case HashKernel::neon:
            return "neon";
    }
    return "?";
}

SessionHashValues sessionHashValues (const void* data, size_t size, HashKernel kernel)
{
    u64 h[numValues] = { 0, 0, 0, 0 };
    const auto* bytes = static_cast<const u8*> (data);
    if (bytes == nullptr)
        size = 0;

    size_t done = 0;
    switch (resolve (kernel))
    {
#if VANTOREL_HASH_X86
        case HashKernel::sse2:
            done = addBlocksSse2 (h, bytes, size);
            break;
#endif
#if VANTOREL_HASH_AVX2
        case HashKernel::avx2:
            done = addBlocksAvx2 (h, bytes, size);
            break;
#endif
#if VANTOREL_HASH_NEON
        case HashKernel::neon:
            done = addBlocksNeon (h, bytes, size);
            break;
#endif
        default:
            done = addBlocksPortable (h, bytes, size);
            break;
    }

    if (done < size)
        addBytesOneByOne (h, bytes + done, size - done);

    const auto n = (u64) size;
    return { h[0] ^ n, h[1] ^ (n >> 8), h[2] ^ (n >> 16), h[3] ^ (n >> 24) };
}

} // namespace vantorel
