/*
 * Gives the editor's fonts the embedded Montserrat faces: the constructor loads three faces from
 * compiled-in data, and each typeface request asks chooseFace which of them fits the font's name
 * and style, falling back to the base look-and-feel.
 */
#include "lookandfeel/AppLookAndFeel.h"

#include "lookandfeel/TypefaceRules.h"

#include <BinaryData.h>

AppLookAndFeel::AppLookAndFeel()
{
    // A face that fails to load stays null, and the null checks below stop chooseFace from picking
    // it.
    regularTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Montserrat_400Regular_ttf,
                                                               (size_t) BinaryData::Montserrat_400Regular_ttfSize);
    boldTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Montserrat_700Bold_ttf,
                                                            (size_t) BinaryData::Montserrat_700Bold_ttfSize);
    lightTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Montserrat_300Light_ttf,
                                                             (size_t) BinaryData::Montserrat_300Light_ttfSize);
}

AppLookAndFeel::~AppLookAndFeel() = default;

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // For example, "Montserrat" with style "Bold Italic" gets boldTypeface, or regularTypeface
    // when the bold face is null.
    switch (vantorel::chooseFace (font.getTypefaceName(), font.getTypefaceStyle(), regularTypeface != nullptr,
                                  boldTypeface != nullptr, lightTypeface != nullptr))
    {
        case vantorel::EmbeddedFace::regular: return regularTypeface;
        case vantorel::EmbeddedFace::bold:    return boldTypeface;
        case vantorel::EmbeddedFace::light:   return lightTypeface;
        case vantorel::EmbeddedFace::none:    break;
    }
    return LookAndFeel::getTypefaceForFont (font);
}
