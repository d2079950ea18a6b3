/*
 * Mirrors the processor's session fields for the plug-in window, draws three buttons, and polls
 * the processor on a 250 ms timer. The constructor copies the session fields in through the member
 * initialisers. It raises the Zint count to the highest receipt found beside the attached file and
 * takes over a background Zint result the processor finished while no window was open.
 * timerCallback reads the processor's status mailbox, keeps the last known modification time
 * current and writes the view's fields back on each tick. The destructor first closes the step
 * poster and stops every flow, may start one last background Zint, then writes the fields back for
 * the next editor.
 */
#include "editor/VantorelEditor.h"

#include "core/FileTimes.h"
#include "editor/UnseenSave.h"
#include "notarization/ReceiptScan.h"

#include <BinaryData.h>

VantorelEditor::VantorelEditor (VantorelProcessor& p)
    : AudioProcessorEditor (p)
    , processorRef (p)
    , isFileAttached (p.isFileAttached)
    , autoNotarizeEnabled (p.autoNotarizeEnabled)
    , notarizationCount (p.notarizationCount)
    , sessionFileName (p.sessionFileName)
    , selectedFilePath (p.selectedFilePath)
    , lastKnownModificationTimeMs (p.lastKnownModificationTimeMs)
{
    // The default look and feel now points at a member of this editor; the destructor clears it
    // only while it still points here.
    juce::LookAndFeel::setDefaultLookAndFeel (&appLookAndFeel);
    // JUCE caches typefaces by name and style: a "Montserrat" resolved while no editor was open would
    // otherwise keep answering with the fallback face.
    juce::Typeface::clearTypefaceCache();
    setSize (900, 200);

    attachButton.setButtonText ("Attach");
    attachButton.addListener (this);
    attachButton.setColour (juce::TextButton::buttonColourId, whiteColour);
    attachButton.setColour (juce::TextButton::textColourOffId, blackColour);
    attachButton.setLookAndFeel (&buttonLookAndFeel);
    addAndMakeVisible (attachButton);

    notarizeButton.setButtonText ({});
    notarizeButton.addListener (this);
    notarizeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    notarizeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    notarizeButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (notarizeButton);

    settingsButton.setButtonText ("SETTINGS");
    settingsButton.addListener (this);
    settingsButton.setColour (juce::TextButton::buttonColourId, blueColour);
    settingsButton.setColour (juce::TextButton::textColourOffId, whiteColour);
    settingsButton.setLookAndFeel (&buttonLookAndFeel);
    addAndMakeVisible (settingsButton);

    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    // The session fields were copied in by the member initialisers above.
    if (isFileAttached && selectedFilePath.isNotEmpty())
        if (const auto file = vantorel::fileAtPath (selectedFilePath); file.existsAsFile())
        {
            // The count only rises. With a count of 3, a highest receipt of 5 sets both copies to
            // 5, and a highest receipt of 2 leaves 3.
            const auto highest = scanForExistingZints (file);
            if (highest > notarizationCount)
            {
                notarizationCount = highest;
                processorRef.notarizationCount = highest;
            }
        }

    // A 2 left in the mailbox while no window was open is taken here and cleared, so the first
    // timer tick does not apply it a second time.
    if (processorRef.backgroundNotarizationStatus == 2)
    {
        notarizationStatus = 2;
        lastNotarizationHash = processorRef.lastNotarizationHash;
        if (processorRef.lastNotarizationTimeMs > 0)
            lastNotarizationTimeMs = processorRef.lastNotarizationTimeMs;
        processorRef.backgroundNotarizationStatus = 0;
    }

    if (processorRef.corvaleSessionId.isEmpty())
        processorRef.corvaleSessionId = processorRef.generateSessionCode();

    sessionQr.fetch();
    startTimer (250);
}

VantorelEditor::~VantorelEditor()
{
    // Another window may have set its own default since, and that one is left in place.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &appLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // The poster closes first, so no step a worker posts runs against a half-destroyed editor; the
    // timer stops before the flows are told to go.
    steps.close();
    stopTimer();
    sessionQr.editorGoing();
    pairing.editorGoing();
    contributorRefresh.editorGoing();
    contributors.editorGoing();

    fileChooser.reset();

    // This is decided from the editor's own fields before they are written back to the processor
    // below.
    if (vantorel::closingZintDue (autoNotarizeEnabled, isFileAttached, isNotarizing, selectedFilePath,
                                  lastKnownModificationTimeMs))
        processorRef.backgroundNotarize();

    contributors.deleteDialog();
    sessionCode.deleteDialog();
    pairing.deleteDialogs();

    // The next editor's member initialisers copy these values in again.
    processorRef.selectedFilePath = selectedFilePath;
    processorRef.sessionFileName = sessionFileName;
    processorRef.autoNotarizeEnabled = autoNotarizeEnabled;
    processorRef.isFileAttached = isFileAttached;
    processorRef.lastKnownModificationTimeMs = lastKnownModificationTimeMs;
    processorRef.notarizationCount = notarizationCount;

    // buttonLookAndFeel is declared after the buttons, so it is destroyed before them; they must
    // not keep a pointer to it.
    attachButton.setLookAndFeel (nullptr);
    settingsButton.setLookAndFeel (nullptr);
}

void VantorelEditor::resized()
{
    const auto w = getWidth();
    // At 900 x 200, W is 852 and H is 176: Attach goes at (44, 140), SETTINGS at (776, 140) and
    // the round button at (390, 35); jmax keeps tiny sizes from going negative.
    const auto W = juce::jmax (0, w - 48);
    const auto H = juce::jmax (0, getHeight() - 24);
    attachButton.setBounds (44, H - 36, 80, 28);
    settingsButton.setBounds (W - 76, H - 36, 80, 28);
    notarizeButton.setBounds (w / 2 - 60, 35, 120, 120);
}

void VantorelEditor::timerCallback()
{
    sessionQr.publishCode();

    auto& p = processorRef;

    // The mailbox is read once so that the check and the reset use one value. A -1 or a 2 is
    // applied, and any non-zero value is cleared.
    const auto mailbox = p.backgroundNotarizationStatus;
    if (mailbox == -1)
        notarizationStatus = -1;
    else if (mailbox == 2)
    {
        notarizationStatus = 2;
        notarizationCount = p.notarizationCount;
        lastNotarizationHash = p.lastNotarizationHash;
        if (p.lastNotarizationTimeMs >= 1)
            lastNotarizationTimeMs = p.lastNotarizationTimeMs;
    }
    if (mailbox != 0)
        p.backgroundNotarizationStatus = 0;

    sessionQr.tick();

    // The processor's time is taken only when newer, so the editor's copy never goes back.
    if (p.lastKnownModificationTimeMs > lastKnownModificationTimeMs)
        lastKnownModificationTimeMs = p.lastKnownModificationTimeMs;

    // While AUTO-ZINT is off, saves are taken as seen so that switching it on later does not Zint them.
    if (! autoNotarizeEnabled && isFileAttached)
        if (const auto modified = vantorel::unseenSaveTimeMs (selectedFilePath, lastKnownModificationTimeMs);
            modified > 0)
        {
            lastKnownModificationTimeMs = modified;
            p.lastKnownModificationTimeMs = modified;
        }

    p.selectedFilePath = selectedFilePath;
    p.sessionFileName = sessionFileName;
    p.isFileAttached = isFileAttached;
    p.autoNotarizeEnabled = autoNotarizeEnabled;

    contributorRefresh.tick();

    repaint();
}

void VantorelEditor::contributorJoined()
{
    // The session's Zints do not name the new contributor yet: ask the processor's timer for one.
    if (isFileAttached && processorRef.notarizationCount >= 0)
    {
        // The view shows status 1 until timerCallback replaces it with a mailbox value of 2 or -1.
        processorRef.autoNotarizePending = true;
        notarizationStatus = 1;
        repaint();
    }
}

int VantorelEditor::scanForExistingZints (const juce::File& sessionFile)
{
    return vantorel::highestReceiptNumber (sessionFile);
}
