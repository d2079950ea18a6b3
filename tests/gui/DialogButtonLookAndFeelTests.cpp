// The six dialog button looks, checked on rendered pixels.
#include "lookandfeel/DialogButtonLookAndFeels.h"
#include "support/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using vantorel::test::ScopedAppLookAndFeel;

// One row per filled look: a factory, so each test builds its own instance, plus the exact ARGB
// expected at the button's centre in each state, an optional outline colour and how far the fill
// sits inside the bounds.
struct Look
{
    const char* name;
    std::function<std::unique_ptr<juce::LookAndFeel_V4>()> make;
    // These are compared with getARGB for equality, so the fill must be solid at the centre, with
    // no blending or gradient.
    juce::uint32 normal, highlighted, down;
    juce::uint32 outline; // 0 for none
    // Only read when outline is zero: 0.5 expects the top row to be half covered (alpha about
    // 128), and any other value expects it to be empty.
    float inset;
};

// Gray and white are the only rows with an outline, and collab is the only one with a whole-pixel
// inset. The close look has no fill and is checked in the text test instead.
const Look filledLooks[] = {
    { "blue", [] { return std::make_unique<DialogBlueButtonLookAndFeel>(); }, 0xff007aff, 0xff006ee7, 0xff0065d4, 0,
      0.5f },
    { "red", [] { return std::make_unique<DialogRedButtonLookAndFeel>(); }, 0xffe02222, 0xffcb1e1e, 0xffba1c1c, 0,
      0.5f },
    { "gray", [] { return std::make_unique<DialogGrayButtonLookAndFeel>(); }, 0xffeeeeee, 0xffdddddd, 0xffcccccc,
      0xffbbbbbb, 0.5f },
    { "white", [] { return std::make_unique<DialogWhiteButtonLookAndFeel>(); }, 0xffffffff, 0xffeeeeee, 0xffdddddd,
      0xffcccccc, 0.5f },
    { "collab", [] { return std::make_unique<CollabDropdownLookAndFeel>(); }, 0xffdddddd, 0xffcccccc, 0xffc0c0c0, 0,
      1.0f },
};

// Draws just the background into a cleared ARGB image the size of the button, so any non-zero
// alpha came from the look. The image is at least 1×1, so the degenerate-size test still has a
// pixel to inspect when a side is zero.
juce::Image renderBackground (juce::LookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()), true);
    juce::Graphics g (image);
    // The passed colour must be ignored: a loud one shows if it is not.
    lookAndFeel.drawButtonBackground (g, button, juce::Colours::magenta, highlighted, down);
    return image;
}

// Unlike renderBackground, there is no one-pixel floor here, so callers give the button a real
// size first.
juce::Image renderText (juce::LookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonText (g, button, highlighted, down);
    return image;
}

/** The colour of the most opaque pixel: the core of a glyph stroke. */
juce::Colour strongestPixel (const juce::Image& image)
{
    // Starts fully transparent, so an image with no ink returns alpha 0 and fails the text test's
    // alpha check. The strict comparison keeps the first pixel found at the highest alpha.
    juce::Colour best (0x00000000);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// True only when every pixel has zero alpha, so even a faint antialiased edge counts as drawn.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace

TEST (DialogButtonLookAndFeel, FillsFollowTheStateWithDownWinningOverHover)
{
    ScopedAppLookAndFeel fonts;

    for (const auto& look : filledLooks)
    {
        SCOPED_TRACE (look.name);
        auto lookAndFeel = look.make();
        juce::TextButton button;
        // At 80×24, (40, 12) is the centre, far from the rounded corners, and (40, 0) is the
        // middle of the top row.
        button.setSize (80, 24);

        struct State
        {
            bool highlighted, down;
            juce::uint32 expected;
        };
        // The last state has both flags set and expects the down colour, so pressing wins over
        // hover.
        for (const auto& state : { State{ false, false, look.normal }, State{ true, false, look.highlighted },
                                   State{ false, true, look.down }, State{ true, true, look.down } })
        {
            const auto image = renderBackground (*lookAndFeel, button, state.highlighted, state.down);
            EXPECT_EQ (image.getPixelAt (40, 12).getARGB(), state.expected)
                << "highlighted " << state.highlighted << " down " << state.down;
            // Rounded corners leave the very corner empty.
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

            const auto edge = image.getPixelAt (40, 0);
            // The outline is checked first, so the inset of an outlined look is never examined.
            if (look.outline != 0)
                EXPECT_EQ (edge.getARGB(), look.outline); // the 1-pixel outline covers the top row exactly
            else if (look.inset == 0.5f)
                EXPECT_NEAR (edge.getAlpha(), 128, 2); // half a pixel of fill
            else
                EXPECT_EQ (edge.getAlpha(), 0); // a whole pixel inset
        }
    }
}

TEST (DialogButtonLookAndFeel, TextColoursAndCloseButtonHasNoBackground)
{
    ScopedAppLookAndFeel fonts;

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::LookAndFeel_V4>()> make;
        bool highlighted, down;
        juce::uint32 expected;
    };
    const Case cases[] = {
        { "close normal", [] { return std::make_unique<CloseButtonLookAndFeel>(); }, false, false, 0xff333333 },
        { "close hover", [] { return std::make_unique<CloseButtonLookAndFeel>(); }, true, false, 0xff666666 },
        { "close down", [] { return std::make_unique<CloseButtonLookAndFeel>(); }, true, true, 0xff000000 },
        { "blue down", [] { return std::make_unique<DialogBlueButtonLookAndFeel>(); }, false, true, 0xffffffff },
        { "gray hover", [] { return std::make_unique<DialogGrayButtonLookAndFeel>(); }, true, false, 0xff333333 },
        { "white", [] { return std::make_unique<DialogWhiteButtonLookAndFeel>(); }, false, false, 0xff333333 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto lookAndFeel = c.make();
        // Broad glyphs give strokes thick enough for some pixel to pass the alpha-over-200 check.
        juce::TextButton button ("MWM");
        button.setSize (80, 28);

        // The most opaque pixel is taken as the text colour, and each channel may be off by 3 to
        // allow for antialiasing.
        const auto text = strongestPixel (renderText (*lookAndFeel, button, c.highlighted, c.down));
        EXPECT_GT (text.getAlpha(), 200);
        EXPECT_NEAR (text.getRed(), juce::Colour (c.expected).getRed(), 3);
        EXPECT_NEAR (text.getGreen(), juce::Colour (c.expected).getGreen(), 3);
        EXPECT_NEAR (text.getBlue(), juce::Colour (c.expected).getBlue(), 3);
    }

    CloseButtonLookAndFeel close;
    juce::TextButton button ("x");
    button.setSize (28, 28);
    // Passing ! down, down covers hover alone and press alone, and neither may leave any pixel on
    // the close button's background.
    for (bool down : { false, true })
        EXPECT_TRUE (isBlank (renderBackground (close, button, ! down, down)));
}

TEST (DialogButtonLookAndFeel, DegenerateSizesDrawNothingAndDoNotFail)
{
    ScopedAppLookAndFeel fonts;
    DialogBlueButtonLookAndFeel blue;
    DialogGrayButtonLookAndFeel gray;
    CollabDropdownLookAndFeel collab;

    // Base pointers let three different look types share one loop.
    for (auto* lookAndFeel : std::initializer_list<juce::LookAndFeel_V4*>{ &blue, &gray, &collab })
    {
        // Each size is zero or one pixel in at least one direction: nothing may be drawn, and the
        // call must not fail.
        for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (0, 24),
                           juce::Point<int> (80, 0), juce::Point<int> (1, 24), juce::Point<int> (80, 1) })
        {
            juce::TextButton button;
            button.setSize (size.x, size.y);
            EXPECT_TRUE (isBlank (renderBackground (*lookAndFeel, button, false, false))) << size.x << " x " << size.y;
        }
    }
}

TEST (DialogButtonLookAndFeel, PaintedButtonIgnoresEnabledStateAndColourIds)
{
    ScopedAppLookAndFeel fonts;
    DialogRedButtonLookAndFeel red;
    juce::TextButton button ("Cancel");
    // The look is attached to the button itself, so snapshotOf paints through the full component
    // path using red.
    button.setLookAndFeel (&red);
    // A green buttonColourId would show at the sampled pixel if the look read colour ids.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    button.setSize (80, 24);

    const auto enabled = vantorel::test::snapshotOf (button);
    button.setEnabled (false);
    const auto disabled = vantorel::test::snapshotOf (button);
    // Detached before the checks, because both snapshots already hold their pixels.
    button.setLookAndFeel (nullptr);

    // (4, 12) sits inside the fill, away from the corners; both states must show the red row's
    // normal colour from filledLooks.
    EXPECT_EQ (enabled.getPixelAt (4, 12).getARGB(), 0xffe02222u);
    EXPECT_EQ (disabled.getPixelAt (4, 12).getARGB(), 0xffe02222u);
}
