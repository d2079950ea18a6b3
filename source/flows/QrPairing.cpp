/*
 * Runs phone pairing for the editor through a `FlowHost`. `start` asks the service for a pairing
 * on a worker, and `requestPairing` sorts the answer into an `InitiateOutcome`. The posted step
 * shows the QR dialog or the code dialog and starts a poll. Each shown pairing gets a number and
 * each poll its own flag, so a completion arriving after a newer pairing took over still adds the
 * account but leaves the newer dialog and poll alone. Workers hold only copies, `cancelWorkers`
 * and the host's poster. `editorGoing` sets the cancel flag that all of them check.
 */
#include "flows/QrPairing.h"

#include "dialogs/Alerts.h"
#include "dialogs/CustomDialogWindow.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "flows/AccountJoin.h"
#include "flows/DeviceName.h"
#include "flows/FlowSupport.h"
#include "service/ImageAnswer.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

namespace vantorel
{
namespace
{
// At most 60 status checks per pairing, about two minutes at the default interval.
constexpr int maxPairingPolls = 60;

/** What the pairing request came to, decided on the worker. */
struct InitiateOutcome
{
    enum class Kind
    {
        unreachable,
        notAnObject,
        refused,
        paired
    };
    // `notAnObject` is the default, so a path that returns without setting a kind, such as an
    // unparsable answer, ends without any message.
    Kind kind = Kind::notAnObject;
    juce::String error;
    juce::String pairingId;
    juce::Image image;
};

InitiateOutcome requestPairing (const juce::String& baseUrl, const juce::String& deviceName, const juce::String& code,
                                const CancelFlag& cancel)
{
    InitiateOutcome outcome;
    auto request = endpoints::pairInitiate (baseUrl, deviceName, code, endpoints::pairInitiateTimeoutMs);
    // The shared cancel flag goes into the request, so a cancel set by `editorGoing` reaches it
    // too.
    request.cancel = cancel;
    const auto response = sendRequest (std::move (request));
    if (! response.streamObtained)
    {
        outcome.kind = InitiateOutcome::Kind::unreachable;
        return outcome;
    }

    const auto answer = parsePairInitiateAnswer (response.text());
    if (! answer.ok)
        return outcome;

    if (! answer.success)
    {
        outcome.kind = InitiateOutcome::Kind::refused;
        outcome.error = answer.error;
        return outcome;
    }

    outcome.kind = InitiateOutcome::Kind::paired;
    outcome.pairingId = answer.pairingId;
    // The picture is skipped once cancelled. An empty URL leaves `outcome.image` invalid, and
    // `showDialog` then falls back to the code dialog.
    if (answer.qrCodeUrl.isNotEmpty() && ! cancel->load())
    {
        auto imageRequest = endpoints::qrCodeImage (answer.qrCodeUrl);
        imageRequest.cancel = cancel;
        outcome.image = fetchImage (std::move (imageRequest));
    }
    return outcome;
}
} // namespace

QrPairing::QrPairing (VantorelProcessor& p, FlowHost& h)
    : processor (p)
    , host (h)
{
}

QrPairing::~QrPairing()
{
    // Workers are cancelled first; the dialogs are then reset directly instead of being closed
    // through `closeDialog`.
    editorGoing();
    deleteDialogs();
}

void QrPairing::start()
{
    // Repeated clicks make one pairing: a request in flight or an open dialog absorbs the call.
    if (requesting || pairingDialog != nullptr || qrPairingDialog != nullptr)
        return;

    if (processor.corvaleSessionId.isEmpty())
        processor.corvaleSessionId = processor.generateSessionCode();
    host.publishSessionCode();

    const auto deviceName = pairingDeviceName (computerName(), dawNameFor (juce::PluginHostType().type));

    // `requesting` is set before the launch and cleared by the posted step, or at once below if no
    // worker started.
    requesting = true;
    const auto launched = launchFlowWorker (
        [flow = this, poster = host.poster(), cancel = cancelWorkers, deviceName, code = processor.corvaleSessionId]
        {
            const auto baseUrl = serviceBaseUrl();
            const auto outcome = requestPairing (baseUrl, deviceName, code, cancel);

            poster.post (
                [flow, outcome, baseUrl, code]
                {
                    // Every outcome clears `requesting`, including `notAnObject`, which shows
                    // nothing.
                    flow->requesting = false;
                    switch (outcome.kind)
                    {
                        case InitiateOutcome::Kind::unreachable:
                            showAlert (juce::MessageBoxIconType::WarningIcon, "Connection Error",
                                       "Could not connect to pairing service. Please ensure the web server is "
                                       "running at " +
                                           baseUrl);
                            break;
                        case InitiateOutcome::Kind::refused:
                            showAlert (juce::MessageBoxIconType::WarningIcon, "Pairing Failed",
                                       "Failed to initiate pairing: " + outcome.error);
                            break;
                        case InitiateOutcome::Kind::paired:
                            flow->showDialog (outcome.pairingId, code, outcome.image);
                            break;
                        case InitiateOutcome::Kind::notAnObject:
                            break;
                    }
                });
        });

    if (! launched)
        requesting = false;
}

void QrPairing::showDialog (const juce::String& pairingId, const juce::String& code, const juce::Image& qrImage)
{
    closeDialog();

    // A pairing whose dialog gave way to the settings may still be polled: the new pairing takes its place.
    pollActive->store (false);
    // A poll launched below captures this number, and `complete` compares it. For example, pairing
    // 3 is shown, then 4 replaces it; a late answer tagged 3 adds its account but leaves the
    // dialog and poll of 4.
    ++pairingNumber;

    processor.sessionPairingId = pairingId;
    processor.sessionPairingCode = code;

    if (qrImage.isValid())
    {
        qrPairingDialog = std::make_unique<QRPairingDialogWindow> (qrImage, code, host.dialogParent(),
                                                                   [this]
                                                                   {
                                                                       releaseLater (qrPairingDialog);
                                                                       pollActive->store (false);
                                                                       currentPairingId = {};
                                                                       host.openSettings();
                                                                   });
    }
    else
    {
        // The first callback stops the poll but keeps `currentPairingId`; the Cancel callback also
        // clears it. Both reopen the settings.
        pairingDialog = std::make_unique<CustomDialogWindow> (
            "Add Account",
            "Enter this code in the Corvale Catalog to connect your account.\n\nWaiting for account connection...",
            code, host.dialogParent(),
            [this]
            {
                releaseLater (pairingDialog);
                pollActive->store (false);
                host.openSettings();
            },
            true, "Cancel",
            [this]
            {
                releaseLater (pairingDialog);
                pollActive->store (false);
                currentPairingId = {};
                host.openSettings();
            });
    }

    // `pollRunning` reads the flag just stored false above, so here a poll starts whenever there
    // is a pairing id.
    if (pairingId.isNotEmpty() && ! pollRunning())
        startPoll (pairingId);
}

void QrPairing::startPoll (const juce::String& pairingId)
{
    // A fresh flag per poll: an older poll keeps its own flag, already false, and the new poll
    // cannot revive it.
    auto flag = std::make_shared<std::atomic<bool>> (true);
    const auto launched = launchFlowWorker (
        [flow = this, poster = host.poster(), cancel = cancelWorkers, poll = flag, pairingId, number = pairingNumber]
        {
            const auto baseUrl = serviceBaseUrl();
            // The poll stops on its own flag or on `editorGoing`'s cancel, within one sleep slice.
            auto keepGoing = [&] { return poll->load() && ! cancel->load(); };

            for (int attempt = 0; attempt < maxPairingPolls; ++attempt)
            {
                if (! keepGoing())
                    break;
                if (! sleepWhile (flowTimings().pairingPollIntervalMs, keepGoing))
                    break;

                auto request = endpoints::pairStatus (baseUrl, pairingId);
                request.cancel = cancel;
                const auto status = parsePairStatusAnswer (sendRequest (std::move (request)).text());
                // Only a completed status ends the loop early; any other answer waits for the next
                // attempt.
                if (status.completed())
                {
                    // The pairing number captured at launch tells `complete` whether this pairing
                    // is still the one on screen.
                    poster.post ([flow, status, number]
                                 { flow->complete (number, status.accountId, status.alias, status.displayName); });
                    return;
                }
            }

            poster.post (
                [flow, poll]
                {
                    // Only the flow's current poll clears `currentPairingId`; a poll already
                    // replaced compares unequal and changes nothing.
                    if (poll == flow->pollActive && poll->load())
                    {
                        poll->store (false);
                        flow->currentPairingId = {};
                    }
                });
        });

    // A poll that could not start leaves the flow as it was: no poll running, the pairing id unchanged.
    if (launched)
    {
        pollActive = flag;
        currentPairingId = pairingId;
    }
}

void QrPairing::closeDialog()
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

void QrPairing::stopPoll()
{
    // Only the flag is dropped; the dialog stays, and the worker notices within its next sleep
    // slice.
    pollActive->store (false);
    currentPairingId = {};
}

void QrPairing::complete (const juce::String& accountId, const juce::String& alias, const juce::String& displayName)
{
    // The pairing shown last is the current one, so its dialog and poll are ended.
    complete (pairingNumber, accountId, alias, displayName);
}

void QrPairing::complete (std::uint64_t pairing, const juce::String& accountId, const juce::String& alias,
                          const juce::String& displayName)
{
    // The phone finished its scan, so the account joins whichever pairing it came from; only the pairing it
    // belongs to has its dialog and poll ended. Its dialog goes without its callback: the settings are opened
    // once below, after the account has joined.
    const auto current = pairing == pairingNumber;
    if (current)
        deleteDialogs();

    // Names are stored whether or not the account is already connected.
    storeAccountNames (processor, accountId, alias, displayName);

    if (processor.accountIds.contains (accountId))
    {
        showAlert (juce::MessageBoxIconType::InfoIcon, "Account Already Connected",
                   "This account is already connected to this session.\n\nAccount: " + accountId);
    }
    else
    {
        processor.addAccountId (accountId);
        host.contributorJoined();
    }

    if (! current)
    {
        // The newer pairing's dialog and poll stay; an open settings dialog shows the new account.
        host.rebuildSettingsIfOpen();
        return;
    }

    // Only the current pairing clears the pairing state and reopens the settings.
    pollActive->store (false);
    currentPairingId = {};
    processor.sessionPairingId = {};
    processor.sessionPairingCode = {};

    host.openSettings();
}

void QrPairing::editorGoing()
{
    // Nothing in this class sets the cancel flag back to false, so workers already launched stop
    // their loops, and requests carrying the flag see it.
    cancelWorkers->store (true);
    pollActive->store (false);
    // `requesting` is cleared here as well as by the posted step, so it no longer holds `start`
    // back.
    requesting = false;
}

void QrPairing::deleteDialogs()
{
    pairingDialog.reset();
    qrPairingDialog.reset();
}

} // namespace vantorel
