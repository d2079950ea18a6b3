/*
 * Builds the session code dialog: a panel with a restricted code field and three buttons, inside a
 * floating window that owns it. The panel checks the code on Apply and calls its submit callback
 * only with a code that passes both the length check and the per-character check. The window wraps
 * that callback to record that a code was submitted. It also routes the panel's Cancel through
 * closeButtonPressed, so closing after a successful Apply hides the window without reporting a
 * cancel. paint replays the draw list that drawing() builds.
 */
#include "dialogs/SessionCodeDialogWindow.h"

#include "core/SessionCode.h"
#include "dialogs/Alerts.h"
#include "lookandfeel/SymbolShapes.h"

SessionCodeDialogContent::SessionCodeDialogContent (const juce::String& code,
                                                    std::function<void (const juce::String&)> submitCallback,
                                                    std::function<void()> cancelCallback)
    : currentCode (code)
    , onSubmit (std::move (submitCallback))
    , onCancel (std::move (cancelCallback))
{
    codeInput.setFont (juce::Font ("Montserrat", 24.0f, juce::Font::bold));
    codeInput.setJustification (juce::Justification::centred);
    codeInput.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    codeInput.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff1e90ff));
    codeInput.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff1e90ff));
    codeInput.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    // The filter caps typed or pasted text at vantorel::sessionCodeLength characters taken from
    // typeableCharacters. Lower-case letters get through and are upper-cased only in applyCode.
    codeInput.setInputFilter (
        new juce::TextEditor::LengthAndCharacterRestriction (vantorel::sessionCodeLength, typeableCharacters), true);
    // The opening code does not pass through the filter; "Apply" checks it like typed text.
    codeInput.setText (currentCode.toUpperCase(), false);
    addAndMakeVisible (codeInput);

    // Each button points at a look-and-feel member of this object, and the destructor detaches all
    // three before those members are destroyed.
    generateButton.setLookAndFeel (&whiteLookAndFeel);
    generateButton.onClick = [this] { generateNewCode(); };
    addAndMakeVisible (generateButton);

    applyButton.setLookAndFeel (&blueLookAndFeel);
    applyButton.onClick = [this] { applyCode(); };
    addAndMakeVisible (applyButton);

    cancelButton.setLookAndFeel (&whiteLookAndFeel);
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);

    setSize (dialogWidth, dialogHeight);
}

SessionCodeDialogContent::~SessionCodeDialogContent()
{
    generateButton.setLookAndFeel (nullptr);
    applyButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void SessionCodeDialogContent::generateNewCode()
{
    // Replaces the field without a change notification. The generated code is not handed on until
    // Apply passes it through the same checks.
    codeInput.setText (vantorel::makeSessionCode(), false);
}

void SessionCodeDialogContent::applyCode()
{
    // Trimming and upper-casing happen before both checks, so " abc234 " is checked, and if valid
    // submitted, as "ABC234".
    const auto code = codeInput.getText().toUpperCase().trim();

    if (code.length() != vantorel::sessionCodeLength)
    {
        vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "Invalid Code",
                             "Session code must be exactly 6 characters.\n\n"
                             "Note: Characters 0, 1, I, and O are not allowed.");
        return;
    }

    // Reached only when the length is right. The first character that isSessionCodeCharacter
    // rejects shows one alert and returns, so onSubmit never sees a partly valid code.
    for (auto c : code)
    {
        if (! vantorel::isSessionCodeCharacter (c))
        {
            vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "Invalid Code",
                                 "Session code contains invalid characters.\n\n"
                                 "Allowed: A-Z (except I, O) and 2-9.");
            return;
        }
    }

    // A copy, so the owner may delete the dialog from inside the callback.
    if (auto callback = onSubmit)
        callback (code);
}

void SessionCodeDialogContent::cancel()
{
    if (auto callback = onCancel)
        callback();
}

void SessionCodeDialogContent::paint (juce::Graphics& g)
{
    drawing().render (g);
}

void SessionCodeDialogContent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int cx = w / 2;
    // Everything is placed from the horizontal centre cx, which is 160 at the default width. The
    // 160-wide field spans cx - 80 to cx + 80, and Cancel and Apply sit 10 pixels either side of
    // cx, 50 pixels above the bottom edge.
    codeInput.setBounds (cx - 80, 160, 160, 44);
    generateButton.setBounds (cx - 60, 215, 120, 28);
    cancelButton.setBounds (cx - 100, h - 50, 90, 28);
    applyButton.setBounds (cx + 10, h - 50, 90, 28);
}

vantorel::DialogDrawList SessionCodeDialogContent::drawing() const
{
    const int w = getWidth();
    auto list = vantorel::dialogPanel (w, getHeight());

    // A 44-pixel circle centred horizontally, 30 pixels from the top, with the link shape drawn in
    // white inside it.
    const juce::Rectangle<int> badge ((w - 44) / 2, 30, 44, 44);
    list.fillEllipse (juce::Colour (0xff1e90ff), badge.toFloat());
    // The link mark as a shape: the embedded faces have no glyph for it.
    list.fillPath (juce::Colours::white, vantorel::linkShape (badge.toFloat(), 20.0f, true));

    list.text (juce::Colour (0xff1d1d1f), { 14.0f, true }, "Session Code", { 20, 90, w - 40, 22 },
               juce::Justification::centred, false);
    list.fittedText (juce::Colour (0xff666666), { 11.0f, false },
                     "Enter an existing code to link with collaborators,\n"
                     "or generate a new code for this session.",
                     { 20, 115, w - 40, 36 }, juce::Justification::centred, 2, 0.0f);
    return list;
}

//==============================================================================================================
SessionCodeDialogWindow::SessionCodeDialogWindow (const juce::String& currentCode, juce::Component* parent,
                                                  std::function<void (const juce::String&)> onSubmit,
                                                  std::function<void()> cancelCallback)
    : onCancel (std::move (cancelCallback))
{
    // Sets submitted before calling the owner, so a close triggered from inside onSubmit is
    // already seen as following a submit.
    auto submitWrapper = [this, onSubmit] (const juce::String& code)
    {
        submitted = true;
        if (auto callback = onSubmit)
            callback (code);
    };

    // The panel's Cancel goes through closeButtonPressed, so Cancel and a window close request
    // follow the same rule about reporting a cancel.
    content = std::make_unique<SessionCodeDialogContent> (currentCode, submitWrapper, [this] { closeButtonPressed(); });
    showAsDialog (*content, parent);
}

SessionCodeDialogWindow::~SessionCodeDialogWindow()
{
    onCancel = nullptr;
    content.reset();
}

void SessionCodeDialogWindow::closeButtonPressed()
{
    // A submitted code already told the owner; closing then is no cancel.
    hideThenRun (submitted ? std::function<void()>() : onCancel);
}
