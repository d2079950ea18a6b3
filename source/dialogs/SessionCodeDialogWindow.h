#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder until the dialog is built.
class SessionCodeDialogWindow : public juce::DocumentWindow
{
public:
    SessionCodeDialogWindow() : juce::DocumentWindow ({}, juce::Colours::transparentBlack, juce::DocumentWindow::allButtons, false) {}
};
