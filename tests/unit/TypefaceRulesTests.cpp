// Which embedded face answers a font request.
#include "lookandfeel/TypefaceRules.h"

#include <gtest/gtest.h>

using vantorel::chooseFace;
using vantorel::EmbeddedFace;

TEST (TypefaceRules, FaceByNameStyleAndWhatLoaded)
{
    // One font request: the font name and style, whether each of the regular, bold and light faces
    // loaded, and the face chooseFace must return.
    struct Case
    {
        const char* name;
        const char* style;
        bool regular, bold, light;
        EmbeddedFace expected;
    };
    // For the name Montserrat, the styles Bold, Bold Italic, BOLD and SemiBold give the bold face,
    // and other styles give the regular one. Montserrat Light gives the light face whatever the
    // style. A missing bold face falls back to regular. A missing regular face gives none even
    // when bold loaded, and a missing light face gives none.
    const Case cases[] = {
        { "Montserrat", "Regular", true, true, true, EmbeddedFace::regular },
        { "Montserrat", "Bold", true, true, true, EmbeddedFace::bold },
        { "Montserrat", "Italic", true, true, true, EmbeddedFace::regular },
        { "Montserrat", "Bold Italic", true, true, true, EmbeddedFace::bold },
        { "Montserrat", "BOLD", true, true, true, EmbeddedFace::bold },
        { "Montserrat", "SemiBold", true, true, true, EmbeddedFace::bold },
        // The light face is chosen by name only.
        { "Montserrat", "Light", true, true, true, EmbeddedFace::regular },
        { "Montserrat Light", "Regular", true, true, true, EmbeddedFace::light },
        { "Montserrat Light", "Bold", true, true, true, EmbeddedFace::light },
        // Names match exactly, letter case included.
        { "montserrat", "Bold", true, true, true, EmbeddedFace::none },
        { "MONTSERRAT", "Regular", true, true, true, EmbeddedFace::none },
        { "Montserrat light", "Regular", true, true, true, EmbeddedFace::none },
        { "Montserrat ", "Regular", true, true, true, EmbeddedFace::none },
        { "<Sans-Serif>", "Regular", true, true, true, EmbeddedFace::none },
        // Faces that failed to load fall back.
        { "Montserrat", "Bold", true, false, true, EmbeddedFace::regular },
        { "Montserrat", "Bold", false, false, true, EmbeddedFace::none },
        { "Montserrat", "Regular", false, true, true, EmbeddedFace::none },
        { "Montserrat Light", "Regular", true, true, false, EmbeddedFace::none },
    };
    // The failure message prints the loaded flags as digits: a missing bold face reads "Montserrat
    // / Bold loaded 101".
    for (const auto& c : cases)
        EXPECT_EQ (chooseFace (c.name, c.style, c.regular, c.bold, c.light), c.expected)
            << c.name << " / " << c.style << " loaded " << c.regular << c.bold << c.light;
}
