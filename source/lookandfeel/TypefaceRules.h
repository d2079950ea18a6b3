#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

enum class EmbeddedFace
{
    none, // let the base look-and-feel answer
    regular,
    bold,
    light
};

/** Which embedded face answers a font request, given which faces loaded. */
EmbeddedFace chooseFace (const juce::String& typefaceName, const juce::String& typefaceStyle, bool haveRegular,
                         bool haveBold, bool haveLight);

} // namespace vantorel
