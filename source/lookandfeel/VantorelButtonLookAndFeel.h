#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main view's Attach and SETTINGS buttons: a square fill darkened when hovered or pressed, and
    Montserrat Bold on the SETTINGS blue, Montserrat Light otherwise. */
class VantorelButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VantorelButtonLookAndFeel() = default;
    ~VantorelButtonLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};
