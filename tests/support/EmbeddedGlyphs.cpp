/*
 * Checks which characters the bundled font files actually contain, and records which glyphs a
 * paint routine draws. Together these let tests find text that would fall back to a missing glyph.
 * EmbeddedGlyphs loads each bundled face with FreeType once and answers per-character queries.
 * glyphsDrawnBy paints through a software renderer subclass that logs every glyph with its font
 * before drawing it.
 */
#include "support/EmbeddedGlyphs.h"

// Reads the font files with FreeType and relies on JUCE's FreeType faces numbering glyphs by character.
#if JUCE_LINUX

#include "lookandfeel/TypefaceRules.h"

#include <BinaryData.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace vantorel::test
{

EmbeddedGlyphs::EmbeddedGlyphs()
{
    FT_Library ft = nullptr;
    // If FreeType fails to start, the library and faces are left unset and every lookup reports
    // the character as missing.
    if (FT_Init_FreeType (&ft) != 0)
        return;
    library = ft;

    const std::pair<const char*, int> files[] = {
        { BinaryData::Montserrat_400Regular_ttf, BinaryData::Montserrat_400Regular_ttfSize },
        { BinaryData::Montserrat_700Bold_ttf, BinaryData::Montserrat_700Bold_ttfSize },
        { BinaryData::Montserrat_300Light_ttf, BinaryData::Montserrat_300Light_ttfSize },
    };
    // Slot order matches the files above: 0 regular, 1 bold, 2 light. A file that fails to load
    // leaves its slot unset.
    for (size_t i = 0; i < faces.size(); ++i)
    {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face (ft, reinterpret_cast<const FT_Byte*> (files[i].first), files[i].second, 0, &face) == 0)
            faces[i] = face;
    }
}

EmbeddedGlyphs::~EmbeddedGlyphs()
{
    for (auto* face : faces)
        if (face != nullptr)
            FT_Done_Face (static_cast<FT_Face> (face));
    if (library != nullptr)
        FT_Done_FreeType (static_cast<FT_Library> (library));
}

bool EmbeddedGlyphs::has (const juce::Font& font, juce::juce_wchar character) const
{
    void* face = nullptr;
    // Uses the same face-choosing rule as the look-and-feel, so the check matches the face that
    // would really render.
    switch (chooseFace (font.getTypefaceName(), font.getTypefaceStyle(), true, true, true))
    {
        case EmbeddedFace::regular:
            face = faces[0];
            break;
        case EmbeddedFace::bold:
            face = faces[1];
            break;
        case EmbeddedFace::light:
            face = faces[2];
            break;
        case EmbeddedFace::none:
            break;
    }
    // FreeType returns index 0 for a character the face lacks, and a font that maps to no embedded
    // face counts as lacking everything.
    return face != nullptr && FT_Get_Char_Index (static_cast<FT_Face> (face), (FT_ULong) character) != 0;
}

juce::String EmbeddedGlyphs::missing (const juce::Font& font, const juce::String& text) const
{
    juce::String lacking;
    // Line breaks are ignored, and each missing character is listed once in first-seen order, so
    // "abca" lacking 'a' gives "a".
    for (auto c : text)
        if (c != '\n' && c != '\r' && ! has (font, c) && ! lacking.containsChar (c))
            lacking << juce::String::charToString (c);
    return lacking;
}

namespace
{
/** A software renderer that notes every glyph before drawing it. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecorder (const juce::Image& image)
        : LowLevelGraphicsSoftwareRenderer (image)
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        // The embedded faces number their glyphs by character.
        glyphs.push_back ({ getFont(), (juce::juce_wchar) glyphNumber });
        // The glyph is still drawn, so recording does not change what gets painted.
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<DrawnGlyph> glyphs;
};
} // namespace

std::vector<DrawnGlyph> glyphsDrawnBy (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // A software image is required so the software renderer can draw into it, and sizes are
    // clamped to at least one pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true,
                       juce::SoftwareImageType());
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        paint (g);
    }
    return recorder.glyphs;
}

std::vector<DrawnGlyph> glyphsDrawnBy (juce::Component& component)
{
    // Passing true paints while ignoring the component's alpha level, so faded components still
    // report their glyphs.
    return glyphsDrawnBy (component.getWidth(), component.getHeight(),
                          [&component] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

} // namespace vantorel::test

#endif
