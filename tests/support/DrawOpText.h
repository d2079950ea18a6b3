#pragma once

#include "editor/MainViewLayout.h"

#include <ostream>
#include <vector>

namespace juce
{
/** Lets gtest print juce::String values in failure messages. */
inline void PrintTo (const String& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
} // namespace juce

namespace vantorel::test
{

/** One line per drawing step, e.g. "fillEllipse 44 48 12 12 ffe02222" or
    "text 'ZINT' 156 40 48 28 ffffffff Montserrat 20 bold left", so lists compare and print readably. */
juce::String describe (const DrawOp& op);
std::vector<juce::String> describe (const std::vector<DrawOp>& ops);

/** "plain", "bold", "italic" or "bold italic". */
juce::String styleName (const juce::Font& font);

} // namespace vantorel::test
