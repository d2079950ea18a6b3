/*
 * Reads a JSON document into nlohmann::json with a strict grammar, a cap on nesting depth and a
 * cap on the number of values, and refuses anything that is not an object. `Parser` walks the text
 * with one cursor `p`, one value counter and the first error message kept by `fail`; each step
 * returns false and the error travels back up. Top-level string members whose names are listed can
 * be handed back as raw, still-escaped slices in `RawMember`s, with an empty string left in their
 * place in the object. `unescapeJson` reuses the same string scanner, so raw slices decode by the
 * very same rules.
 */
#include "BoundedJson.h"

#include "Text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace corvale
{
namespace
{
using json = nlohmann::json;

void appendUtf8 (std::string& out, std::uint32_t cp)
{
    // Callers pass code points up to 0x10FFFF that are not surrogates. For example, U+00E9 gives
    // 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    if (cp < 0x80)
        out += char (cp);
    else if (cp < 0x800)
    {
        out += char (0xc0 | (cp >> 6));
        out += char (0x80 | (cp & 0x3f));
    }
    else if (cp < 0x10000)
    {
        out += char (0xe0 | (cp >> 12));
        out += char (0x80 | ((cp >> 6) & 0x3f));
        out += char (0x80 | (cp & 0x3f));
    }
    else
    {
        out += char (0xf0 | (cp >> 18));
        out += char (0x80 | ((cp >> 12) & 0x3f));
        out += char (0x80 | ((cp >> 6) & 0x3f));
        out += char (0x80 | (cp & 0x3f));
    }
}

/** Length of a valid shortest-form UTF-8 sequence at p (first byte 0x80 or above), or 0. */
std::size_t utf8Length (std::string_view s, std::size_t p)
{
    const auto c = std::uint8_t (s[p]);
    std::size_t n;
    std::uint32_t cp;
    // The lead byte sets the length and supplies its payload bits. A stray continuation byte, or a
    // lead of 0xF8 and above, matches no branch and is refused.
    if ((c & 0xe0) == 0xc0)
        n = 2, cp = c & 0x1f;
    else if ((c & 0xf0) == 0xe0)
        n = 3, cp = c & 0x0f;
    else if ((c & 0xf8) == 0xf0)
        n = 4, cp = c & 0x07;
    else
        return 0;
    if (p + n > s.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i)
    {
        const auto cc = std::uint8_t (s[p + i]);
        if ((cc & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3f);
    }
    // Indexed by length, this refuses overlong forms. C0 80 decodes to 0, below the minimum of
    // 0x80 for two bytes, so it gives 0. Surrogates and F4 90 80 80 (0x110000) are refused as
    // well.
    static constexpr std::uint32_t minimum[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (cp < minimum[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

class Parser
{
public:
    Parser (std::string_view text, const JsonLimits& l, const std::vector<std::string_view>& names,
            std::map<std::string, RawMember>* r)
        : s (text)
        , limits (l)
        , rawNames (names)
        , raws (r)
    {
    }

    // The top level is parsed at depth 0, so the outermost object or array sits at depth 1. Only
    // whitespace may follow it, and a scalar document parses but is then refused with its own
    // message.
    std::optional<json> document (std::string& error)
    {
        json result;
        skipSpace();
        const bool ok = value (result, 0) && (skipSpace(), p == s.size() || fail ("Malformed JSON"));
        if (! ok)
        {
            error = problem;
            return std::nullopt;
        }
        if (! result.is_object())
        {
            error = "The body must be a JSON object";
            return std::nullopt;
        }
        return result;
    }

    /** Scans a string whose opening quote is at p; leaves p after the closing quote. With `out`, decodes. */
    bool string (std::string* out, bool* escaped)
    {
        // The opening quote is skipped. Runs of printable ASCII are copied in bulk, escapes go
        // through `escape`, and every other byte must start a valid UTF-8 sequence. Raw control
        // bytes and a missing closing quote fail. With `out` null the string is only checked;
        // `escaped` turns true at the first backslash.
        ++p;
        while (p < s.size())
        {
            const auto c = std::uint8_t (s[p]);
            if (c == '"')
            {
                ++p;
                return true;
            }
            if (c < 0x20)
                return fail ("Malformed JSON");
            if (c == '\\')
            {
                if (escaped != nullptr)
                    *escaped = true;
                if (! escape (out))
                    return false;
                continue;
            }
            if (c < 0x80)
            {
                const auto start = p;
                while (p < s.size() && std::uint8_t (s[p]) >= 0x20 && std::uint8_t (s[p]) < 0x80 && s[p] != '"' &&
                       s[p] != '\\')
                    ++p;
                if (out != nullptr)
                    out->append (s.data() + start, p - start);
                continue;
            }
            const auto n = utf8Length (s, p);
            if (n == 0)
                return fail ("Malformed JSON");
            if (out != nullptr)
                out->append (s.data() + p, n);
            p += n;
        }
        return fail ("Malformed JSON");
    }

    std::size_t position() const { return p; }

private:
    bool fail (const char* message)
    {
        // Only the first message is kept, because outer callers fail again as the error unwinds.
        // Returning false lets callers write `return fail (...)`.
        if (problem.empty())
            problem = message;
        return false;
    }

    void skipSpace()
    {
        // Only the four JSON whitespace characters are skipped; form feed and vertical tab are
        // not.
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r'))
            ++p;
    }

    bool literal (std::string_view word)
    {
        // `substr` clamps at the end, so a word that is cut short simply does not match.
        if (s.substr (p, word.size()) != word)
            return fail ("Malformed JSON");
        p += word.size();
        return true;
    }

    bool hex4 (std::uint32_t& cp)
    {
        if (p + 4 > s.size())
            return fail ("Malformed JSON");
        cp = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int v = hexDigitValue (s[p++]);
            if (v < 0)
                return fail ("Malformed JSON");
            cp = cp * 16 + std::uint32_t (v);
        }
        return true;
    }

    bool escape (std::string* out)
    {
        ++p;
        if (p >= s.size())
            return fail ("Malformed JSON");
        const char c = s[p++];
        char plain = 0;
        switch (c)
        {
            case '"':
            case '\\':
            case '/':
                plain = c;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
            {
                std::uint32_t cp = 0;
                if (! hex4 (cp))
                    return false;
                if (cp >= 0xdc00 && cp <= 0xdfff)
                    return fail ("Malformed JSON");
                if (cp >= 0xd800 && cp <= 0xdbff)
                {
                    std::uint32_t low = 0;
                    if (p + 2 > s.size() || s[p] != '\\' || s[p + 1] != 'u')
                        return fail ("Malformed JSON");
                    p += 2;
                    if (! hex4 (low) || low < 0xdc00 || low > 0xdfff)
                        return fail ("Malformed JSON");
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                if (out != nullptr)
                    appendUtf8 (*out, cp);
                return true;
            }
            default:
                return fail ("Malformed JSON");
        }
        if (out != nullptr)
            *out += plain;
        return true;
    }

    bool number (json& out)
    {
        // The grammar is an optional minus, then a lone 0 or a run of digits. After "01" the
        // cursor stops at "1", which the enclosing container then refuses. A fraction or an
        // exponent needs at least one digit.
        const auto start = p;
        if (p < s.size() && s[p] == '-')
            ++p;
        if (p >= s.size() || s[p] < '0' || s[p] > '9')
            return fail ("Malformed JSON");
        if (s[p] == '0')
            ++p;
        else
            while (p < s.size() && s[p] >= '0' && s[p] <= '9')
                ++p;
        bool integral = true;
        if (p < s.size() && s[p] == '.')
        {
            integral = false;
            ++p;
            if (p >= s.size() || s[p] < '0' || s[p] > '9')
                return fail ("Malformed JSON");
            while (p < s.size() && s[p] >= '0' && s[p] <= '9')
                ++p;
        }
        if (p < s.size() && (s[p] == 'e' || s[p] == 'E'))
        {
            integral = false;
            ++p;
            if (p < s.size() && (s[p] == '+' || s[p] == '-'))
                ++p;
            if (p >= s.size() || s[p] < '0' || s[p] > '9')
                return fail ("Malformed JSON");
            while (p < s.size() && s[p] >= '0' && s[p] <= '9')
                ++p;
        }
        const auto token = s.substr (start, p - start);
        // A number with no fraction or exponent is tried as int64, then as uint64, so
        // 18446744073709551615 stays exact. Anything larger falls through to double.
        if (integral)
        {
            std::int64_t i = 0;
            if (std::from_chars (token.data(), token.data() + token.size(), i).ec == std::errc())
            {
                out = i;
                return true;
            }
            std::uint64_t u = 0;
            if (std::from_chars (token.data(), token.data() + token.size(), u).ec == std::errc())
            {
                out = u;
                return true;
            }
        }
        // The copy gives `strtod` a NUL-terminated string. A value that overflows, such as 1e400,
        // becomes infinite and is refused.
        const std::string copy (token);
        const double d = std::strtod (copy.c_str(), nullptr);
        if (! std::isfinite (d))
            return fail ("Malformed JSON");
        out = d;
        return true;
    }

    bool counted()
    {
        // Every value counts, containers and raw members included, across the whole document.
        if (++values > limits.maxValues)
            return fail ("The JSON has too many values");
        return true;
    }

    bool value (json& out, int depth)
    {
        // The count is taken before the end is checked, so even a failing value uses up the
        // budget.
        if (! counted())
            return false;
        if (p >= s.size())
            return fail ("Malformed JSON");
        // Any character not matched here goes to `number`, which refuses it. This covers a ']'
        // after a trailing comma.
        switch (s[p])
        {
            case '{':
                return object (out, depth + 1);
            case '[':
                return array (out, depth + 1);
            case '"':
            {
                std::string text;
                if (! string (&text, nullptr))
                    return false;
                out = std::move (text);
                return true;
            }
            case 't':
                out = true;
                return literal ("true");
            case 'f':
                out = false;
                return literal ("false");
            case 'n':
                out = nullptr;
                return literal ("null");
            default:
                return number (out);
        }
    }

    bool array (json& out, int depth)
    {
        // Depth is checked when the container opens, before any of its items are read.
        if (depth > limits.maxDepth)
            return fail ("The JSON is nested too deeply");
        out = json::array();
        ++p;
        skipSpace();
        if (p < s.size() && s[p] == ']')
        {
            ++p;
            return true;
        }
        for (;;)
        {
            json item;
            if (! value (item, depth))
                return false;
            out.push_back (std::move (item));
            skipSpace();
            if (p < s.size() && s[p] == ',')
            {
                ++p;
                skipSpace();
                continue;
            }
            if (p < s.size() && s[p] == ']')
            {
                ++p;
                return true;
            }
            return fail ("Malformed JSON");
        }
    }

    bool isRawName (const std::string& key) const
    {
        // A linear scan, done only for top-level string members when raws are wanted.
        for (const auto name : rawNames)
            if (name == key)
                return true;
        return false;
    }

    bool object (json& out, int depth)
    {
        if (depth > limits.maxDepth)
            return fail ("The JSON is nested too deeply");
        out = json::object();
        ++p;
        skipSpace();
        if (p < s.size() && s[p] == '}')
        {
            ++p;
            return true;
        }
        for (;;)
        {
            if (p >= s.size() || s[p] != '"')
                return fail ("Malformed JSON");
            std::string key;
            if (! string (&key, nullptr))
                return false;
            // Without `refuseDuplicateNames`, a repeated name is accepted and the later member
            // replaces the earlier one. The name shown in the message is cleaned and cut to 64
            // characters.
            if (limits.refuseDuplicateNames && out.contains (key))
            {
                problem = "The JSON names the member \"" + cleanText (key, 64) + "\" twice";
                return false;
            }
            skipSpace();
            if (p >= s.size() || s[p] != ':')
                return fail ("Malformed JSON");
            ++p;
            skipSpace();
            // Only top-level string members can be raw, and only when the caller passed a map. The
            // slice runs from after the opening quote up to, but not including, the closing quote
            // at p - 1. It still counts as one value.
            if (depth == 1 && raws != nullptr && p < s.size() && s[p] == '"' && isRawName (key))
            {
                if (! counted())
                    return false;
                const auto start = p + 1;
                bool escaped = false;
                if (! string (nullptr, &escaped))
                    return false;
                (*raws)[key] = RawMember{ s.substr (start, p - 1 - start), escaped };
                // The empty placeholder keeps the member present for later field checks.
                out[key] = "";
            }
            else
            {
                json member;
                if (! value (member, depth))
                    return false;
                out[key] = std::move (member);
            }
            skipSpace();
            if (p < s.size() && s[p] == ',')
            {
                ++p;
                skipSpace();
                continue;
            }
            if (p < s.size() && s[p] == '}')
            {
                ++p;
                return true;
            }
            return fail ("Malformed JSON");
        }
    }

    // `limits` and `rawNames` are held by reference, so they must outlive the parser.
    std::string_view s;
    std::size_t p = 0;
    std::size_t values = 0;
    const JsonLimits& limits;
    const std::vector<std::string_view>& rawNames;
    std::map<std::string, RawMember>* raws;
    std::string problem;
};
} // namespace

std::optional<nlohmann::json> parseBoundedObject (std::string_view body, const JsonLimits& limits, std::string& error,
                                                  const std::vector<std::string_view>& rawNames,
                                                  std::map<std::string, RawMember>* raws)
{
    // The map is cleared before parsing and again on failure, so a caller never sees entries from
    // an earlier call or from a refused body.
    if (raws != nullptr)
        raws->clear();
    Parser parser (body, limits, rawNames, raws);
    auto result = parser.document (error);
    if (! result && raws != nullptr)
        raws->clear();
    return result;
}

std::optional<std::string> unescapeJson (std::string_view text)
{
    // Scanned as a quoted string of its own so that the rules are the very same.
    std::string quoted;
    quoted.reserve (text.size() + 2);
    quoted += '"';
    quoted.append (text);
    quoted += '"';
    const JsonLimits limits;
    const std::vector<std::string_view> none;
    Parser parser (quoted, limits, none, nullptr);
    std::string out;
    out.reserve (text.size());
    bool escaped = false;
    // The cursor must end exactly at the added closing quote. For text a"b, the scan stops after
    // "a" at position 3 of 5, so an unescaped quote inside the text is refused.
    if (! parser.string (&out, &escaped) || parser.position() != quoted.size())
        return std::nullopt;
    return out;
}

} // namespace corvale
