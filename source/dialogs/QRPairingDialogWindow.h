#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder until the dialog is built.
class QRPairingDialogWindow : public juce::DocumentWindow
{
public:
    QRPairingDialogWindow() : juce::DocumentWindow ({}, juce::Colours::transparentBlack, juce::DocumentWindow::allButtons, false) {}
};
