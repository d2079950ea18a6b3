/*
 * Runs the editor's phone pairing. `initiatePairing` asks the service for a pairing on a worker.
 * `showPairingDialog` shows the QR picture, or the code in a message dialog when there is no
 * picture, and starts a poll. The poll posts `completePairing` once the phone has finished.
 * `pairingPollActive` is the flag that the dialog callbacks, the poll, `completePairing` and the
 * session code change all use to stop a poll. Results that touch the editor go back through
 * `postToEditor` with `aliveFlag`; the alerts need no editor and use `callAsync` alone.
 */
#include "dialogs/Alerts.h"
#include "dialogs/CustomDialogWindow.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "editor/VantorelEditor.h"
#include "flows/AccountJoin.h"
#include "flows/DeviceName.h"
#include "flows/FlowSupport.h"
#include "service/ImageAnswer.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

// Pairing a phone from "+ Add Contributor": the pairing request, the QR or code dialog, the poll and the
// new account joining the session.

namespace
{
// With the default 2000 ms interval, 60 checks give up after about two minutes plus the time of
// the requests.
constexpr int maxPairingPolls = 60;

void runPairingPoll (VantorelEditor* editor, std::shared_ptr<std::atomic<bool>> alive,
                     std::shared_ptr<std::atomic<bool>> pollActive, juce::String pairingId)
{
    const auto baseUrl = vantorel::serviceBaseUrl();
    // Any holder of the shared flag ends the poll by storing false into it.
    auto keepGoing = [&pollActive] { return pollActive->load(); };

    for (int attempt = 0; attempt < maxPairingPolls; ++attempt)
    {
        if (! keepGoing())
            break;
        // The wait comes before each request, so the first check happens one interval after the
        // dialog appears; a flag turned false during the wait ends the loop within one 50 ms
        // slice.
        if (! vantorel::sleepWhile (vantorel::flowTimings().pairingPollIntervalMs, keepGoing))
            break;

        const auto response = vantorel::sendRequest (vantorel::endpoints::pairStatus (baseUrl, pairingId));
        const auto status = vantorel::parsePairStatusAnswer (response.text());
        // Whatever the response, only a completed status ends the loop early; any other answer
        // leads to the next attempt.
        if (status.completed())
        {
            vantorel::postToEditor (editor, alive,
                                    [status] (VantorelEditor& e)
                                    { e.completePairing (status.accountId, status.alias, status.displayName); });
            return;
        }
    }

    // Reached when the flag dropped or the attempts ran out. The pairing is cleared only if the
    // flag is still set, which means the attempts ran out rather than a stop being asked for.
    vantorel::postToEditor (editor, alive,
                            [] (VantorelEditor& e)
                            {
                                if (e.pairingPollActive->load())
                                {
                                    e.pairingPollActive->store (false);
                                    e.currentPairingId = {};
                                }
                            });
}
} // namespace

void VantorelEditor::initiatePairing()
{
    auto& p = processorRef;
    // A session code is made first if there is none, and it is published before the request that
    // carries it.
    if (p.corvaleSessionId.isEmpty())
        p.corvaleSessionId = p.generateSessionCode();
    publishSessionCode();

    const auto deviceName =
        vantorel::pairingDeviceName (vantorel::computerName(), vantorel::dawNameFor (juce::PluginHostType().type));

    // The worker holds copies of the device name and code; it reaches the editor only through
    // `postToEditor` with `aliveFlag`.
    vantorel::launchFlowWorker (
        [editor = this, alive = aliveFlag, deviceName, code = p.corvaleSessionId]
        {
            const auto baseUrl = vantorel::serviceBaseUrl();
            const auto response = vantorel::sendRequest (vantorel::endpoints::pairInitiate (
                baseUrl, deviceName, code, vantorel::endpoints::pairInitiateTimeoutMs));

            // No stream means the service could not be reached.
            if (! response.streamObtained)
            {
                juce::MessageManager::callAsync (
                    [baseUrl]
                    {
                        vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "Connection Error",
                                             "Could not connect to pairing service. Please ensure the web server is "
                                             "running at " +
                                                 baseUrl);
                    });
                return;
            }

            const auto answer = vantorel::parsePairInitiateAnswer (response.text());
            // An answer that does not parse ends the flow without any message.
            if (! answer.ok)
                return;

            if (! answer.success)
            {
                juce::MessageManager::callAsync (
                    [error = answer.error]
                    {
                        vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "Pairing Failed",
                                             "Failed to initiate pairing: " + error);
                    });
                return;
            }

            juce::Image image;
            // An empty URL leaves the image invalid, and `showPairingDialog` then shows the code
            // dialog instead.
            if (answer.qrCodeUrl.isNotEmpty())
                image = vantorel::fetchImage (vantorel::endpoints::qrCodeImage (answer.qrCodeUrl));

            vantorel::postToEditor (editor, alive,
                                    [pairingId = answer.pairingId, code, image] (VantorelEditor& e)
                                    { e.showPairingDialog (pairingId, code, image); });
        });
}

void VantorelEditor::showPairingDialog (const juce::String& pairingId, const juce::String& code,
                                        const juce::Image& qrImage)
{
    // Any earlier dialog is closed first, so only one pairing dialog is up at a time.
    closePairingDialog();

    processorRef.sessionPairingId = pairingId;
    processorRef.sessionPairingCode = code;

    if (qrImage.isValid())
    {
        qrPairingDialog = std::make_unique<QRPairingDialogWindow> (qrImage, code, this,
                                                                   [this]
                                                                   {
                                                                       vantorel::releaseLater (qrPairingDialog);
                                                                       pairingPollActive->store (false);
                                                                       currentPairingId = {};
                                                                       showUnifiedConnectDialog();
                                                                   });
    }
    else
    {
        // The first callback stops the poll but keeps `currentPairingId`; the Cancel callback also
        // clears it.
        pairingDialog = std::make_unique<CustomDialogWindow> (
            "Add Account",
            "Enter this code in the Corvale Catalog to connect your account.\n\nWaiting for account connection...",
            code, this,
            [this]
            {
                vantorel::releaseLater (pairingDialog);
                pairingPollActive->store (false);
                showUnifiedConnectDialog();
            },
            true, "Cancel",
            [this]
            {
                vantorel::releaseLater (pairingDialog);
                pairingPollActive->store (false);
                currentPairingId = {};
                showUnifiedConnectDialog();
            });
    }

    // A poll starts only with a pairing id and when none is running, so reshowing a dialog during
    // a poll does not start a second one.
    if (pairingId.isNotEmpty() && ! pairingPollActive->load())
    {
        pairingPollActive->store (true);
        currentPairingId = pairingId;
        vantorel::launchFlowWorker ([editor = this, alive = aliveFlag, poll = pairingPollActive, pairingId]
                                { runPairingPoll (editor, alive, poll, pairingId); });
    }
}

void VantorelEditor::closePairingDialog()
{
    if (pairingDialog != nullptr)
    {
        pairingDialog->closeButtonPressed();
        pairingDialog.reset();
    }

    if (qrPairingDialog != nullptr)
    {
        qrPairingDialog->closeButtonPressed();
        qrPairingDialog.reset();
    }
}

void VantorelEditor::completePairing (const juce::String& accountId, const juce::String& alias,
                                      const juce::String& displayName)
{
    // A completion posted before the editor began shutting down is ignored.
    if (isShuttingDown.load())
        return;

    closePairingDialog();

    auto& p = processorRef;
    // Names are stored whether or not the account is already connected.
    vantorel::storeAccountNames (p, accountId, alias, displayName);

    if (p.accountIds.contains (accountId))
    {
        vantorel::showAlert (juce::MessageBoxIconType::InfoIcon, "Account Already Connected",
                             "This account is already connected to this session.\n\nAccount: " + accountId);
    }
    else
    {
        connectNewContributor (accountId);
    }

    // Both branches end the pairing: the poll stops, the pairing id and code are cleared, and the
    // connect dialog returns.
    pairingPollActive->store (false);
    currentPairingId = {};
    p.sessionPairingId = {};
    p.sessionPairingCode = {};

    showUnifiedConnectDialog();
}
