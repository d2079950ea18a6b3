/*
 * Turns recorded drawing steps into short, stable text lines so tests can compare whole paint
 * sequences and print them readably on failure. Each step kind gets its own format, and shared
 * small formatters keep numbers, rectangles and colours uniform across formats.
 */
#include "support/DrawOpText.h"

namespace vantorel::test
{
namespace
{
juce::String number (float v)
{
    // Whole values print without decimals, so 12.0 gives "12". Others are rounded to two places
    // and trailing zeros dropped, so 12.5 becomes "12.50" and then "12.5".
    if (v == (float) (int) v)
        return juce::String ((int) v);
    return juce::String (v, 2).trimCharactersAtEnd ("0");
}

juce::String box (juce::Rectangle<float> r)
{
    return number (r.getX()) + " " + number (r.getY()) + " " + number (r.getWidth()) + " " + number (r.getHeight());
}

juce::String colour (juce::Colour c)
{
    // Alpha comes first and leading zeros are kept, so every colour is exactly eight hex digits,
    // e.g. "ffe02222".
    return juce::String::toHexString ((int) c.getARGB()).paddedLeft ('0', 8);
}

juce::String justification (juce::Justification j)
{
    if (j == juce::Justification::left)
        return "left";
    if (j == juce::Justification::centredLeft)
        return "centredLeft";
    if (j == juce::Justification::centred)
        return "centred";
    // Equality compares the whole flag set, so any combination other than the three named ones
    // prints its raw flag number.
    return "justification" + juce::String (j.getFlags());
}
} // namespace

juce::String styleName (const juce::Font& font)
{
    if (font.isBold() && font.isItalic())
        return "bold italic";
    if (font.isBold())
        return "bold";
    if (font.isItalic())
        return "italic";
    return "plain";
}

juce::String describe (const DrawOp& op)
{
    using Kind = DrawOp::Kind;
    const auto shape = [&op] (const char* name)
    {
        juce::String s = juce::String (name) + " " + box (op.area) + " " + colour (op.colour);
        // Thickness and corner size are only appended when non-zero, which keeps plain fills
        // short.
        if (op.lineThickness != 0.0f)
            s << " t" << number (op.lineThickness);
        if (op.cornerSize != 0.0f)
            s << " c" << number (op.cornerSize);
        return s;
    };

    switch (op.kind)
    {
        case Kind::fillRect:
            return shape ("fillRect");
        case Kind::drawRect:
            return shape ("drawRect");
        case Kind::fillEllipse:
            return shape ("fillEllipse");
        case Kind::drawEllipse:
            return shape ("drawEllipse");
        case Kind::fillRoundedRect:
            return shape ("fillRoundedRect");
        case Kind::drawRoundedRect:
            return shape ("drawRoundedRect");
        case Kind::text:
            // The font is described by typeface name, height and style so that font swaps show up
            // in diffs.
            return "text '" + op.text + "' " + box (op.area) + " " + colour (op.colour) + " " +
                   op.font.getTypefaceName() + " " + number (op.font.getHeight()) + " " + styleName (op.font) + " " +
                   justification (op.justification);
        case Kind::image:
            return "image " + box (op.area) + " " + juce::String (op.image.getWidth()) + "x" +
                   juce::String (op.image.getHeight());
        case Kind::saveAndClip:
            return "clip " + box (op.area);
        case Kind::restore:
            return "restore";
    }
    // Only reached for a kind value outside the enumeration.
    return "?";
}

std::vector<juce::String> describe (const std::vector<DrawOp>& ops)
{
    std::vector<juce::String> lines;
    for (const auto& op : ops)
        lines.push_back (describe (op));
    return lines;
}

} // namespace vantorel::test
