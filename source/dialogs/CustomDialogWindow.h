#pragma once

#include "dialogs/DialogDrawing.h"
#include "dialogs/DialogFrame.h"
#include "lookandfeel/DialogButtonLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The message dialog's panel: an info badge, a title, a message, optionally a selectable code, and "OK"
    with an optional second button on its left. */
class CustomDialogContent : public DraggableDialogContent
{
public:
    CustomDialogContent (const juce::String& title, const juce::String& message, const juce::String& code,
                         bool showSecondButton, const juce::String& secondButtonText);
    ~CustomDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int dialogWidth = 360;
    /** Grows by 18 pixels for every 40 characters of message; never below 220. */
    static int heightFor (const juce::String& message, bool hasCode);

    /** What paint draws at the current size. */
    vantorel::DialogDrawList drawing() const;

    juce::String titleText;
    juce::String messageText;
    juce::String codeText;
    bool showSecondButton;
    juce::TextButton okButton{ "OK" };
    juce::TextButton secondButton;
    juce::TextEditor codeDisplay;

private:
    DialogBlueButtonLookAndFeel blueLookAndFeel;
    DialogRedButtonLookAndFeel redLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (CustomDialogContent)
};

/** A floating message dialog. "OK" (and a close request) hides the window and then runs onOk, which is
    expected to release it; the second button only runs its own callback. */
class CustomDialogWindow : public DialogWindowBase
{
public:
    CustomDialogWindow (const juce::String& title, const juce::String& message, const juce::String& code,
                        juce::Component* parent, std::function<void()> onOk, bool showSecondButton = false,
                        const juce::String& secondButtonText = {}, std::function<void()> onSecondButton = nullptr);
    ~CustomDialogWindow() override;

    void closeButtonPressed() override;

    std::unique_ptr<CustomDialogContent> content;
    std::function<void()> onOk;

private:
    JUCE_DECLARE_NON_COPYABLE (CustomDialogWindow)
};
