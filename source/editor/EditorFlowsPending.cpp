#include "editor/VantorelEditor.h"

// Members whose flows are still to come; each moves to its own file when it is built.

void VantorelEditor::mouseDown (const juce::MouseEvent&) {}
void VantorelEditor::buttonClicked (juce::Button*) {}
void VantorelEditor::selectProjectFile() {}
void VantorelEditor::handleChosenFile (const juce::File&) {}
void VantorelEditor::performNotarization() {}
void VantorelEditor::fetchSessionQRCode() {}
void VantorelEditor::refreshContributorData() {}
void VantorelEditor::showUnifiedConnectDialog() {}
void VantorelEditor::initiatePairing() {}
void VantorelEditor::showPairingDialog (const juce::String&, const juce::String&, const juce::Image&) {}
void VantorelEditor::closePairingDialog() {}
void VantorelEditor::showSessionCodeDialog() {}
