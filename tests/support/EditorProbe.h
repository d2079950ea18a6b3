/*
 * Test accessor that wraps a reference to a VantorelEditor and exposes its private state and its
 * helper objects (session QR, pairing, session-code dialog, contributors, contributor refresh).
 * Most accessors return references, so a test can both read and overwrite the editor's fields
 * before triggering behaviour. Action methods call straight into the helpers, so they run the same
 * code the UI would. Probes are cheap values made by probe(), and each one must not outlive the
 * editor it refers to.
 */
#pragma once

#include "dialogs/CustomDialogWindow.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "editor/VantorelEditor.h"

namespace vantorel::test
{

/** The test accessor of an editor and its flows: what tests look at, set up, or start directly. The
    editor's own state is private; nothing else reaches it. */
struct EditorProbe
{
    // Not owned; every accessor reads or writes this editor directly.
    VantorelEditor& editor;

    // The main view's state.
    bool& isFileAttached() { return editor.isFileAttached; }
    bool& autoNotarizeEnabled() { return editor.autoNotarizeEnabled; }
    bool& isNotarizing() { return editor.isNotarizing; }
    int& notarizationStatus() { return editor.notarizationStatus; }
    int& notarizationCount() { return editor.notarizationCount; }
    juce::String& sessionFileName() { return editor.sessionFileName; }
    juce::String& selectedFilePath() { return editor.selectedFilePath; }
    juce::int64& lastNotarizationTimeMs() { return editor.lastNotarizationTimeMs; }
    juce::int64& lastKnownModificationTimeMs() { return editor.lastKnownModificationTimeMs; }
    juce::String& lastNotarizationHash() { return editor.lastNotarizationHash; }
    const juce::Image& logoImage() { return editor.logoImage; }
    juce::Rectangle<int> autoToggleBounds() { return editor.autoToggleBounds; }
    juce::Rectangle<int> sessionCodeBounds() { return editor.sessionCodeBounds; }
    bool& codeCopied() { return editor.codeCopied; }
    StepPoster poster() { return editor.steps; }

    juce::TextButton& attachButton() { return editor.attachButton; }
    juce::TextButton& notarizeButton() { return editor.notarizeButton; }
    juce::TextButton& logoButton() { return editor.notarizeButton; }
    juce::TextButton& settingsButton() { return editor.settingsButton; }
    // Returned as the owning pointer itself, so a test can see whether a chooser is open or drop
    // it.
    std::unique_ptr<juce::FileChooser>& fileChooser() { return editor.fileChooser; }
    juce::LookAndFeel& buttonLookAndFeel() { return editor.buttonLookAndFeel; }
    AppLookAndFeel& appLookAndFeel() { return editor.appLookAndFeel; }

    /** The file chooser's result, as if the user had picked it. */
    void handleChosenFile (const juce::File& file) { editor.handleChosenFile (file); }
    void selectProjectFile() { editor.selectProjectFile(); }

    // Session QR code.
    juce::Image shownSessionQr() { return editor.sessionQr.pictureFor (editor.processorRef.corvaleSessionId); }
    /** Gives the flow a picture for `code`, as a fetch would have. */
    void setSessionQrPicture (const juce::Image& image, const juce::String& code)
    {
        // Stores the image together with the code it belongs to and clears the renewal flag, the
        // same state a completed fetch leaves behind.
        editor.sessionQr.picture = image;
        editor.sessionQr.pictureCode = code;
        editor.sessionQr.pictureRenewalDue = false;
    }
    juce::String& qrSessionCode() { return editor.sessionQr.qrSessionCode; }
    juce::String& qrPairingId() { return editor.sessionQr.qrPairingId; }
    juce::int64& lastQRFetchTimeMs() { return editor.sessionQr.lastQRFetchTimeMs; }
    // Subtracting moves the recorded fetch time into the past; e.g. 60000 makes the last fetch
    // look one minute older to any check that compares it with the clock.
    void backdateSessionQrFetch (juce::int64 ms) { editor.sessionQr.lastQRFetchTimeMs -= ms; }
    std::shared_ptr<std::atomic<bool>>& qrFetchInProgress() { return editor.sessionQr.fetchInProgress; }
    // Dereferences the shared flag, so the helper must hold a non-null pointer.
    bool sessionQrFetchRunning() { return editor.sessionQr.fetchInProgress->load(); }
    juce::String sessionQrCode() { return editor.sessionQr.qrSessionCode; }
    std::shared_ptr<std::atomic<bool>>& sessionPairingPollActive() { return editor.sessionQr.pollActive; }
    void fetchSessionQRCode() { editor.sessionQr.fetch(); }
    void publishSessionCode() { editor.sessionQr.publishCode(); }

    // Pairing.
    void startPairing() { editor.pairing.start(); }
    void initiatePairing() { editor.pairing.start(); }
    void completePairing (const juce::String& id, const juce::String& alias, const juce::String& name)
    {
        editor.pairing.complete (id, alias, name);
    }
    std::shared_ptr<std::atomic<bool>>& pairingPollActive() { return editor.pairing.pollActive; }
    bool pairingPolling() { return editor.pairing.pollActive->load(); }
    juce::String& currentPairingId() { return editor.pairing.currentPairingId; }
    std::unique_ptr<QRPairingDialogWindow>& qrPairingDialog() { return editor.pairing.qrPairingDialog; }
    std::unique_ptr<CustomDialogWindow>& pairingDialog() { return editor.pairing.pairingDialog; }
    // Null while no pairing dialog is open.
    CustomDialogWindow* pairingCodeDialog() { return editor.pairing.pairingDialog.get(); }

    // Session code, contributors.
    void showSessionCodeDialog() { editor.sessionCode.open(); }
    std::unique_ptr<SessionCodeDialogWindow>& sessionCodeDialog() { return editor.sessionCode.sessionCodeDialog; }
    void showUnifiedConnectDialog() { editor.contributors.open(); }
    std::unique_ptr<UnifiedConnectDialogWindow>& unifiedConnectDialog()
    {
        return editor.contributors.unifiedConnectDialog;
    }
    // The same dialog as unifiedConnectDialog(), as a raw pointer that is null when closed.
    UnifiedConnectDialogWindow* settingsDialog() { return editor.contributors.unifiedConnectDialog.get(); }
    void refreshContributorData() { editor.contributorRefresh.refresh(); }
    // Writable, so a test can place the counter just before a refresh boundary.
    int& contributorRefreshTicks() { return editor.contributorRefresh.contributorRefreshTicks; }
};

inline EditorProbe probe (VantorelEditor& editor)
{
    // Aggregate initialisation binds the reference; nothing is copied from the editor.
    return EditorProbe{ editor };
}

} // namespace vantorel::test
