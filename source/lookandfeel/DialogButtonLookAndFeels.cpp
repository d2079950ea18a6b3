/*
 * Draws dialog buttons from a table of constant styles: each look-and-feel keeps a reference to
 * one row, the background pass fills and outlines a rounded area in the state's colour, and the
 * text pass draws a symbol shape or the centred label.
 */
#include "lookandfeel/DialogButtonLookAndFeels.h"

#include "lookandfeel/SymbolShapes.h"

juce::Colour DialogButtonStyle::fillFor (bool highlighted, bool down) const
{
    // The table holds ARGB integers, and each one becomes a Colour only here.
    return juce::Colour (down ? downFill : (highlighted ? highlightedFill : normalFill));
}

juce::Colour DialogButtonStyle::textFor (bool highlighted, bool down) const
{
    return juce::Colour (down ? downText : (highlighted ? highlightedText : normalText));
}

juce::Rectangle<float> DialogButtonStyle::fillArea (int width, int height) const
{
    // With inset 0.5 a 100 × 30 button gives (0.5, 0.5, 99, 29); jmax keeps a tiny button at zero
    // size, never negative.
    return { inset, inset, juce::jmax (0.0f, (float) width - 2.0f * inset),
             juce::jmax (0.0f, (float) height - 2.0f * inset) };
}

juce::Font DialogButtonStyle::font() const
{
    return juce::Font ("Montserrat", fontHeight, boldFont ? juce::Font::bold : juce::Font::plain);
}

void DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    // The close style sets this false, so its buttons show text alone.
    if (! style.drawsBackground)
        return;

    const auto area = style.fillArea (button.getWidth(), button.getHeight());
    if (area.isEmpty())
        return;

    g.setColour (style.fillFor (highlighted, down));
    g.fillRoundedRectangle (area, style.cornerSize);

    if (style.hasOutline)
    {
        g.setColour (juce::Colour (style.outline));
        g.drawRoundedRectangle (area, style.cornerSize, 1.0f);
    }
}

void DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    g.setColour (style.textFor (highlighted, down));
    // A label of exactly one symbol character is filled as a path in the text colour, and no text
    // is drawn.
    if (const auto shape = vantorel::symbolShape (button.getButtonText(), button.getLocalBounds().toFloat(),
                                                  style.fontHeight, style.boldFont))
    {
        g.fillPath (*shape);
        return;
    }

    g.setFont (style.font());
    // The last argument lets drawText end a label too wide for the button with an ellipsis.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()),
                juce::Justification::centred, true);
}

namespace vantorel::dialogButtonStyles
{
// clang-format off
//                                  bg     normal      hover       down        inset corner outline?  outline     font   bold   text        hover text  down text
const DialogButtonStyle blue           { true,  0xff007aff, 0xff006ee7, 0xff0065d4, 0.5f, 5.0f, false, 0,          12.0f, true,  0xffffffff, 0xffffffff, 0xffffffff };
// Columns follow DialogButtonStyle's member order, so a new member needs a value in every row at
// the same place.
const DialogButtonStyle red            { true,  0xffe02222, 0xffcb1e1e, 0xffba1c1c, 0.5f, 5.0f, false, 0,          12.0f, true,  0xffffffff, 0xffffffff, 0xffffffff };
const DialogButtonStyle gray           { true,  0xffeeeeee, 0xffdddddd, 0xffcccccc, 0.5f, 5.0f, true,  0xffbbbbbb, 11.0f, false, 0xff333333, 0xff333333, 0xff333333 };
const DialogButtonStyle white          { true,  0xffffffff, 0xffeeeeee, 0xffdddddd, 0.5f, 5.0f, true,  0xffcccccc, 12.0f, false, 0xff333333, 0xff333333, 0xff333333 };
const DialogButtonStyle collabDropdown { true,  0xffdddddd, 0xffcccccc, 0xffc0c0c0, 1.0f, 3.0f, false, 0,          8.0f,  false, 0xff666666, 0xff666666, 0xff666666 };
// With no background, close's fill, inset and corner values are never read; only its text colours
// vary by state.
const DialogButtonStyle close          { false, 0,          0,          0,          0.0f, 0.0f, false, 0,          16.0f, true,  0xff333333, 0xff666666, 0xff000000 };
// clang-format on
} // namespace vantorel::dialogButtonStyles
