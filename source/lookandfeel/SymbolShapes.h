#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vantorel
{

/** "▼" (U+25BC) and "🔗" (U+1F517), drawn as shapes of about the size a glyph would have. The embedded faces
    have no link mark and JUCE has no font fallback; the triangle is a shape too, so the row buttons do not
    depend on which build of the faces is embedded. */
constexpr juce::juce_wchar downTriangleCharacter = 0x25bc;
constexpr juce::juce_wchar linkCharacter = 0x1f517;

/** A filled triangle pointing down, centred in the area, sized like a glyph of the font height. */
juce::Path downTriangleShape (juce::Rectangle<float> area, float fontHeight);

/** Two chain links crossing the area's centre on the rising diagonal, as an outline to fill. */
juce::Path linkShape (juce::Rectangle<float> area, float fontHeight, bool bold);

/** The shape standing in for a text that is exactly one of the symbols above, or nothing. */
std::optional<juce::Path> symbolShape (const juce::String& text, juce::Rectangle<float> area, float fontHeight,
                                       bool bold);

} // namespace vantorel
