#pragma once

// Readable gtest failure messages for JUCE values.
#include <juce_core/juce_core.h>

#include <ostream>

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "[";
    for (int i = 0; i < strings.size(); ++i)
        *os << (i > 0 ? ", " : "") << '"' << strings[i] << '"';
    *os << "]";
}

inline void PrintTo (const var& value, std::ostream* os)
{
    *os << JSON::toString (value, true);
}
} // namespace juce
