#pragma once

#include "core/VantorelProcessor.h"
#include "flows/FlowHost.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CustomDialogWindow;
class QRPairingDialogWindow;

namespace vantorel
{
namespace test
{
struct EditorProbe;
}

/** Pairing a phone from "+ Add Contributor": the pairing request, the QR dialog (or the code in a message
    dialog when there is no picture), the poll, and the new account joining the session. */
class QrPairing
{
public:
    QrPairing (VantorelProcessor&, FlowHost&);
    ~QrPairing();

    /** Asks the service for a pairing; absorbed while one is being asked for or its dialog is up. */
    void start();
    /** Closes whichever pairing dialog is open through its own callback (which reopens the settings). */
    void closeDialog();
    /** The session code changed: the poll stops at its next check, the dialog stays. */
    void stopPoll();
    /** Stops every worker at once. */
    void editorGoing();
    /** Takes the dialogs away without their callbacks, as the window closes or something else takes the
        screen. The poll goes on: a phone that finishes its scan meanwhile still joins. */
    void deleteDialogs();

private:
    void showDialog (const juce::String& pairingId, const juce::String& code, const juce::Image& qrImage);
    void startPoll (const juce::String& pairingId);
    /** A completion of the pairing shown last. */
    void complete (const juce::String& accountId, const juce::String& alias, const juce::String& displayName);
    /** A completion of pairing number `pairing`: only the pairing it belongs to has its dialog and poll ended. */
    void complete (std::uint64_t pairing, const juce::String& accountId, const juce::String& alias,
                   const juce::String& displayName);
    bool pollRunning() const { return pollActive->load(); }

    VantorelProcessor& processor;
    FlowHost& host;
    juce::String currentPairingId;
    // Counts the pairings shown, so that a late answer of an earlier one is told apart from the current one.
    std::uint64_t pairingNumber = 0;
    // Each poll has a flag of its own, so a poll told to stop never goes on under a newer pairing's flag.
    std::shared_ptr<std::atomic<bool>> pollActive = std::make_shared<std::atomic<bool>> (false);
    bool requesting = false;
    std::unique_ptr<CustomDialogWindow> pairingDialog;
    std::unique_ptr<QRPairingDialogWindow> qrPairingDialog;
    CancelFlag cancelWorkers = makeCancelFlag();

    friend struct test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE (QrPairing)
};

} // namespace vantorel
