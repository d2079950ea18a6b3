/*
 * Keeps the session's QR picture. `tick` starts a fetch when the session code changed, or when a
 * missing or spent picture's last fetch is over 30 s old. `fetch` launches a `Worker` holding only
 * shared flags and copies. The worker requests a pairing and fetches the picture in up to three
 * tries. It posts the picture to `showPicture`, then polls for a phone. A completion, or a poll
 * that ran out, marks the picture for renewal, and `pictureFor` hides such a picture unless a
 * renewal is running. `fetchInProgress` allows one worker at a time.
 */
#include "flows/SessionQrFlow.h"

#include "flows/AccountJoin.h"
#include "flows/FlowSupport.h"
#include "service/ImageAnswer.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

namespace vantorel
{
namespace
{
constexpr int maxFetchAttempts = 3;
// At most 150 checks, about five minutes at the default 2000 ms interval plus request time.
constexpr int maxSessionPolls = 150;
// A missing or spent picture is fetched again only 30 s after the last fetch started.
constexpr juce::int64 retryAfterMs = 30000;
} // namespace

// Runs on its own thread with copies only; it reaches the flow through posted steps.
struct SessionQrFlow::Worker
{
    SessionQrFlow* flow;
    StepPoster poster;
    CancelFlag cancel;
    std::shared_ptr<std::atomic<bool>> pollActive;
    std::shared_ptr<std::atomic<bool>> fetchInProgress;
    std::shared_ptr<SharedSessionCode> currentCode;
    juce::String code;

    bool live() const { return ! cancel->load() && poster.isOpen(); }
    // `currentCode` holds what the flow last published; a different value means the session code
    // changed after this worker began.
    bool codeStillCurrent() const { return currentCode->get() == code; }

    ServiceRequest cancellable (ServiceRequest request) const
    {
        request.cancel = cancel;
        return request;
    }

    void run()
    {
        const auto baseUrl = serviceBaseUrl();
        juce::String pairingId;
        juce::Image image;

        for (int attempt = 0; attempt < maxFetchAttempts; ++attempt)
        {
            if (! live())
                return finish();

            if (attempt > 0)
            {
                const auto& t = flowTimings();
                // By default the second try waits 2000 ms and the third 5000 ms. The wait ends
                // early when no longer live, and the code is checked again after it.
                sleepWhile (attempt == 1 ? t.sessionQrSecondAttemptDelayMs : t.sessionQrThirdAttemptDelayMs,
                            [this] { return live(); });
                if (! live() || ! codeStillCurrent())
                    return finish();
            }

            const auto initiated = sendRequest (cancellable (
                endpoints::pairInitiate (baseUrl, "QR Scan", code, endpoints::sessionQrInitiateTimeoutMs)));
            // No stream counts as a failed try and moves on to the next one.
            if (! initiated.streamObtained)
                continue;

            const auto answer = parsePairInitiateAnswer (initiated.text());
            // A refused or unparsable answer leaves `pairingId` as it was (empty on the first
            // try), so a picture can still be fetched and shown without a poll.
            if (answer.ok && answer.success)
                pairingId = answer.pairingId;

            if (! live())
                return finish();

            image = fetchImage (cancellable (endpoints::sessionQrImage (baseUrl, code, pairingId)));
            if (image.isValid())
                break;
        }

        if (! image.isValid())
            return finish();

        // The picture is shown even without a pairing id; only the poll needs one.
        poster.post ([f = flow, image, code = code, pairingId] { f->showPicture (image, code, pairingId); });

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
            sleepWhile (flowTimings().sessionQrPollIntervalMs, [this] { return pollActive->load() && live(); });
            // The flag, live state and code are rechecked after each wait, so a new code stops the
            // poll before it asks about the old pairing.
            if (! pollActive->load() || ! live() || ! codeStillCurrent())
                break;

            const auto status =
                parsePairStatusAnswer (sendRequest (cancellable (endpoints::pairStatus (baseUrl, pairingId))).text());
            if (status.completed())
            {
                poster.post ([f = flow, status] { f->complete (status.accountId, status.alias, status.displayName); });
                return;
            }
        }

        // Reached when the checks ran out or the poll was stopped; `pollEnded` is posted only
        // while still live.
        pollActive->store (false);
        if (live())
            poster.post ([f = flow] { f->pollEnded(); });
    }

    // Every exit of `run` passes through here, which lets the next fetch start.
    void finish() { fetchInProgress->store (false); }
};

SessionQrFlow::SessionQrFlow (VantorelProcessor& p, FlowHost& h)
    : processor (p)
    , host (h)
{
}

SessionQrFlow::~SessionQrFlow()
{
    editorGoing();
}

void SessionQrFlow::publishCode()
{
    sharedCode->set (processor.corvaleSessionId);
}

void SessionQrFlow::fetch()
{
    const auto code = processor.corvaleSessionId;
    if (code.isEmpty())
        return;

    bool expected = false;
    // Claims the single fetch slot; a second call while a worker runs returns at once.
    if (! fetchInProgress->compare_exchange_strong (expected, true))
        return;

    // Kept so a refused launch can restore the flow's state.
    const auto previousCode = qrSessionCode;
    const auto previousFetchTime = lastQRFetchTimeMs;
    const auto wasPolling = pollActive->load();

    qrSessionCode = code;
    lastQRFetchTimeMs = juce::Time::currentTimeMillis();
    // The old poll, sharing this flag, stops; the new worker sets it again when its own poll
    // begins.
    pollActive->store (false);
    publishCode();

    if (! launchFlowWorker ([worker = Worker{ this, host.poster(), cancel, pollActive, fetchInProgress, sharedCode,
                                              code }]() mutable { worker.run(); }))
    {
        qrSessionCode = previousCode;
        lastQRFetchTimeMs = previousFetchTime;
        pollActive->store (wasPolling);
        fetchInProgress->store (false);
    }
}

bool SessionQrFlow::hasCurrentPicture (const juce::String& code) const
{
    return picture.isValid() && pictureCode == code && ! pictureRenewalDue;
}

void SessionQrFlow::tick()
{
    const auto code = processor.corvaleSessionId;
    if (code.isEmpty())
        return;

    // A changed code fetches at once. An unchanged one is refetched only with no usable picture,
    // no fetch running, and over 30 s since the last fetch. For example, last fetch at 10000 ms
    // and now 45000 ms: 35000 > 30000, so it refetches.
    if (code != qrSessionCode)
        fetch();
    else if (! hasCurrentPicture (code) && ! fetchInProgress->load() && lastQRFetchTimeMs > 0 &&
             juce::Time::currentTimeMillis() - lastQRFetchTimeMs > retryAfterMs)
    {
        // If the launch is refused, `fetch` restores this empty value, so the next tick takes the
        // first branch and tries again at once.
        qrSessionCode = {};
        fetch();
    }
}

juce::Image SessionQrFlow::pictureFor (const juce::String& code) const
{
    if (! picture.isValid() || pictureCode != code)
        return {};
    // A picture whose pairing has ended stays up while its renewal runs, not after the renewal failed.
    if (pictureRenewalDue && ! fetchInProgress->load())
        return {};
    return picture;
}

void SessionQrFlow::showPicture (const juce::Image& image, const juce::String& code, const juce::String& pairingId)
{
    picture = image;
    pictureCode = code;
    // A new picture ends any pending renewal.
    pictureRenewalDue = false;
    qrSessionCode = code;
    qrPairingId = pairingId;
    host.repaintView();
}

void SessionQrFlow::complete (const juce::String& accountId, const juce::String& alias, const juce::String& displayName)
{
    storeAccountNames (processor, accountId, alias, displayName);

    // An empty or already joined account id adds nothing, but the settings are rebuilt either way.
    if (accountId.isNotEmpty() && ! processor.accountIds.contains (accountId))
    {
        processor.addAccountId (accountId);
        host.contributorJoined();
    }

    host.rebuildSettingsIfOpen();

    qrPairingId = {};
    pollActive->store (false);
    // The pairing is used up: the cleared code makes the next tick fetch a new pairing, and the
    // old picture stays visible while that fetch runs.
    qrSessionCode = {};
    pictureRenewalDue = true;
}

void SessionQrFlow::pollEnded()
{
    // Same renewal as after a completion, without any account joining.
    qrPairingId = {};
    qrSessionCode = {};
    pictureRenewalDue = true;
}

void SessionQrFlow::editorGoing()
{
    cancel->store (true);
    pollActive->store (false);
}

} // namespace vantorel
