#include "core/JsonText.h"

#include "core/Utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vantorel
{
namespace
{
class Reader
{
public:
    Reader (const char* text, size_t length)
        : p (text)
        , end (text + length)
    {
    }

    bool document (juce::var& result)
    {
        skipWhitespace();
        if (p == end || (*p != '{' && *p != '['))
            return false;
        if (! value (result, 0))
            return false;
        skipWhitespace();
        return p == end;
    }

private:
    const char* p;
    const char* const end;

    void skipWhitespace()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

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
            {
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
                return number (result);
        }
    }

    bool object (juce::var& result, int depth)
    {
        if (depth > maxJsonDepth)
            return false;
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
            juce::String name;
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
        skipWhitespace();
        if (p != end && (*p == ',' || *p == closing))
            return *p++ == ',' ? Next::another : Next::closed;
        return Next::broken;
    }

    bool array (juce::var& result, int depth)
    {
        if (depth > maxJsonDepth)
            return false;
        ++p; // '['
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
        ++p; // '"'
        juce::MemoryOutputStream out;
        for (;;)
        {
            if (p == end)
                return false;

            const auto c = (unsigned char) *p;
            if (c == '"')
            {
                ++p;
                break;
            }
            if (c < 0x20)
                return false; // raw control characters are not JSON

            if (c != '\\')
            {
                // The whole text was checked to be strict UTF-8 before reading.
                const auto* start = p++;
                while (p != end && *p != '"' && *p != '\\' && (unsigned char) *p >= 0x20)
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
                    return false;
            }

            if (ch == 0)
                return false; // a String would end there
            out.appendUTF8Char (ch);
        }

        result = juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
        return true;
    }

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
        if (parsed.ptr != p)
            return false;
        result = parsed.ec == std::errc() && std::isfinite (d) ? juce::var (d) : juce::var();
        return true;
    }
};
} // namespace

juce::var readJson (const char* bytes, size_t size, size_t maxBytes)
{
    if (bytes == nullptr || size > maxBytes || ! isStrictUtf8 (bytes, size))
        return {};

    // A byte order mark is tolerated at the very start of a file.
    if (size >= 3 && memcmp (bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }

    juce::var result;
    Reader reader (bytes, size);
    if (! reader.document (result))
        return {};
    return result;
}

juce::var readJson (const juce::String& text, size_t maxBytes)
{
    return readJson (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes);
}

juce::var readJsonFile (const juce::File& file, size_t maxBytes)
{
    if (! file.existsAsFile() || file.getSize() < 0 || (juce::uint64) file.getSize() > maxBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return readJson (static_cast<const char*> (bytes.getData()), bytes.getSize(), maxBytes);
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
