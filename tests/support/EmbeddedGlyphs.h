#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace vantorel::test
{

/** Tells which characters the embedded Montserrat faces really contain, read from the font files with
    FreeType. JUCE would draw a character missing from a face as that face's empty box without saying so. */
class EmbeddedGlyphs
{
public:
    EmbeddedGlyphs();
    ~EmbeddedGlyphs();

    /** Whether the face AppLookAndFeel picks for the font has the character; false when the font names no
        embedded face. */
    bool has (const juce::Font&, juce::juce_wchar) const;

    /** The characters of a text that the font's face lacks, each once. Line breaks are layout, not glyphs. */
    juce::String missing (const juce::Font&, const juce::String& text) const;

private:
    void* library = nullptr;
    std::array<void*, 3> faces{}; // regular, bold, light

    JUCE_DECLARE_NON_COPYABLE (EmbeddedGlyphs)
};

/** One glyph as painting hands it to the graphics context. */
struct DrawnGlyph
{
    juce::Font font;
    juce::juce_wchar character;
};

/** Runs a paint function into an image of the given size and returns every glyph it drew. */
std::vector<DrawnGlyph> glyphsDrawnBy (int width, int height, const std::function<void (juce::Graphics&)>& paint);

/** Paints a component with all its children and returns every glyph drawn. */
std::vector<DrawnGlyph> glyphsDrawnBy (juce::Component&);

} // namespace vantorel::test
