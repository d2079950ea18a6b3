// The main view's Attach and SETTINGS buttons, drawn into images and probed.
#include "lookandfeel/AppLookAndFeel.h"
#include "lookandfeel/VantorelButtonLookAndFeel.h"
#include "support/PixelProbe.h"

#include <gtest/gtest.h>

using vantorel::test::differingPixels;
using vantorel::test::drawn;
using vantorel::test::pixelNear;

namespace
{
/** Installs the embedded fonts as the default for one test, as an open editor does. */
class VantorelButtonLookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&fonts);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    juce::TextButton& makeButton (const juce::String& text, juce::Colour background, juce::Colour textColour,
                                  int w = 80, int h = 28)
    {
        auto& b = *buttons.add (std::make_unique<juce::TextButton> (text));
        b.setColour (juce::TextButton::buttonColourId, background);
        b.setColour (juce::TextButton::textColourOffId, textColour);
        b.setSize (w, h);
        return b;
    }

    juce::Image textOf (juce::TextButton& button, bool highlighted = false, bool down = false)
    {
        return drawn (button.getWidth(), button.getHeight(),
                      [&] (juce::Graphics& g) { lnf.drawButtonText (g, button, highlighted, down); });
    }

    juce::Image reference (const juce::String& text, const juce::Font& font, juce::Colour colour, int w = 80,
                           int h = 28)
    {
        return drawn (w, h,
                      [&] (juce::Graphics& g)
                      {
                          g.setFont (font);
                          g.setColour (colour);
                          g.drawText (text, juce::Rectangle<int> (0, 0, w, h), juce::Justification::centred, true);
                      });
    }

    AppLookAndFeel fonts;
    VantorelButtonLookAndFeel lnf;
    juce::OwnedArray<juce::TextButton> buttons;
};
} // namespace

TEST_F (VantorelButtonLookAndFeelTest, FillIsDarkenedWhenHighlightedMoreWhenDownAndDownWins)
{
    struct Case
    {
        juce::uint32 base;
        bool highlighted, down;
        juce::uint32 expected;
    };
    // Each channel times 1/1.05 or 1/1.1, truncated: 255 -> 242 or 231, 144 -> 137 or 130, 30 -> 28 or 27.
    const Case cases[] = {
        { 0xffffffff, false, false, 0xffffffff }, { 0xffffffff, true, false, 0xfff2f2f2 },
        { 0xffffffff, false, true, 0xffe7e7e7 },  { 0xffffffff, true, true, 0xffe7e7e7 },
        { 0xff1e90ff, false, false, 0xff1e90ff }, { 0xff1e90ff, true, false, 0xff1c89f2 },
        { 0xff1e90ff, false, true, 0xff1b82e7 },  { 0xff1e90ff, true, true, 0xff1b82e7 },
    };
    for (const auto& c : cases)
    {
        auto& button = makeButton ("Attach", juce::Colour (c.base), juce::Colours::black);
        const auto image =
            drawn (80, 28,
                   [&] (juce::Graphics& g)
                   { lnf.drawButtonBackground (g, button, juce::Colour (c.base), c.highlighted, c.down); });
        SCOPED_TRACE (juce::String::toHexString ((int) c.base) + " highlighted " + juce::String ((int) c.highlighted) +
                      " down " + juce::String ((int) c.down));
        EXPECT_TRUE (pixelNear (image, 40, 14, c.expected, 0));
        EXPECT_TRUE (pixelNear (image, 1, 1, c.expected, 0));
        EXPECT_TRUE (pixelNear (image, 78, 26, c.expected, 0));
    }
}

TEST_F (VantorelButtonLookAndFeelTest, FillIsSquareAndInsetByHalfAPixel)
{
    auto& button = makeButton ("Attach", juce::Colours::white, juce::Colours::black);
    const auto image = drawn (
        80, 28, [&] (juce::Graphics& g) { lnf.drawButtonBackground (g, button, juce::Colours::white, false, false); });

    // Edge pixels are half covered, corners a quarter: square corners, no rounding, no outline.
    EXPECT_NEAR (image.getPixelAt (0, 14).getAlpha(), 128, 2);
    EXPECT_NEAR (image.getPixelAt (79, 14).getAlpha(), 128, 2);
    EXPECT_NEAR (image.getPixelAt (40, 0).getAlpha(), 128, 2);
    EXPECT_NEAR (image.getPixelAt (40, 27).getAlpha(), 128, 2);
    EXPECT_NEAR (image.getPixelAt (0, 0).getAlpha(), 64, 2);
    EXPECT_NEAR (image.getPixelAt (79, 27).getAlpha(), 64, 2);
}

TEST_F (VantorelButtonLookAndFeelTest, PassedColourIsUsedNotTheColourId)
{
    auto& button = makeButton ("Attach", juce::Colours::white, juce::Colours::black);
    const auto image = drawn (80, 28,
                              [&] (juce::Graphics& g)
                              { lnf.drawButtonBackground (g, button, juce::Colour (0xff102030), false, false); });
    EXPECT_TRUE (pixelNear (image, 40, 14, 0xff102030, 0));
}

TEST_F (VantorelButtonLookAndFeelTest, SettingsBlueGetsBoldAndEverythingElseLight)
{
    const auto bold = juce::Font ("Montserrat", 12.0f, juce::Font::bold);
    const auto light = juce::Font ("Montserrat Light", 12.0f, juce::Font::plain);
    const auto white = juce::Colours::white;

    const auto boldSettings = reference ("SETTINGS", bold, white);
    const auto lightSettings = reference ("SETTINGS", light, white);
    ASSERT_GT (differingPixels (boldSettings, lightSettings), 20) << "the two faces must look different";

    auto& settings = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), white);
    EXPECT_EQ (differingPixels (textOf (settings), boldSettings), 0);

    // Same blue at another alpha is not an exact match.
    auto& translucent = makeButton ("SETTINGS", juce::Colour (0x801e90ff), white);
    EXPECT_EQ (differingPixels (textOf (translucent), lightSettings), 0);

    auto& attach = makeButton ("Attach", juce::Colours::white, juce::Colours::black);
    EXPECT_EQ (differingPixels (textOf (attach), reference ("Attach", light, juce::Colours::black)), 0);
}

TEST_F (VantorelButtonLookAndFeelTest, TextColourIsTheOffColourInEveryState)
{
    auto& settings = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), juce::Colour (0xff00ff00));
    const auto normal = textOf (settings);
    EXPECT_GT (vantorel::test::brightestChannel (normal, normal.getBounds()), 200);
    EXPECT_EQ (differingPixels (textOf (settings, true, false), normal), 0);
    EXPECT_EQ (differingPixels (textOf (settings, false, true), normal), 0);
    EXPECT_EQ (differingPixels (textOf (settings, true, true), normal), 0);

    // Only green is ever drawn.
    for (int y = 0; y < normal.getHeight(); ++y)
        for (int x = 0; x < normal.getWidth(); ++x)
        {
            const auto c = normal.getPixelAt (x, y);
            ASSERT_EQ (c.getRed(), 0);
            ASSERT_EQ (c.getBlue(), 0);
        }
}

TEST_F (VantorelButtonLookAndFeelTest, LongTextIsShortenedWithAnEllipsis)
{
    auto& button = makeButton ("A much longer label than fits", juce::Colours::white, juce::Colours::black, 60, 28);
    const auto light = juce::Font ("Montserrat Light", 12.0f, juce::Font::plain);
    EXPECT_EQ (differingPixels (textOf (button), reference (button.getButtonText(), light, juce::Colours::black, 60)),
               0);

    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (light, button.getButtonText(), 0.0f, 0.0f, 60.0f, true);
    ASSERT_GT (glyphs.getNumGlyphs(), 0);
    EXPECT_EQ (glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter(), (juce::juce_wchar) '.');
}

TEST_F (VantorelButtonLookAndFeelTest, ZeroAndOnePixelButtonsDrawNoFill)
{
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 0, 28 }, { 80, 0 }, { 1, 1 }, { 1, 28 }, { 80, 1 } };
    for (const auto& size : sizes)
    {
        const int w = size.first, h = size.second;
        auto& button = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), juce::Colours::white, w, h);
        const auto image =
            drawn (84, 32,
                   [&] (juce::Graphics& g)
                   {
                       for (const auto highlighted : { false, true })
                           for (const auto down : { false, true })
                               lnf.drawButtonBackground (g, button, juce::Colour (0xff1e90ff), highlighted, down);
                       if (w == 0 || h == 0)
                           lnf.drawButtonText (g, button, false, false);
                   });
        EXPECT_EQ (vantorel::test::brightestChannel (image, image.getBounds()), 0) << w << " x " << h;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << w << " x " << h;
    }
}

TEST_F (VantorelButtonLookAndFeelTest, DisabledButtonLooksLikeAnEnabledOne)
{
    auto& button = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), juce::Colours::white);
    const auto paint = [&]
    {
        return drawn (80, 28,
                      [&] (juce::Graphics& g)
                      {
                          lnf.drawButtonBackground (g, button, juce::Colour (0xff1e90ff), false, false);
                          lnf.drawButtonText (g, button, false, false);
                      });
    };
    const auto enabled = paint();
    button.setEnabled (false);
    EXPECT_EQ (differingPixels (paint(), enabled), 0);
}
