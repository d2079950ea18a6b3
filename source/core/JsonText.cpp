/*
 * Reads and writes JSON in two modes that share one Reader. The strict mode is for text checked as
 * UTF-8 up front. The lenient mode is for local files and takes the looser input JUCE's own parser
 * took. readJson takes the strict path. readLocalJson first decodes UTF-16, or mixed UTF-8 and
 * Latin-1 bytes, into UTF-8 with decodeLocalText, reads leniently and, on failure, reports why
 * with a line and column. writeJson wraps juce::JSON::toString and turns its surrogate-pair
 * escapes back into UTF-8.
 */
#include "core/JsonText.h"

#include "core/Utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vantorel
{
namespace
{
// A recursive-descent parser over a byte range that advances p as it reads; value dispatches on
// the first character. lenient allows single-quoted strings, raw control characters, unknown
// escapes, trailing commas, loose numbers and text after the document. Each method returns false
// at the first error and leaves p where it stopped.
class Reader
{
public:
    Reader (const char* text, size_t length, bool juceLeniency = false)
        : p (text)
        , end (text + length)
        , lenient (juceLeniency)
    {
    }

    // Only an object or an array can be a document, so a bare string or number is refused.
    bool document (juce::var& result)
    {
        skipWhitespace();
        if (p == end || (*p != '{' && *p != '['))
            return false;
        if (! value (result, 0))
            return false;
        skipWhitespace();
        // JUCE's reader stopped after the value and ignored whatever followed it.
        return lenient || p == end;
    }

    /** Where reading stopped. */
    const char* position() const { return p; }
    // Lets readLocalJson tell a depth failure apart from a syntax error in its message.
    bool tooDeep() const { return depthExceeded; }

private:
    const char* p;
    const char* const end;
    const bool lenient;
    bool depthExceeded = false;

    void skipWhitespace()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // p advances while the word matches, so on a mismatch it rests at the first differing
    // character, which is the reported position.
    bool literal (const char* word)
    {
        for (; *word != 0; ++word, ++p)
            if (p == end || *p != *word)
                return false;
        return true;
    }

    bool value (juce::var& result, int depth)
    {
        if (p == end)
            return false;

        switch (*p)
        {
            case '{':
                return object (result, depth + 1);
            case '[':
                return array (result, depth + 1);
            case '"':
            case '\'':
            {
                if (*p == '\'' && ! lenient)
                    return false;
                juce::String s;
                if (! string (s))
                    return false;
                result = s;
                return true;
            }
            case 't':
                result = true;
                return literal ("true");
            case 'f':
                result = false;
                return literal ("false");
            case 'n':
                result = juce::var();
                return literal ("null");
            default:
                // Anything else, stray characters included, goes to the number readers, which fail
                // on a non-digit.
                return lenient ? looseNumber (result) : number (result);
        }
    }

    // depth counts enclosing objects and arrays: value passes it on unchanged and each container
    // adds one. The object is attached to result before its members are read, so they are added in
    // place.
    bool object (juce::var& result, int depth)
    {
        if (depth > maxJsonDepth)
        {
            depthExceeded = true;
            return false;
        }
        ++p; // '{'
        auto* object = new juce::DynamicObject();
        result = juce::var (object);
        skipWhitespace();
        if (p != end && *p == '}')
        {
            ++p;
            return true;
        }

        for (;;)
        {
            skipWhitespace();
            if (lenient && p != end && *p == '}')
            {
                ++p; // a comma before the closing brace
                return true;
            }
            juce::String name;
            // A member name must be double-quoted and non-empty even in lenient mode. A repeated
            // name overwrites the earlier value through setProperty.
            if (p == end || *p != '"' || ! string (name) || name.isEmpty())
                return false;
            skipWhitespace();
            if (p == end || *p != ':')
                return false;
            ++p;
            skipWhitespace();
            juce::var member;
            if (! value (member, depth))
                return false;
            object->setProperty (juce::Identifier (name), member);
            const auto next = afterElement ('}');
            if (next != Next::another)
                return next == Next::closed;
        }
    }

    enum class Next
    {
        another,
        closed,
        broken
    };

    /** After a member or an element: a comma for another one, or the closing bracket. */
    Next afterElement (char closing)
    {
        // The post-increment steps past whichever of the two characters was found.
        skipWhitespace();
        if (p != end && (*p == ',' || *p == closing))
            return *p++ == ',' ? Next::another : Next::closed;
        return Next::broken;
    }

    bool array (juce::var& result, int depth)
    {
        if (depth > maxJsonDepth)
        {
            depthExceeded = true;
            return false;
        }
        ++p; // '['
        // result owns the array and elements points into it, so elements added later land in
        // result.
        result = juce::var (juce::Array<juce::var>());
        auto* elements = result.getArray();
        skipWhitespace();
        if (p != end && *p == ']')
        {
            ++p;
            return true;
        }

        for (;;)
        {
            skipWhitespace();
            if (lenient && p != end && *p == ']')
            {
                ++p; // a comma before the closing bracket
                return true;
            }
            juce::var element;
            if (! value (element, depth))
                return false;
            elements->add (std::move (element));
            const auto next = afterElement (']');
            if (next != Next::another)
                return next == Next::closed;
        }
    }

    bool hex4 (juce::juce_wchar& unit)
    {
        // Fails without moving p when fewer than four bytes remain; on a bad digit p is left on
        // that digit.
        if (end - p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i, ++p)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);
            if (digit < 0)
                return false;
            unit = (unit << 4) | (juce::juce_wchar) digit;
        }
        return true;
    }

    bool string (juce::String& result)
    {
        const auto quote = *p++; // '"', or '\'' in a lenient reading
        // JUCE's reader kept raw control characters (tabs, line breaks) in strings.
        const auto lowest = (unsigned char) (lenient ? 0x01 : 0x20);
        juce::MemoryOutputStream out;
        for (;;)
        {
            if (p == end)
                return false;

            const auto c = (unsigned char) *p;
            if (c == quote)
            {
                ++p;
                break;
            }
            if (c < lowest)
                return false; // raw control characters are not JSON

            if (c != '\\')
            {
                // The whole text was checked to be strict UTF-8 before reading.
                const auto* start = p++;
                // Copies a run of ordinary bytes in one write, up to the next quote, backslash or
                // control byte.
                while (p != end && *p != quote && *p != '\\' && (unsigned char) *p >= lowest)
                    ++p;
                out.write (start, (size_t) (p - start));
                continue;
            }

            if (++p == end)
                return false;
            const auto escape = *p++;
            juce::juce_wchar ch = 0;
            switch (escape)
            {
                case '"':
                case '\\':
                case '/':
                    ch = (juce::juce_wchar) escape;
                    break;
                // Besides the standard escapes, \a is read as the bell character in both modes.
                case 'a':
                    ch = '\a';
                    break;
                case 'b':
                    ch = '\b';
                    break;
                case 'f':
                    ch = '\f';
                    break;
                case 'n':
                    ch = '\n';
                    break;
                case 'r':
                    ch = '\r';
                    break;
                case 't':
                    ch = '\t';
                    break;
                case 'u':
                {
                    if (! hex4 (ch))
                        return false;
                    if (ch >= 0xD800 && ch <= 0xDBFF)
                    {
                        // A high surrogate joins the low one that follows; alone it is replaced.
                        juce::juce_wchar low = 0;
                        const auto* mark = p;
                        if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && (p += 2, hex4 (low)) && low >= 0xDC00 &&
                            low <= 0xDFFF)
                            ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
                        else
                        {
                            // p moves back so that an escape which was not a low surrogate is read
                            // again on its own.
                            p = mark;
                            ch = 0xFFFD;
                        }
                    }
                    else if (ch >= 0xDC00 && ch <= 0xDFFF)
                    {
                        ch = 0xFFFD;
                    }
                    break;
                }
                default:
                {
                    if (! lenient)
                        return false;
                    // JUCE's reader took any other escaped character ("\\'" among them) as itself.
                    const auto* start = p - 1;
                    // The escaped character is copied as a whole UTF-8 sequence; a byte that does
                    // not start a valid sequence fails the read.
                    const auto length = validUtf8SequenceLength (reinterpret_cast<const unsigned char*> (start),
                                                                 (size_t) (end - start));
                    if (length == 0)
                        return false;
                    out.write (start, (size_t) length);
                    p = start + length;
                    continue;
                }
            }

            if (ch == 0)
                return false; // a String would end there
            out.appendUTF8Char (ch);
        }

        result = juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
        return true;
    }

    // Follows the JSON grammar: an optional minus, no leading zeros, and digits required after the
    // point and after the exponent mark.
    bool number (juce::var& result)
    {
        const auto* start = p;
        if (p != end && *p == '-')
            ++p;

        auto digits = [this]
        {
            const auto* from = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            return (size_t) (p - from);
        };

        const auto* integerStart = p;
        const auto integerDigits = digits();
        if (integerDigits == 0 || (integerDigits > 1 && *integerStart == '0'))
            return false;

        bool isInteger = true;
        if (p != end && *p == '.')
        {
            ++p;
            isInteger = false;
            if (digits() == 0)
                return false;
        }
        if (p != end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            isInteger = false;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (digits() == 0)
                return false;
        }

        // A number is refused only for its syntax. One that no int64 holds is read as a double, and one that
        // no double holds either (beyond its range, or too close to zero) reads as null: unused members never
        // spoil an answer, and a member that is used reads as missing, its own failure alone.
        if (isInteger && integerDigits <= 18)
        {
            juce::int64 v = 0;
            if (std::from_chars (start, p, v).ec != std::errc())
                return false;
            const auto magnitude = v < 0 ? -v : v;
            if (magnitude <= std::numeric_limits<int>::max())
                result = (int) v;
            else
                result = v;
            return true;
        }

        // Nineteen digits fit in int64 only up to its maximum; a larger value falls through and is
        // read as a double.
        if (isInteger && integerDigits == 19)
        {
            juce::int64 v = 0;
            if (std::from_chars (start, p, v).ec == std::errc())
            {
                result = v;
                return true;
            }
        }

        double d = 0;
        const auto parsed = std::from_chars (start, p, d);
        // from_chars for a double still moves ptr to the end of the number when the value is out
        // of range, so only bad syntax fails here.
        if (parsed.ptr != p)
            return false;
        result = parsed.ec == std::errc() && std::isfinite (d) ? juce::var (d) : juce::var();
        return true;
    }

    /** A number as JUCE's reader took it: leading zeros, white space after the minus sign, and integers of
        any length (those beyond 64 bits as doubles). Out-of-range values become infinity or zero. */
    bool looseNumber (juce::var& result)
    {
        bool negative = false;
        // value has already checked that p is not at end before this dereference.
        if (*p == '-')
        {
            negative = true;
            ++p;
            skipWhitespace();
        }

        // Digits, point and exponent are gathered into one string without the sign, which is
        // applied at the end. White space is allowed only right after the minus sign.
        std::string digits;
        auto take = [this, &digits]
        {
            const auto* from = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            digits.append (from, p);
            return p != from;
        };

        if (! take())
            return false;

        bool isInteger = true;
        bool negativeExponent = false;
        if (p != end && *p == '.')
        {
            isInteger = false;
            digits += *p++;
            // A point need not be followed by digits here: "1." reads as the double 1.
            take();
        }
        if (p != end && (*p == 'e' || *p == 'E'))
        {
            isInteger = false;
            digits += *p++;
            if (p != end && (*p == '+' || *p == '-'))
            {
                negativeExponent = *p == '-';
                digits += *p++;
            }
            if (! take())
                return false;
        }

        juce::int64 whole = 0;
        // An integer too large for int64 fails from_chars as out of range and drops to the double
        // path.
        if (isInteger && std::from_chars (digits.data(), digits.data() + digits.size(), whole).ec == std::errc())
        {
            if (negative)
                whole = -whole;
            if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
                result = (int) whole;
            else
                result = whole;
            return true;
        }

        double d = 0;
        const auto parsed = std::from_chars (digits.data(), digits.data() + digits.size(), d);
        // Example: 1e400 gives infinity and 1e-400 gives 0. An integer too long even for a double
        // also becomes infinity.
        if (parsed.ec == std::errc::result_out_of_range)
            d = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        else if (parsed.ec != std::errc())
            return false;
        result = negative ? -d : d;
        return true;
    }
};
} // namespace

juce::var readJson (const char* bytes, size_t size, size_t maxBytes)
{
    // The strict path requires the whole input to be strict UTF-8 within maxBytes. Any failure,
    // null input included, gives a void var with no reason.
    if (bytes == nullptr || size > maxBytes || ! isStrictUtf8 (bytes, size))
        return {};

    // A byte order mark is tolerated at the very start of a file.
    if (size >= 3 && memcmp (bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }

    juce::var result;
    // The reader is not lenient, so any text after the document makes the read fail.
    Reader reader (bytes, size);
    if (! reader.document (result))
        return {};
    return result;
}

// Produces UTF-8 from a file's bytes. It takes UTF-16 with a byte order mark in either byte order,
// and otherwise UTF-8, with Latin-1 for bytes that are not valid UTF-8. Decoding stops at a zero
// unit or byte.
std::string decodeLocalText (const char* bytes, size_t size)
{
    std::string text;
    if (bytes == nullptr)
        return text;
    text.reserve (size);
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);

    auto append = [&text] (juce::juce_wchar ch)
    {
        char buffer[4];
        juce::CharPointer_UTF8 end (buffer);
        end.write (ch);
        text.append (buffer, (size_t) (end.getAddress() - buffer));
    };

    const bool littleEndian = size >= 2 && s[0] == 0xFF && s[1] == 0xFE;
    const bool bigEndian = size >= 2 && s[0] == 0xFE && s[1] == 0xFF;
    if (littleEndian || bigEndian)
    {
        // In little-endian order the second byte of a unit is the high one.
        auto unitAt = [s, littleEndian] (size_t i)
        { return (juce::juce_wchar) (littleEndian ? (s[i] | (s[i + 1] << 8)) : ((s[i] << 8) | s[i + 1])); };

        // A trailing odd byte is dropped; lone surrogates become U+FFFD.
        for (size_t i = 2; i + 1 < size; i += 2)
        {
            auto unit = unitAt (i);
            if (unit == 0)
                break; // a String ended there
            // The i + 3 < size test makes sure a second unit is present before the two are paired.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size)
            {
                const auto low = unitAt (i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    append (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            append (unit >= 0xD800 && unit <= 0xDFFF ? (juce::juce_wchar) 0xFFFD : unit);
        }
        return text;
    }

    size_t i = 0;
    if (size >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        i = 3;

    // UTF-8 where the bytes are UTF-8; every other byte is a Latin-1 letter.
    while (i < size && s[i] != 0)
    {
        // Example: a lone byte 0xE9 is not a valid sequence and becomes U+00E9, written as two
        // UTF-8 bytes.
        if (const auto n = validUtf8SequenceLength (s + i, size - i); n > 0)
        {
            text.append (bytes + i, (size_t) n);
            i += (size_t) n;
        }
        else
        {
            append ((juce::juce_wchar) s[i++]);
        }
    }
    return text;
}

// Unlike readJson, it decodes rather than requiring strict UTF-8, reads leniently, and gives a
// reason on every failure. maxBytes applies to the raw bytes, before decoding.
LocalJson readLocalJson (const char* bytes, size_t size, size_t maxBytes)
{
    LocalJson reading;
    if (bytes == nullptr || size > maxBytes)
    {
        reading.problem = "it is larger than " + juce::String ((juce::int64) maxBytes) + " bytes";
        return reading;
    }

    const auto text = decodeLocalText (bytes, size);
    Reader reader (text.data(), text.size(), true);
    juce::var result;
    if (reader.document (result))
    {
        reading.value = result;
        return reading;
    }

    if (reader.tooDeep())
    {
        reading.problem = "it is nested more than " + juce::String (maxJsonDepth) + " levels deep";
        return reading;
    }

    int line = 1, column = 1;
    const auto* stop = reader.position();
    for (const auto* c = text.data(); c < stop; ++c)
    {
        if (*c == '\n')
        {
            ++line;
            column = 1;
        }
        else if ((*c & 0xC0) != 0x80)
        {
            ++column;
        }
    }
    // Input of only white space, an empty file included, is reported as empty rather than as a
    // syntax error.
    reading.problem = text.find_first_not_of (" \t\n\r") == std::string::npos
                          ? juce::String ("it is empty")
                          : "it is not JSON that can be read (line " + juce::String (line) + ", column " +
                                juce::String (column) + ")";
    return reading;
}

juce::var readJson (const juce::String& text, size_t maxBytes)
{
    return readJson (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes);
}

juce::var readJsonFile (const juce::File& file, size_t maxBytes)
{
    // A size that cannot be read (negative) or that exceeds maxBytes gives void before anything is
    // loaded.
    if (! file.existsAsFile() || file.getSize() < 0 || (juce::uint64) file.getSize() > maxBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return readJson (static_cast<const char*> (bytes.getData()), bytes.getSize(), maxBytes);
}

FileBytes readFileBytes (const juce::File& file, size_t maxBytes)
{
    FileBytes read;
    // Unlike readJsonFile, it returns the bytes with a reason for the log line instead of a void
    // value.
    if (file.getSize() < 0 || (juce::uint64) file.getSize() > maxBytes)
        read.problem = "it is larger than " + juce::String ((juce::int64) maxBytes) + " bytes";
    else if (! file.loadFileAsData (read.bytes))
        read.problem = "it could not be opened";
    return read;
}

juce::String writeJson (const juce::var& value, bool allOnOneLine)
{
    const auto text = juce::JSON::toString (value, allOnOneLine);
    const auto* s = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    // JUCE escapes every character outside printable ASCII, those outside the BMP as a surrogate pair. The
    // pairs are put back as UTF-8; every other escape stays as JUCE wrote it.
    juce::MemoryOutputStream out;
    auto unitAt = [s, size] (size_t i, juce::juce_wchar& unit)
    {
        if (i + 6 > size || s[i] != '\\' || s[i + 1] != 'u')
            return false;
        unit = 0;
        for (size_t k = i + 2; k < i + 6; ++k)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) s[k]);
            if (digit < 0)
                return false;
            unit = (unit << 4) | (juce::juce_wchar) digit;
        }
        return true;
    };

    for (size_t i = 0; i < size;)
    {
        if (s[i] != '\\')
        {
            out.writeByte (s[i++]);
            continue;
        }

        juce::juce_wchar high = 0, low = 0;
        if (unitAt (i, high) && high >= 0xD800 && high <= 0xDBFF && unitAt (i + 6, low) && low >= 0xDC00 &&
            low <= 0xDFFF)
        {
            out.appendUTF8Char (0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
            i += 12;
            continue;
        }

        // Any other escape, "\\" included, is copied whole so that its second character is not looked at again.
        out.writeByte (s[i++]);
        if (i < size)
            out.writeByte (s[i++]);
    }

    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

} // namespace vantorel
