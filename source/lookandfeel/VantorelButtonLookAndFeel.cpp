/*
 * Draws the main view's buttons from each button's own colours: the fill darkens by state, and the
 * font follows the exact background colour.
 */
#include "lookandfeel/VantorelButtonLookAndFeel.h"

void VantorelButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                      const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    auto fill = backgroundColour;
    if (down)
        fill = fill.darker (0.1f);
    else if (highlighted)
        fill = fill.darker (0.05f);

    g.setColour (fill);
    // Inset by half a pixel: an 80 × 24 button fills (0.5, 0.5, 79, 23), and jmax keeps a
    // zero-size button from a negative size.
    g.fillRect (juce::Rectangle<float> (0.5f, 0.5f, (float) juce::jmax (0, button.getWidth() - 1),
                                        (float) juce::jmax (0, button.getHeight() - 1)));
}

void VantorelButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto background = button.findColour (juce::TextButton::buttonColourId);
    // Only an exact ARGB match, alpha included, picks the bold face.
    const auto font = background.getARGB() == 0xff1e90ff ? juce::Font ("Montserrat", 12.0f, juce::Font::bold)
                                                         : juce::Font ("Montserrat Light", 12.0f, juce::Font::plain);
    g.setFont (font);
    // The off colour is used in every state.
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()),
                juce::Justification::centred, true);
}
