/*
 * Checks UTF-8 one sequence at a time with validUtf8SequenceLength, which the other functions here
 * build on. isStrictUtf8 walks the buffer sequence by sequence and stops at the first failure. The
 * two converters either refuse the whole buffer or copy valid sequences and put U+FFFD in place of
 * each bad byte.
 */
#include "core/Utf8.h"

namespace vantorel
{

int validUtf8SequenceLength (const unsigned char* s, size_t available)
{
    if (available == 0)
        return 0;

    const auto c = s[0];
    // A zero byte is not in this range and falls through every branch to return 0, so strict text
    // can never hold one.
    if (c >= 0x01 && c < 0x80)
        return 1;

    auto continuation = [&] (size_t i) { return i < available && (s[i] & 0xC0) == 0x80; };

    // 0xC0 and 0xC1 could only encode code points below 0x80 (overlong), so two-byte leads start
    // at 0xC2.
    if (c >= 0xC2 && c <= 0xDF)
        return continuation (1) ? 2 : 0;

    if (c >= 0xE0 && c <= 0xEF)
    {
        if (! continuation (1) || ! continuation (2))
            return 0;
        if (c == 0xE0 && s[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && s[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }

    if (c >= 0xF0 && c <= 0xF4)
    {
        if (! continuation (1) || ! continuation (2) || ! continuation (3))
            return 0;
        if (c == 0xF0 && s[1] < 0x90)
            return 0; // overlong
        if (c == 0xF4 && s[1] >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }

    return 0;
}

bool isStrictUtf8 (const char* bytes, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < size;)
    {
        const auto n = validUtf8SequenceLength (s + i, size - i);
        if (n == 0)
            return false;
        i += (size_t) n;
    }
    return true;
}

std::optional<juce::String> stringFromStrictUtf8 (const char* bytes, size_t size)
{
    // juce::String::fromUTF8 takes an int length, so larger buffers are refused before the scan.
    if (size > (size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (bytes, size))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes, (int) size);
}

juce::String stringFromUtf8Replacing (const char* bytes, size_t size)
{
    // Fast path: valid input is converted directly without the copying loop.
    if (size <= (size_t) std::numeric_limits<int>::max() && isStrictUtf8 (bytes, size))
        return juce::String::fromUTF8 (bytes, (int) size);

    static constexpr char replacement[] = "\xEF\xBF\xBD";
    juce::MemoryOutputStream out;
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < size;)
    {
        const auto n = validUtf8SequenceLength (s + i, size - i);
        if (n == 0)
        {
            out.write (replacement, 3);
            // Skipping one byte lets a valid sequence right after a broken one survive. For
            // example, E2 82 41 gives 0 at E2 (0x41 is no continuation), then 0 at the lone 0x82,
            // then copies 'A', so the output is two U+FFFD followed by A.
            ++i;
        }
        else
        {
            out.write (s + i, (size_t) n);
            i += (size_t) n;
        }
    }
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

bool holdsStrictUtf8 (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    // toRawUTF8 is zero-terminated, so strlen covers exactly the bytes the String holds.
    return isStrictUtf8 (bytes, strlen (bytes));
}

} // namespace vantorel
