/*
 * Builds the main view from a snapshot of the editor's fields and the processor fields it shows.
 * layoutMainView turns the snapshot into drawing steps, renderDrawOps draws them, and paint keeps
 * the toggle and session-code areas for mouseDown.
 */
#include "editor/VantorelEditor.h"

// The main view: build the state, lay it out, draw it, keep the two clickable areas.

vantorel::MainViewState VantorelEditor::mainViewState() const
{
    const auto& p = processorRef;
    vantorel::MainViewState s;
    s.width = getWidth();
    s.height = getHeight();
    s.colours = { blackColour, whiteColour, redColour, greenColour, orangeColour, blueColour };
    s.notarizationStatus = notarizationStatus;
    s.notarizationCount = notarizationCount;
    s.isFileAttached = isFileAttached;
    s.autoNotarizeEnabled = autoNotarizeEnabled;
    s.sessionFileName = sessionFileName;
    s.lastNotarizationTimeMs = lastNotarizationTimeMs;
    s.logoImage = logoImage;
    // The QR picture is asked for on each paint, for whatever session id the processor holds at
    // that moment.
    s.sessionQRImage = sessionQr.pictureFor (p.corvaleSessionId);
    s.codeCopied = codeCopied;
    s.isAccountConnected = p.isAccountConnected;
    s.corvaleSessionId = p.corvaleSessionId;
    s.accountIds = p.accountIds;
    s.accountDisplayNames = p.accountDisplayNames;
    s.accountAliases = p.accountAliases;
    s.contributorsChanged = p.contributorsChanged;
    // The clock is read once per paint, so the "Pending" pulse moves only as often as the editor
    // repaints.
    s.pulseTimeMs = juce::Time::getMillisecondCounterHiRes();
    return s;
}

void VantorelEditor::paint (juce::Graphics& g)
{
    const auto layout = vantorel::layoutMainView (mainViewState());
    vantorel::renderDrawOps (g, layout.ops);
    // The areas from this paint replace the earlier ones, so mouseDown tests clicks against what
    // is on screen.
    autoToggleBounds = layout.autoToggleBounds;
    sessionCodeBounds = layout.sessionCodeBounds;
}
