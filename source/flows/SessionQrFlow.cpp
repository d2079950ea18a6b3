#include "editor/VantorelEditor.h"
#include "flows/AccountJoin.h"
#include "flows/FlowSupport.h"
#include "service/ImageAnswer.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

// The live session QR code on the main view: a pairing request under the name "QR Scan", the picture the
// service renders for it, and a poll that lets whoever scans it join the session.

namespace
{
constexpr int maxFetchAttempts = 3;
constexpr int maxSessionPolls = 150;

struct SessionQrWorker
{
    VantorelEditor* editor;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<std::atomic<bool>> pollActive;
    std::shared_ptr<std::atomic<bool>> fetchInProgress;
    std::shared_ptr<vantorel::SharedSessionCode> currentCode;
    juce::String code;

    bool codeStillCurrent() const { return currentCode->get() == code; }

    void run()
    {
        const auto baseUrl = vantorel::serviceBaseUrl();
        juce::String pairingId;
        juce::Image image;

        for (int attempt = 0; attempt < maxFetchAttempts; ++attempt)
        {
            if (! alive->load())
                return finish();

            if (attempt > 0)
            {
                const auto& t = vantorel::flowTimings();
                vantorel::sleepWhile (attempt == 1 ? t.sessionQrSecondAttemptDelayMs : t.sessionQrThirdAttemptDelayMs,
                                      [this] { return alive->load(); });
                if (! alive->load() || ! codeStillCurrent())
                    return finish();
            }

            const auto initiated = vantorel::sendRequest (vantorel::endpoints::pairInitiate (
                baseUrl, "QR Scan", code, vantorel::endpoints::sessionQrInitiateTimeoutMs));
            if (! initiated.streamObtained)
                continue;

            const auto answer = vantorel::parsePairInitiateAnswer (initiated.text());
            if (answer.ok && answer.success)
                pairingId = answer.pairingId;

            if (! alive->load())
                return finish();

            image = vantorel::fetchImage (vantorel::endpoints::sessionQrImage (baseUrl, code, pairingId));
            if (image.isValid())
                break;
        }

        if (! image.isValid())
            return finish();

        vantorel::postToEditor (editor, alive,
                                [image, code = code, pairingId] (VantorelEditor& e)
                                {
                                    e.sessionQRImage = image;
                                    e.qrSessionCode = code;
                                    e.qrPairingId = pairingId;
                                    e.repaint();
                                });

        if (pairingId.isEmpty())
            return finish();

        poll (baseUrl, pairingId);
        finish();
    }

    void poll (const juce::String& baseUrl, const juce::String& pairingId)
    {
        pollActive->store (true);

        for (int i = 0; i < maxSessionPolls; ++i)
        {
            if (! pollActive->load())
                break;
            vantorel::sleepWhile (vantorel::flowTimings().sessionQrPollIntervalMs,
                                  [this] { return pollActive->load() && alive->load(); });
            if (! pollActive->load() || ! alive->load() || ! codeStillCurrent())
                break;

            const auto status = vantorel::parsePairStatusAnswer (
                vantorel::sendRequest (vantorel::endpoints::pairStatus (baseUrl, pairingId)).text());
            if (status.completed())
            {
                vantorel::postToEditor (
                    editor, alive,
                    [status] (VantorelEditor& e)
                    { e.completeSessionQrScan (status.accountId, status.alias, status.displayName); });
                return;
            }
        }

        pollActive->store (false);
        if (alive->load())
            vantorel::postToEditor (editor, alive,
                                    [] (VantorelEditor& e)
                                    {
                                        e.qrPairingId = {};
                                        e.qrSessionCode = {};
                                    });
    }

    void finish() { fetchInProgress->store (false); }
};
} // namespace

void VantorelEditor::fetchSessionQRCode()
{
    const auto code = processorRef.corvaleSessionId;
    if (code.isEmpty())
        return;

    bool expected = false;
    if (! qrFetchInProgress->compare_exchange_strong (expected, true))
        return;

    qrSessionCode = code;
    lastQRFetchTimeMs = juce::Time::currentTimeMillis();
    sessionPairingPollActive->store (false);
    publishSessionCode();

    vantorel::launchFlowWorker ([worker = SessionQrWorker{ this, aliveFlag, sessionPairingPollActive, qrFetchInProgress,
                                                       sharedSessionCode, code }]() mutable { worker.run(); });
}

void VantorelEditor::completeSessionQrScan (const juce::String& accountId, const juce::String& alias,
                                            const juce::String& displayName)
{
    auto& p = processorRef;
    vantorel::storeAccountNames (p, accountId, alias, displayName);

    if (accountId.isNotEmpty() && ! p.accountIds.contains (accountId))
    {
        connectNewContributor (accountId);
    }

    if (unifiedConnectDialog != nullptr)
        showUnifiedConnectDialog();

    qrPairingId = {};
    sessionPairingPollActive->store (false);
    qrSessionCode = {};
}
