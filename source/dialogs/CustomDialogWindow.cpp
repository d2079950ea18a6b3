/*
 * Builds the message dialog from a content component and a window around it. The content places
 * its buttons and its optional code field in resized. It describes everything else it paints as a
 * DialogDrawList from drawing, so paint only renders that list. The window owns the content, shows
 * it through showAsDialog, and routes both OK and a close request through hideThenRun to onOk. A
 * second button, when given, calls its own callback directly.
 */
#include "dialogs/CustomDialogWindow.h"

CustomDialogContent::CustomDialogContent (const juce::String& title, const juce::String& message,
                                          const juce::String& code, bool withSecondButton,
                                          const juce::String& secondButtonText)
    : titleText (title)
    , messageText (message)
    , codeText (code)
    , showSecondButton (withSecondButton)
{
    okButton.setLookAndFeel (&blueLookAndFeel);
    addAndMakeVisible (okButton);

    if (showSecondButton)
    {
        secondButton.setButtonText (secondButtonText);
        secondButton.setLookAndFeel (&redLookAndFeel);
        addAndMakeVisible (secondButton);
    }

    // Without a code the field is never added, and heightFor, resized and drawing all leave out
    // its rows.
    if (codeText.isNotEmpty())
    {
        codeDisplay.setReadOnly (true);
        codeDisplay.setCaretVisible (false);
        codeDisplay.setFont (juce::Font ("Montserrat", 16.0f, juce::Font::bold));
        codeDisplay.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffdddddd));
        codeDisplay.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xffcccccc));
        codeDisplay.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
        codeDisplay.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff007aff));
        codeDisplay.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));
        codeDisplay.setJustification (juce::Justification::centred);
        codeDisplay.setSelectAllWhenFocused (true);
        codeDisplay.setText (codeText, false);
        codeDisplay.applyColourToAllText (juce::Colour (0xff000000));
        addAndMakeVisible (codeDisplay);
    }

    setSize (dialogWidth, heightFor (messageText, codeText.isNotEmpty()));
}

CustomDialogContent::~CustomDialogContent()
{
    // The look-and-feel members are declared after the buttons, so they are destroyed first;
    // detaching them here keeps the buttons from holding a dangling look-and-feel.
    okButton.setLookAndFeel (nullptr);
    secondButton.setLookAndFeel (nullptr);
}

int CustomDialogContent::heightFor (const juce::String& message, bool hasCode)
{
    // Integer division counts whole 40-character blocks. A 100-character message without a code
    // gives 174 + 18 * 2 = 210, which is lifted to 220. With a code it gives 224 + 36 = 260.
    const int base = hasCode ? 224 : 174;
    return juce::jmax (220, base + 18 * (message.length() / 40));
}

void CustomDialogContent::paint (juce::Graphics& g)
{
    drawing().render (g);
}

void CustomDialogContent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (codeText.isNotEmpty())
        codeDisplay.setBounds (94, 80, w - 128, 30);

    if (showSecondButton)
    {
        // Two 80-pixel buttons with a 16-pixel gap span 176 pixels. At width 360, x0 = 92, so the
        // second button starts at 92 and OK at 188.
        const int x0 = (w - 176) / 2;
        secondButton.setBounds (x0, h - 50, 80, 24);
        okButton.setBounds (x0 + 96, h - 50, 80, 24);
    }
    else
    {
        okButton.setBounds ((w - 80) / 2, h - 50, 80, 24);
    }
}

vantorel::DialogDrawList CustomDialogContent::drawing() const
{
    const int w = getWidth();
    const int h = getHeight();
    const bool hasCode = codeText.isNotEmpty();

    auto list = vantorel::dialogPanel (w, h);

    const juce::Rectangle<int> badge (34, 34, 44, 44);
    list.fillEllipse (juce::Colour (0xff007aff), badge.toFloat());
    list.text (juce::Colours::white, { 28.0f, true }, "i", badge, juce::Justification::centred, false);

    list.text (juce::Colour (0xff1d1d1f), { 14.0f, true }, titleText, { 94, 34, w - 128, 22 },
               juce::Justification::left, true);

    if (hasCode)
        list.text (juce::Colour (0xff000000), { 12.0f, false }, "Session Code:", { 94, 60, w - 128, 18 },
                   juce::Justification::left, false);

    // Either way the message box ends 60 pixels above the bottom (120 + h - 180, or 60 + h - 120),
    // which keeps it clear of the buttons at h - 50.
    const int y = hasCode ? 120 : 60;
    const int d = hasCode ? 180 : 120;
    list.fittedText (juce::Colour (0xff000000), { 12.0f, false }, messageText, { 94, y, w - 128, h - d },
                     juce::Justification::topLeft, 10, 0.0f);
    return list;
}

//==============================================================================================================
CustomDialogWindow::CustomDialogWindow (const juce::String& title, const juce::String& message,
                                        const juce::String& code, juce::Component* parent,
                                        std::function<void()> okCallback, bool showSecondButton,
                                        const juce::String& secondButtonText, std::function<void()> onSecondButton)
    : onOk (std::move (okCallback))
{
    content = std::make_unique<CustomDialogContent> (title, message, code, showSecondButton, secondButtonText);
    // OK goes through closeButtonPressed, so it and a window close request share one path.
    content->okButton.onClick = [this] { closeButtonPressed(); };
    if (onSecondButton)
        content->secondButton.onClick = onSecondButton;

    showAsDialog (*content, parent);
}

CustomDialogWindow::~CustomDialogWindow()
{
    onOk = nullptr;
    content.reset();
}

void CustomDialogWindow::closeButtonPressed()
{
    hideThenRun (onOk);
}
