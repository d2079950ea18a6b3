#pragma once

#include "dialogs/DialogDrawing.h"
#include "dialogs/DialogFrame.h"
#include "lookandfeel/DialogButtonLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The session code dialog's panel: an editable code field limited to the code alphabet, "Generate New",
    "Cancel" and "Apply". "Apply" checks the code and hands only a valid, upper-case one on. */
class SessionCodeDialogContent : public DraggableDialogContent
{
public:
    SessionCodeDialogContent (const juce::String& currentCode, std::function<void (const juce::String&)> onSubmit,
                              std::function<void()> onCancel);
    ~SessionCodeDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int dialogWidth = 320;
    static constexpr int dialogHeight = 300;
    /** What the code field lets through, in either case. */
    static constexpr const char* typeableCharacters = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjklmnpqrstuvwxyz23456789";

    /** What paint draws at the current size. */
    vantorel::DialogDrawList drawing() const;

    /** The click handlers of the three buttons. */
    void generateNewCode();
    void applyCode();
    void cancel();

    juce::String currentCode;
    std::function<void (const juce::String&)> onSubmit;
    std::function<void()> onCancel;
    juce::TextEditor codeInput;
    juce::TextButton generateButton{ "Generate New" };
    juce::TextButton applyButton{ "Apply" };
    juce::TextButton cancelButton{ "Cancel" };

private:
    DialogWhiteButtonLookAndFeel whiteLookAndFeel;
    DialogBlueButtonLookAndFeel blueLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SessionCodeDialogContent)
};

/** A floating session code dialog. A valid "Apply" marks it submitted and hands the code to the owner
    while it stays up; "Cancel" or a close request hides it and reports a cancel only if nothing was
    submitted. The owner releases it. */
class SessionCodeDialogWindow : public DialogWindowBase
{
public:
    SessionCodeDialogWindow (const juce::String& currentCode, juce::Component* parent,
                             std::function<void (const juce::String&)> onSubmit, std::function<void()> onCancel);
    ~SessionCodeDialogWindow() override;

    void closeButtonPressed() override;

    std::unique_ptr<SessionCodeDialogContent> content;
    std::function<void()> onCancel;
    bool submitted = false;

private:
    JUCE_DECLARE_NON_COPYABLE (SessionCodeDialogWindow)
};
