#pragma once

#include "core/SharedSessionCode.h"
#include "core/VantorelProcessor.h"
#include "editor/MainViewLayout.h"
#include "lookandfeel/AppLookAndFeel.h"
#include "lookandfeel/VantorelButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class CustomDialogWindow;
class QRPairingDialogWindow;
class SessionCodeDialogWindow;
class UnifiedConnectDialogWindow;

/** The plug-in window: a fixed 900 x 200 main view with three buttons, the owner of the account flows'
    dialogs, and the holder of the alive flag that workers and posted steps check before touching it.
    Its members are defined across editor/, flows/ and notarization/ by concern. */
class VantorelEditor : public juce::AudioProcessorEditor, public juce::Button::Listener, public juce::Timer
{
public:
    explicit VantorelEditor (VantorelProcessor&);
    ~VantorelEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    // Main view interaction.
    void selectProjectFile();
    /** What the file chooser's callback does with its result; separate so it can be driven directly. */
    void handleChosenFile (const juce::File& file);

    // Zints.
    void performNotarization();
    static int scanForExistingZints (const juce::File& sessionFile);
    /** The manual Zint's result, on the message thread. */
    void applyManualZintResult (const juce::String& responseText, bool streamObtained);

    // Account flows.
    void fetchSessionQRCode();
    void refreshContributorData();
    void showUnifiedConnectDialog();
    void initiatePairing();
    void showPairingDialog (const juce::String& pairingId, const juce::String& code, const juce::Image& qrImage);
    void closePairingDialog();
    void showSessionCodeDialog();

    // Steps of the flows that run on the message thread once a worker reports.
    void completePairing (const juce::String& accountId, const juce::String& alias, const juce::String& displayName);
    void completeSessionQrScan (const juce::String& accountId, const juce::String& alias,
                                const juce::String& displayName);
    void openUnifiedConnectDialog (const juce::StringArray& sessionOnlyAccountIds);
    /** Connects an account that just joined and asks for a Zint that names it when a file is attached. */
    void connectNewContributor (const juce::String& accountId);

    // What the SETTINGS dialog's controls do.
    void addContributorFromDialog();
    void changeCodeFromDialog();
    void removeContributor (int index);
    void toggleDefaultAccount (int index);
    void transferRole (int row, int action);
    void pushRolesToOpenDialog();

    /** Copies the processor's session code to where worker threads read it. */
    void publishSessionCode() { sharedSessionCode->set (processorRef.corvaleSessionId); }

    //==========================================================================================
    // Fields, in the order that decides their destruction.
    VantorelProcessor& processorRef;
    bool isFileAttached = false;
    bool autoNotarizeEnabled = false;
    bool isNotarizing = false;
    int notarizationStatus = 0;
    int notarizationCount = 0;
    juce::String sessionFileName;
    juce::String selectedFilePath;
    juce::int64 lastNotarizationTimeMs = 0;
    juce::int64 lastKnownModificationTimeMs = 0;
    juce::String lastNotarizationHash;
    juce::String currentPairingId;
    // The poll flags are shared with the poll workers, so a worker never reads a destroyed editor.
    std::shared_ptr<std::atomic<bool>> pairingPollActive = std::make_shared<std::atomic<bool>> (false);
    juce::Image logoImage;
    juce::Image sessionQRImage;
    juce::String qrSessionCode;
    juce::String qrPairingId;
    std::shared_ptr<std::atomic<bool>> sessionPairingPollActive = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> qrFetchInProgress = std::make_shared<std::atomic<bool>> (false);
    juce::int64 lastQRFetchTimeMs = 0;
    std::atomic<bool> isShuttingDown{ false };
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    // The session code as the session QR worker reads it, kept in step on every tick and every change.
    std::shared_ptr<vantorel::SharedSessionCode> sharedSessionCode = std::make_shared<vantorel::SharedSessionCode>();
    juce::TextButton attachButton{ "Attach" };
    juce::TextButton notarizeButton;
    juce::TextButton settingsButton{ "SETTINGS" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    VantorelButtonLookAndFeel buttonLookAndFeel;
    AppLookAndFeel appLookAndFeel;
    const juce::Colour blackColour{ 0xff000000 };
    const juce::Colour whiteColour{ 0xffffffff };
    const juce::Colour redColour{ 0xffe02222 };
    const juce::Colour greenColour{ 0xff22e06b };
    const juce::Colour orangeColour{ 0xffffaa00 };
    const juce::Colour blueColour{ 0xff1e90ff };
    std::unique_ptr<CustomDialogWindow> pairingDialog;
    std::unique_ptr<QRPairingDialogWindow> qrPairingDialog;
    juce::Rectangle<int> autoToggleBounds;
    juce::Rectangle<int> sessionCodeBounds;
    bool codeCopied = false;
    int contributorRefreshTicks = 0;
    std::unique_ptr<SessionCodeDialogWindow> sessionCodeDialog;
    std::unique_ptr<UnifiedConnectDialogWindow> unifiedConnectDialog;

private:
    /** What the main view is drawn from, read from this editor and its processor. */
    vantorel::MainViewState mainViewState() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelEditor)
};
