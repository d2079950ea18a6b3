/*
 * Computes a four-lane running hash over a file's bytes and does strict Base64 decoding and
 * encoding. SessionHash::update folds per-piece values from the plug-in's kernels into four 64-bit
 * lanes, each with its own multiplier. finishHex then mixes in the total length and prints the
 * lanes. The lanes and the length are shared state, so pieces must be fed in file order before
 * finishHex is called. The Base64 pair works alone: decodeBase64 accepts only canonical padded
 * text, and encodeBase64 always pads.
 */
#include "Codec.h"

#include "notarization/SessionHashKernels.h"

#include <cstdio>

namespace corvale
{

namespace
{
// Exponentiation by squaring, wrapping modulo 2^64 like the lanes it scales; power (31, 5) runs
// exponent 5 (binary 101): result 31, base 31^2, then base 31^4 and result 31 * 31^4 = 31^5.
std::uint64_t power (std::uint64_t base, std::uint64_t exponent)
{
    std::uint64_t result = 1;
    for (; exponent != 0; exponent >>= 1, base *= base)
        if (exponent & 1)
            result *= base;
    return result;
}
} // namespace

void SessionHash::update (const void* data, std::size_t size)
{
    if (size == 0)
        return;

    // The plug-in's vector kernels give the piece's own running values (mixed with its length, which is
    // undone here); a piece appended to what came before multiplies the earlier values by m^size.
    const auto piece = vantorel::sessionHashValues (data, size);
    // Each lane uses the same shift of the piece length as finishHex uses on the total, so the two
    // mixings line up; all arithmetic wraps modulo 2^64.
    const std::uint64_t n = size;
    h1 = h1 * power (31, n) + (piece.h1 ^ n);
    h2 = h2 * power (37, n) + (piece.h2 ^ (n >> 8));
    h3 = h3 * power (41, n) + (piece.h3 ^ (n >> 16));
    h4 = h4 * power (43, n) + (piece.h4 ^ (n >> 24));
    // The total byte count, which finishHex mixes into every lane.
    length += size;
}

std::string SessionHash::finishHex() const
{
    // Being const, finishHex can be called mid-stream and updating can go on afterwards.
    const std::uint64_t parts[4] = { h1 ^ length, h2 ^ (length >> 8), h3 ^ (length >> 16), h4 ^ (length >> 24) };
    std::string out;
    for (auto v : parts)
    {
        char text[17];
        // Sixteen zero-padded hex digits per lane, so the result is always 64 characters.
        std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) v);
        out += text;
    }
    return out;
}

std::string SessionHash::of (std::string_view data)
{
    SessionHash h;
    h.update (data);
    return h.finishHex();
}

namespace
{
// Anything outside the standard alphabet gives -1, including '=', white space and the URL-safe
// characters.
int base64Value (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::optional<std::string> decodeBase64 (std::string_view text)
{
    // Padding is mandatory, so length must be a multiple of 4; empty text decodes to an empty
    // string.
    if (text.size() % 4 != 0)
        return std::nullopt;

    std::string out;
    out.reserve (text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4)
    {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j)
        {
            const char c = text[i + std::size_t (j)];
            // '=' is accepted only in the last quartet at positions 2 and 3; "A=B=" fails because
            // position 1 goes to base64Value.
            if (c == '=' && last && j >= 2)
            {
                v[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return std::nullopt; // data after padding
            v[j] = base64Value (c);
            if (v[j] < 0)
                return std::nullopt;
        }
        // "TQ==" gives T=19 and Q=16, so the low 16 bits are zero and one byte, 'M' (77), comes
        // out; "TR==" leaves 0x1000 there and is refused.
        const std::uint32_t triple = (std::uint32_t (v[0]) << 18) | (std::uint32_t (v[1]) << 12) |
                                     (std::uint32_t (v[2]) << 6) | std::uint32_t (v[3]);
        // Canonical form only: the bits hidden under the padding must be zero.
        if ((padding == 1 && (triple & 0xff) != 0) || (padding == 2 && (triple & 0xffff) != 0))
            return std::nullopt;
        out += char ((triple >> 16) & 0xff);
        if (padding < 2)
            out += char ((triple >> 8) & 0xff);
        if (padding < 1)
            out += char (triple & 0xff);
    }
    return out;
}

std::string encodeBase64 (std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve ((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        const std::uint32_t t = (std::uint32_t (std::uint8_t (bytes[i])) << 16) |
                                (std::uint32_t (std::uint8_t (bytes[i + 1])) << 8) | std::uint8_t (bytes[i + 2]);
        out += alphabet[(t >> 18) & 63];
        out += alphabet[(t >> 12) & 63];
        out += alphabet[(t >> 6) & 63];
        out += alphabet[t & 63];
    }
    // Leftover 1 or 2 bytes: "M" gives t = 77 << 16, hence 'T', 'Q' and "TQ==".
    const auto rest = bytes.size() - i;
    if (rest > 0)
    {
        std::uint32_t t = std::uint32_t (std::uint8_t (bytes[i])) << 16;
        if (rest == 2)
            t |= std::uint32_t (std::uint8_t (bytes[i + 1])) << 8;
        out += alphabet[(t >> 18) & 63];
        out += alphabet[(t >> 12) & 63];
        out += rest == 2 ? alphabet[(t >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace corvale
