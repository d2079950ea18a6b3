#pragma once

#include "core/VantorelProcessor.h"
#include "editor/MainViewLayout.h"
#include "flows/ContributorManagement.h"
#include "flows/ContributorRefresh.h"
#include "flows/FlowHost.h"
#include "flows/QrPairing.h"
#include "flows/SessionCodeChange.h"
#include "flows/SessionQrFlow.h"
#include "lookandfeel/AppLookAndFeel.h"
#include "lookandfeel/VantorelButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vantorel::test
{
struct EditorProbe;
}

/** The plug-in window: a fixed 900 x 200 main view with three buttons. It draws, routes clicks and owns the
    account flows, each of which holds its own state, workers and dialog. */
class VantorelEditor : public juce::AudioProcessorEditor,
                       public juce::Button::Listener,
                       public juce::Timer,
                       private vantorel::FlowHost
{
public:
    explicit VantorelEditor (VantorelProcessor&);
    ~VantorelEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    /** The highest Zint number among the receipts beside a session file. */
    static int scanForExistingZints (const juce::File& sessionFile);

private:
    void selectProjectFile();
    /** What the file chooser's callback does with its result. */
    void handleChosenFile (const juce::File& file);

    void performNotarization();
    /** The manual Zint's outcome, decided on its worker. */
    void applyManualZintResult (bool succeeded, const juce::String& fingerprint);

    /** What the main view is drawn from, read from this editor, its flows and its processor. */
    vantorel::MainViewState mainViewState() const;

    // What the flows may ask of the window.
    vantorel::StepPoster poster() const override { return steps; }
    juce::Component* dialogParent() override { return this; }
    void repaintView() override { repaint(); }
    void contributorJoined() override;
    void publishSessionCode() override { sessionQr.publishCode(); }
    void openSettings() override { contributors.rebuild(); }
    void rebuildSettingsIfOpen() override { contributors.rebuildIfOpen(); }
    void startPairing() override { pairing.start(); }
    void dropPairingDialogs() override { pairing.deleteDialogs(); }
    void stopPairingPoll() override { pairing.stopPoll(); }
    void openSessionCodeDialog() override { sessionCode.open(); }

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
    juce::Image logoImage;
    // Closed first thing in the destructor: nothing a worker posts touches this window afterwards.
    vantorel::StepPoster steps;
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
    juce::Rectangle<int> autoToggleBounds;
    juce::Rectangle<int> sessionCodeBounds;
    bool codeCopied = false;

    vantorel::SessionQrFlow sessionQr{ processorRef, *this };
    vantorel::QrPairing pairing{ processorRef, *this };
    vantorel::SessionCodeChange sessionCode{ processorRef, *this };
    vantorel::ContributorRefresher contributorRefresh{ processorRef, *this };
    vantorel::ContributorManagement contributors{ processorRef, *this };

    friend struct vantorel::test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorelEditor)
};
