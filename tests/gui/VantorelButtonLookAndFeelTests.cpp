// The main view's Attach and SETTINGS buttons, drawn into images and probed.
#include "lookandfeel/AppLookAndFeel.h"
#include "lookandfeel/VantorelButtonLookAndFeel.h"
#include "support/PixelProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using vantorel::test::differingPixels;
using vantorel::test::drawn;
using vantorel::test::pixelNear;

namespace
{
/** Installs the embedded fonts as the default for one test, as an open editor does. */
class VantorelButtonLookAndFeelTest : public ::testing::Test
{
protected:
    // Clearing the typeface cache after installing the embedded fonts makes the family names used
    // below, such as "Montserrat Light", resolve against this test's default look and not against
    // faces cached by an earlier test.
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&fonts);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        // This must run before the fixture's `fonts` member is destroyed; otherwise the global
        // default would still point at it afterwards.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    // The `buttons` array owns each button it creates, so the returned reference stays valid for
    // the whole test, even when a loop makes several of them. The default 80 x 28 size matches the
    // images the tests draw into.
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
        // The image is exactly the button's size, and only the text is drawn, so any ink found
        // belongs to the label. The highlighted and down flags are passed straight through, so
        // tests can compare states.
        return drawn (button.getWidth(), button.getHeight(),
                      [&] (juce::Graphics& g) { lnf.drawButtonText (g, button, highlighted, down); });
    }

    /** Where the text's ink should land, worked out from the design rather than from the look's code:
        the line (curtailed with an ellipsis when too wide) is centred in the whole button, its box being its
        advance width by the font's height, and the ink is the glyph outlines within that box. */
    static juce::Rectangle<float> expectedInk (const juce::String& text, const juce::Font& font, int w, int h)
    {
        juce::GlyphArrangement glyphs;
        // Passing true asks for an ellipsis when the text is wider than w. The line starts at the
        // origin, so its glyph outlines sit relative to a baseline at y = 0.
        glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, (float) w, true);
        float advance = 0.0f;
        // The largest glyph right edge is the line's advance width, including any ellipsis.
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            advance = juce::jmax (advance, glyphs.getGlyph (i).getRight());
        juce::Path outline;
        glyphs.createPath (outline);
        // The line is centred horizontally. For example, an advance of 50 in an 80-pixel button
        // gives a left edge of 15.
        const auto left = ((float) w - advance) / 2.0f;
        // The font-height box is centred vertically, and then the ascent steps down to the
        // baseline. For example, h 28, height 14 and ascent 11 give 7 + 11 = 18.
        const auto baseline = ((float) h - font.getHeight()) / 2.0f + font.getAscent();
        return outline.getBounds().translated (left, baseline);
    }

    /** The pixels that carry any ink. */
    static juce::Rectangle<int> inkOf (const juce::Image& image)
    {
        // The result stays empty when no pixel has any alpha. Because any nonzero alpha counts,
        // faint anti-aliased fringes widen the box.
        juce::Rectangle<int> ink;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                        : ink.getUnion (juce::Rectangle<int> (x, y, 1, 1));
        return ink;
    }

    /** Passes when the drawn ink covers the expected outline's pixels, give or take one for smoothing. */
    static ::testing::AssertionResult inkLandsAt (const juce::Image& image, juce::Rectangle<float> expected)
    {
        const auto ink = inkOf (image);
        // Each edge is compared with the expected edge rounded outward, with one pixel of slack.
        // For example, an expected left of 15.3 floors to 15, so ink starting at 14, 15 or 16
        // passes. The right and bottom values are exclusive.
        const auto near = [] (float a, float b) { return std::abs (a - b) <= 1.01f; };
        if (near ((float) ink.getX(), std::floor (expected.getX())) &&
            near ((float) ink.getRight(), std::ceil (expected.getRight())) &&
            near ((float) ink.getY(), std::floor (expected.getY())) &&
            near ((float) ink.getBottom(), std::ceil (expected.getBottom())))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "ink at " << ink.toString() << ", expected around " << expected.toString();
    }

    /** The sum of the ink's alpha: a bold face lays down more of it than a light one. */
    static double inkMass (const juce::Image& image)
    {
        // Only alpha is summed, from 0 to 255 per pixel, so the result measures coverage whatever
        // the text colour.
        double mass = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                mass += image.getPixelAt (x, y).getAlpha();
        return mass;
    }

    AppLookAndFeel fonts;
    // The look under test is called directly, not installed on the buttons, so only the fonts
    // installed by SetUp affect it.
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
        // Each case gets a fresh button whose colour id matches the passed colour. The case
        // therefore tests darkening and not which colour is chosen.
        auto& button = makeButton ("Attach", juce::Colour (c.base), juce::Colours::black);
        const auto image =
            drawn (80, 28,
                   [&] (juce::Graphics& g)
                   { lnf.drawButtonBackground (g, button, juce::Colour (c.base), c.highlighted, c.down); });
        SCOPED_TRACE (juce::String::toHexString ((int) c.base) + " highlighted " + juce::String ((int) c.highlighted) +
                      " down " + juce::String ((int) c.down));
        // Three samples at the centre and just inside opposite corners, each with zero tolerance,
        // show that the darkened fill is uniform. The cases where down and highlighted are both
        // true expect the down value.
        EXPECT_TRUE (pixelNear (image, 40, 14, c.expected, 0));
        EXPECT_TRUE (pixelNear (image, 1, 1, c.expected, 0));
        EXPECT_TRUE (pixelNear (image, 78, 26, c.expected, 0));
    }
}

TEST_F (VantorelButtonLookAndFeelTest, FillIsSquareAndInsetByHalfAPixel)
{
    auto& button = makeButton ("Attach", juce::Colours::white, juce::Colours::black);
    // An inset of 0.5 on each side fills from 0.5 to 79.5, so column 0 is half covered and gets
    // alpha of about 128 of 255. Because the colour is opaque white, alpha alone shows the
    // coverage.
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
    // The colour id is white, but a different colour is passed in. An exact match at the centre
    // shows that only the argument is drawn.
    const auto image = drawn (80, 28,
                              [&] (juce::Graphics& g)
                              { lnf.drawButtonBackground (g, button, juce::Colour (0xff102030), false, false); });
    EXPECT_TRUE (pixelNear (image, 40, 14, 0xff102030, 0));
}

TEST_F (VantorelButtonLookAndFeelTest, SettingsBlueGetsBoldAndEverythingElseLight)
{
    // Both faces are looked up by family name, so they come from the fonts installed in SetUp.
    const auto bold = juce::Font ("Montserrat", 12.0f, juce::Font::bold);
    const auto light = juce::Font ("Montserrat Light", 12.0f, juce::Font::plain);
    const auto white = juce::Colours::white;

    // The two faces differ in width and, above all, in the weight of their strokes.
    const auto boldSettings = expectedInk ("SETTINGS", bold, 80, 28);
    const auto lightSettings = expectedInk ("SETTINGS", light, 80, 28);
    // If both names resolved to the same face, the placement checks below could not tell bold from
    // light, so the test stops here.
    ASSERT_GT (std::abs (boldSettings.getWidth() - lightSettings.getWidth()), 2.0f) << "the faces must differ";

    auto& settings = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), white);
    const auto boldText = textOf (settings);
    EXPECT_TRUE (inkLandsAt (boldText, boldSettings));

    // Same blue at another alpha is not an exact match.
    auto& translucent = makeButton ("SETTINGS", juce::Colour (0x801e90ff), white);
    const auto lightText = textOf (translucent);
    EXPECT_TRUE (inkLandsAt (lightText, lightSettings));
    // Position alone could coincide, so the stroke weight is compared too: the bold ink must carry
    // at least 30% more alpha.
    EXPECT_GT (inkMass (boldText), inkMass (lightText) * 1.3) << "bold strokes are heavier";

    auto& attach = makeButton ("Attach", juce::Colours::white, juce::Colours::black);
    EXPECT_TRUE (inkLandsAt (textOf (attach), expectedInk ("Attach", light, 80, 28)));

    // Other sizes: still centred in the whole button.
    auto& wide = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), white, 140, 40);
    EXPECT_TRUE (inkLandsAt (textOf (wide), expectedInk ("SETTINGS", bold, 140, 40)));
}

TEST_F (VantorelButtonLookAndFeelTest, TextColourIsTheOffColourInEveryState)
{
    // Pure green text on a blue button makes any leak of the button colour or of darkening visible
    // as red or blue.
    auto& settings = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), juce::Colour (0xff00ff00));
    const auto normal = textOf (settings);
    // This guards against the equality checks below passing on blank images.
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
    // At 60 pixels wide the label cannot fit, so it must be curtailed.
    auto& button = makeButton ("A much longer label than fits", juce::Colours::white, juce::Colours::black, 60, 28);
    const auto light = juce::Font ("Montserrat Light", 12.0f, juce::Font::plain);
    const auto image = textOf (button);
    EXPECT_TRUE (inkLandsAt (image, expectedInk (button.getButtonText(), light, 60, 28)));
    EXPECT_LE (inkOf (image).getRight(), 60);

    juce::GlyphArrangement glyphs;
    // This repeats the layout used by expectedInk to confirm that the curtailed line really ends
    // in a dot glyph.
    glyphs.addCurtailedLineOfText (light, button.getButtonText(), 0.0f, 0.0f, 60.0f, true);
    ASSERT_GT (glyphs.getNumGlyphs(), 0);
    EXPECT_EQ (glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter(), (juce::juce_wchar) '.');

    // The last ink is the dots: nothing above the baseline's few pixels in the ellipsis's columns.
    const auto ink = inkOf (image);
    // This is the baseline from expectedInk lifted by three pixels. With height 14 and ascent 11,
    // it gives 18 - 3 = 15, so rows 0 to 14 of the last three ink columns must be blank.
    const auto dotsTop = juce::roundToInt (((28.0f - light.getHeight()) / 2.0f + light.getAscent()) - 3.0f);
    for (int y = 0; y < dotsTop; ++y)
        for (int x = ink.getRight() - 3; x < ink.getRight(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (VantorelButtonLookAndFeelTest, ZeroAndOnePixelButtonsDrawNoFill)
{
    // Each size is zero or one pixel in at least one dimension.
    const std::pair<int, int> sizes[] = { { 0, 0 }, { 0, 28 }, { 80, 0 }, { 1, 1 }, { 1, 28 }, { 80, 1 } };
    for (const auto& size : sizes)
    {
        const int w = size.first, h = size.second;
        auto& button = makeButton ("SETTINGS", juce::Colour (0xff1e90ff), juce::Colours::white, w, h);
        const auto image =
            drawn (84, 32,
                   [&] (juce::Graphics& g)
                   {
                       // All four state combinations are drawn onto the same image, so a fill from
                       // any one of them would fail the checks.
                       for (const auto highlighted : { false, true })
                           for (const auto down : { false, true })
                               lnf.drawButtonBackground (g, button, juce::Colour (0xff1e90ff), highlighted, down);
                       if (w == 0 || h == 0)
                           lnf.drawButtonText (g, button, false, false);
                   });
        // Zero in every channel across the whole canvas means nothing coloured was drawn.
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
    // The same button and look are repainted after disabling, and the two images must match pixel
    // for pixel.
    button.setEnabled (false);
    EXPECT_EQ (differingPixels (paint(), enabled), 0);
}
