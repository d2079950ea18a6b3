#pragma once

#include "dialogs/DialogDrawing.h"
#include "dialogs/DialogFrame.h"
#include "lookandfeel/DialogButtonLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The pairing dialog's panel: the QR picture to scan, the code to type instead, "Cancel" and "×". */
class QRPairingDialogContent : public DraggableDialogContent
{
public:
    QRPairingDialogContent (const juce::Image& qrImage, const juce::String& code, std::function<void()> onClose);
    ~QRPairingDialogContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int dialogWidth = 340;
    static constexpr int dialogHeight = 440;

    /** What paint draws at the current size. */
    vantorel::DialogDrawList drawing() const;

    juce::Image qrImage;
    juce::String codeText;
    std::function<void()> onClose;
    juce::TextEditor codeDisplay;
    juce::TextButton cancelButton{ "Cancel" };
    juce::TextButton closeButton;

private:
    void dismiss();

    DialogGrayButtonLookAndFeel grayLookAndFeel;
    CloseButtonLookAndFeel closeLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (QRPairingDialogContent)
};

/** A floating QR pairing dialog. "Cancel", "×" and a close request hide it and then run onClose once; the
    owner releases it there. */
class QRPairingDialogWindow : public DialogWindowBase
{
public:
    QRPairingDialogWindow (const juce::Image& qrImage, const juce::String& code, juce::Component* parent,
                           std::function<void()> onClose);
    ~QRPairingDialogWindow() override;

    void closeButtonPressed() override;

    std::unique_ptr<QRPairingDialogContent> content;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE (QRPairingDialogWindow)
};
