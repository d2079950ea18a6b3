#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colours, shape and font of one kind of dialog button. */
struct DialogButtonStyle
{
    bool drawsBackground;
    juce::uint32 normalFill, highlightedFill, downFill;
    float inset; // taken off every side of the button's bounds
    float cornerSize;
    bool hasOutline;
    juce::uint32 outline; // drawn over the fill with thickness 1
    float fontHeight;
    bool boldFont;
    juce::uint32 normalText, highlightedText, downText;

    /** Pressed wins over hovered. */
    juce::Colour fillFor (bool highlighted, bool down) const;
    juce::Colour textFor (bool highlighted, bool down) const;
    /** The rounded rectangle that is filled (and outlined) for a button of this size; never negative. */
    juce::Rectangle<float> fillArea (int width, int height) const;
    juce::Font font() const;
};

/** Draws a TextButton from a style table: a rounded fill (and outline) by state, centred text. Ignores the
    button's own colour ids and its enabled state. */
class DialogButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit DialogButtonLookAndFeel (const DialogButtonStyle& styleToUse)
        : style (styleToUse)
    {
    }
    ~DialogButtonLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    const DialogButtonStyle& style;

private:
    JUCE_DECLARE_NON_COPYABLE (DialogButtonLookAndFeel)
};

namespace vantorel::dialogButtonStyles
{
extern const DialogButtonStyle blue, red, gray, white, collabDropdown, close;
}

/** Primary action: white bold text on blue. */
class DialogBlueButtonLookAndFeel : public DialogButtonLookAndFeel
{
public:
    DialogBlueButtonLookAndFeel()
        : DialogButtonLookAndFeel (vantorel::dialogButtonStyles::blue)
    {
    }
};

/** The caller's second button in the message dialog. */
class DialogRedButtonLookAndFeel : public DialogButtonLookAndFeel
{
public:
    DialogRedButtonLookAndFeel()
        : DialogButtonLookAndFeel (vantorel::dialogButtonStyles::red)
    {
    }
};

/** Secondary actions: light grey with a grey outline. */
class DialogGrayButtonLookAndFeel : public DialogButtonLookAndFeel
{
public:
    DialogGrayButtonLookAndFeel()
        : DialogButtonLookAndFeel (vantorel::dialogButtonStyles::gray)
    {
    }
};

/** Secondary actions on the session code dialog: white with a light outline. */
class DialogWhiteButtonLookAndFeel : public DialogButtonLookAndFeel
{
public:
    DialogWhiteButtonLookAndFeel()
        : DialogButtonLookAndFeel (vantorel::dialogButtonStyles::white)
    {
    }
};

/** The small "▼" button on each contributor row. */
class CollabDropdownLookAndFeel : public DialogButtonLookAndFeel
{
public:
    CollabDropdownLookAndFeel()
        : DialogButtonLookAndFeel (vantorel::dialogButtonStyles::collabDropdown)
    {
    }
};

/** The "×" in a dialog's corner: text only, darker while hovered or pressed. */
class CloseButtonLookAndFeel : public DialogButtonLookAndFeel
{
public:
    CloseButtonLookAndFeel()
        : DialogButtonLookAndFeel (vantorel::dialogButtonStyles::close)
    {
    }
};
