/*
 * Checks and shapes text: shape tests for session codes, hex strings and account ids, a strict
 * UTF-8 decoder, HTML and URL escaping, random hex, and the current time with UTC formatting.
 * isCleanText and cleanText walk the input one UTF-8 sequence at a time through decodeUtf8, then
 * reject or replace ASCII control characters and the sequences that isInvisibleControl matches.
 * None of the functions keeps state between calls.
 */
#include "Text.h"

#include "Crypto.h"

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <sys/random.h>
#include <vector>

namespace corvale
{

bool isSessionCode (std::string_view text)
{
    // The 32-character alphabet leaves out I, O, 0 and 1, and lower case fails.
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    if (text.size() != 6)
        return false;
    for (auto c : text)
        if (alphabet.find (c) == std::string_view::npos)
            return false;
    return true;
}

// Example: 'c' and 'C' both give 12, and 'g' gives -1.
int hexDigitValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLowerHex (std::string_view text, std::size_t length)
{
    if (text.size() != length)
        return false;
    // Upper-case digits fail, so "ab" passes where "AB" does not.
    for (auto c : text)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isAccountId (std::string_view text)
{
    // One to 128 ASCII letters, digits, underscores, hyphens or dots; any byte of a multi-byte
    // UTF-8 character fails.
    if (text.empty() || text.size() > 128)
        return false;
    for (auto c : text)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (! ok)
            return false;
    }
    return true;
}

/** The code point of the UTF-8 sequence at p and its length, or 0 when the bytes there are not valid,
    shortest-form UTF-8. */
std::size_t decodeUtf8 (std::string_view text, std::size_t p, std::uint32_t& cp)
{
    // p must be below text.size(); both callers loop only while that holds.
    const auto c = std::uint8_t (text[p]);
    std::size_t n = 0;
    if (c < 0x80)
    {
        cp = c;
        return 1;
    }
    // The lead byte fixes the length and keeps its payload bits: 110xxxxx starts 2 bytes, 1110xxxx
    // 3 and 11110xxx 4. A stray continuation byte or any higher lead returns 0.
    if ((c & 0xe0) == 0xc0)
        n = 2, cp = c & 0x1fu;
    else if ((c & 0xf0) == 0xe0)
        n = 3, cp = c & 0x0fu;
    else if ((c & 0xf8) == 0xf0)
        n = 4, cp = c & 0x07u;
    else
        return 0;
    if (p + n > text.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i)
    {
        const auto cc = std::uint8_t (text[p + i]);
        if ((cc & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
        // length 2.
        cp = (cp << 6) | (cc & 0x3fu);
    }
    // shortest[n] is the lowest code point that needs n bytes, so overlong forms fail: C0 80
    // decodes to 0, below 0x80. Values above U+10FFFF and UTF-16 surrogates fail too.
    constexpr std::uint32_t shortest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (cp < shortest[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

namespace
{
/** Length of the UTF-8 sequence at p, or 0 when it is not a valid, shortest-form sequence. */
std::size_t utf8SequenceLength (std::string_view text, std::size_t p)
{
    std::uint32_t cp = 0;
    return decodeUtf8 (text, p, cp);
}

bool isControl (std::uint8_t c)
{
    // ASCII C0 controls, tab, newline and carriage return among them, plus DEL.
    return c < 0x20 || c == 0x7f;
}

/** The n-byte sequence at p is a C1 control or one of the marks, embeddings, overrides and isolates
    that reorder text: a name holding one can make a file name read backwards to whoever sees it. */
bool isInvisibleControl (std::string_view text, std::size_t p, std::size_t n)
{
    // Only called with n from a valid sequence, so every byte it reads lies inside text.
    const auto b0 = std::uint8_t (text[p]);
    if (n == 2)
        return (b0 == 0xc2 && std::uint8_t (text[p + 1]) < 0xa0) || // U+0080..U+009F
               (b0 == 0xd8 && std::uint8_t (text[p + 1]) == 0x9c);  // U+061C
    if (n != 3 || b0 != 0xe2)
        return false;
    const auto b1 = std::uint8_t (text[p + 1]), b2 = std::uint8_t (text[p + 2]);
    return (b1 == 0x80 && (b2 == 0x8e || b2 == 0x8f || (b2 >= 0xaa && b2 <= 0xae))) || // U+200E, U+200F, U+202A..U+202E
           (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9);                                   // U+2066..U+2069
}
} // namespace

bool isCleanText (std::string_view text)
{
    for (std::size_t p = 0; p < text.size();)
    {
        const auto n = utf8SequenceLength (text, p);
        // One invalid sequence, control byte or listed mark anywhere makes the whole text fail.
        if (n == 0 || (n == 1 && isControl (std::uint8_t (text[p]))) || isInvisibleControl (text, p, n))
            return false;
        p += n;
    }
    return true;
}

// Never fails, unlike isCleanText: each invalid byte becomes one '?' and the scan moves on by one
// byte, while a rejected control or mark becomes a single '?' for its whole sequence.
std::string cleanText (std::string_view text, std::size_t maxBytes)
{
    std::string out;
    for (std::size_t p = 0; p < text.size();)
    {
        auto n = utf8SequenceLength (text, p);
        std::string_view piece = "?";
        if (n == 0)
            n = 1;
        else if (! (n == 1 && isControl (std::uint8_t (text[p]))) && ! isInvisibleControl (text, p, n))
            piece = text.substr (p, n);
        // Stops before any piece that would pass maxBytes, so a multi-byte character is never cut.
        // Example: maxBytes 3 with "ab" followed by a 2-byte character gives "ab".
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        p += n;
    }
    return out;
}

// All other bytes, UTF-8 included, pass through unchanged.
std::string htmlEscape (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (auto c : text)
    {
        switch (c)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string urlEscape (std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto ch : text)
    {
        const auto c = std::uint8_t (ch);
        // Every byte outside the unreserved set, each byte of UTF-8 included, becomes % and two
        // upper-case hex digits, so a space becomes %20.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += char (c);
        else
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string randomHex (std::size_t bytes)
{
    std::vector<std::uint8_t> data (bytes);
    std::size_t filled = 0;
    while (filled < bytes)
    {
        // getrandom may fill fewer bytes than asked, so the loop carries on from where it stopped;
        // a negative return throws.
        const auto got = getrandom (data.data() + filled, bytes - filled, 0);
        if (got < 0)
            throw std::runtime_error ("no random bytes available");
        filled += std::size_t (got);
    }
    return toHex (data.data(), data.size());
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    // Milliseconds since the Unix epoch by the system clock.
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

std::string formatUtc (std::int64_t ms)
{
    // Integer division drops the milliseconds, and gmtime_r breaks the seconds down in UTC.
    const std::time_t seconds = std::time_t (ms / 1000);
    std::tm parts{};
    gmtime_r (&seconds, &parts);
    char text[64];
    std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

} // namespace corvale
