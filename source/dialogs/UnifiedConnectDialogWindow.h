#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder until the dialog is built.
class UnifiedConnectDialogWindow : public juce::DocumentWindow
{
public:
    UnifiedConnectDialogWindow() : juce::DocumentWindow ({}, juce::Colours::transparentBlack, juce::DocumentWindow::allButtons, false) {}
};
