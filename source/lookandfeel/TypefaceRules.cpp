#include "lookandfeel/TypefaceRules.h"

namespace vantorel
{

EmbeddedFace chooseFace (const juce::String& name, const juce::String& style, bool haveRegular, bool haveBold,
                         bool haveLight)
{
    if (name == "Montserrat Light")
        return haveLight ? EmbeddedFace::light : EmbeddedFace::none;

    if (name != "Montserrat")
        return EmbeddedFace::none;

    // "contains bold anywhere, any case" already covers the whole-word test.
    if (style.containsIgnoreCase ("bold") && haveBold)
        return EmbeddedFace::bold;

    return haveRegular ? EmbeddedFace::regular : EmbeddedFace::none;
}

} // namespace vantorel
