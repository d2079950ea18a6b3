/*
 * Builds the QR pairing dialog: a content component showing a QR picture or a loading placeholder,
 * a read-only code field and two close controls, inside a window that owns it. Cancel and the
 * corner button both call dismiss, which runs the content's onClose. The window sets that callback
 * to its own closeButtonPressed, so both presses and a close request end in hideThenRun with the
 * owner's onClose.
 */
#include "dialogs/QRPairingDialogWindow.h"

QRPairingDialogContent::QRPairingDialogContent (const juce::Image& image, const juce::String& code,
                                                std::function<void()> closeCallback)
    : qrImage (image)
    , codeText (code)
    , onClose (std::move (closeCallback))
{
    codeDisplay.setReadOnly (true);
    codeDisplay.setCaretVisible (false);
    codeDisplay.setFont (juce::Font ("Montserrat", 20.0f, juce::Font::bold));
    codeDisplay.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    codeDisplay.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff1e90ff));
    codeDisplay.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    codeDisplay.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff007aff));
    codeDisplay.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));
    codeDisplay.setJustification (juce::Justification::centred);
    // Focusing the field selects the whole code, so it can be copied in one step.
    codeDisplay.setSelectAllWhenFocused (true);
    codeDisplay.setText (codeText, false);
    addAndMakeVisible (codeDisplay);

    cancelButton.setLookAndFeel (&grayLookAndFeel);
    cancelButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (cancelButton);

    closeButton.setButtonText (juce::String::charToString (0x00d7));
    closeButton.setLookAndFeel (&closeLookAndFeel);
    closeButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (closeButton);

    setSize (dialogWidth, dialogHeight);
}

QRPairingDialogContent::~QRPairingDialogContent()
{
    // The look-and-feel members are destroyed before the buttons declared ahead of them, so the
    // buttons are detached first.
    cancelButton.setLookAndFeel (nullptr);
    closeButton.setLookAndFeel (nullptr);
}

void QRPairingDialogContent::dismiss()
{
    // A copy, so the owner may delete the dialog from inside the callback.
    if (auto callback = onClose)
        callback();
}

void QRPairingDialogContent::paint (juce::Graphics& g)
{
    drawing().render (g);
}

void QRPairingDialogContent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The field sits below the "Or enter code manually:" label, which runs from 266 to 282, and is
    // inset 44 pixels from each side.
    codeDisplay.setBounds (44, 286, w - 88, 32);
    closeButton.setBounds (w - 38, 14, 28, 28);
    // Cancel spans the full width at h - 50, that is from 390 to 422 at the fixed 440 height,
    // below the footer text that ends at 350.
    cancelButton.setBounds (24, h - 50, w - 48, 32);
}

vantorel::DialogDrawList QRPairingDialogContent::drawing() const
{
    const int w = getWidth();
    // Left edge of the 200-pixel QR square: 70 at width 340.
    const int q = (w - 200) / 2;

    auto list = vantorel::dialogPanel (w, getHeight());

    list.text (juce::Colour (0xff1d1d1f), { 16.0f, true }, "Scan to Connect", { 24, 20, w - 48, 24 },
               juce::Justification::centred, true);

    const juce::Rectangle<int> square (q, 54, 200, 200);
    if (qrImage.isValid())
    {
        // A white frame 4 pixels wider than the square on each side: 208 by 208 at 66,50.
        list.fillRect (juce::Colours::white, juce::Rectangle<int> (q - 4, 50, 208, 208).toFloat());
        // onlyReduceInSize shrinks a larger picture to fit but leaves a smaller one at its own
        // size, centred.
        list.image (qrImage, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        // Without a valid picture, the same square shows a grey placeholder.
        list.fillRect (juce::Colour (0xffdddddd), square.toFloat());
        list.text (juce::Colour (0xff888888), { 12.0f, false }, "Loading QR code...", square,
                   juce::Justification::centred, false);
    }

    list.text (juce::Colour (0xff666666), { 11.0f, false }, "Or enter code manually:", { 24, 266, w - 48, 16 },
               juce::Justification::centred, false);
    list.fittedText (juce::Colour (0xff666666), { 10.0f, false },
                     "Scan with your phone or enter\nthe code in the Corvale Catalog.", { 24, 322, w - 48, 28 },
                     juce::Justification::centred, 2, 0.0f);
    return list;
}

//==============================================================================================================
QRPairingDialogWindow::QRPairingDialogWindow (const juce::Image& qrImage, const juce::String& code,
                                              juce::Component* parent, std::function<void()> closeCallback)
    : onClose (std::move (closeCallback))
{
    content = std::make_unique<QRPairingDialogContent> (qrImage, code, [this] { closeButtonPressed(); });
    showAsDialog (*content, parent);
}

QRPairingDialogWindow::~QRPairingDialogWindow()
{
    onClose = nullptr;
    content.reset();
}

void QRPairingDialogWindow::closeButtonPressed()
{
    hideThenRun (onClose);
}
