#include "notarization/SessionHash.h"

namespace vantorel
{
namespace
{
using u64 = std::uint64_t;

juce::String hex16 (u64 value)
{
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
}
} // namespace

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
    // Size 255 and time 1000 give "ff1000" behind 58 zeros.
    return (juce::String::toHexString (fileSize) + juce::String (modificationTimeMs)).paddedLeft ('0', 64);
}

} // namespace vantorel
