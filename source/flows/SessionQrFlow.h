#pragma once

#include "core/SharedSessionCode.h"
#include "core/VantorelProcessor.h"
#include "flows/FlowHost.h"

#include <atomic>
#include <memory>

namespace vantorel
{
namespace test
{
struct EditorProbe;
}

/** The live QR code of the main view: a pairing under the name "QR Scan", the picture the service renders
    for it, and a poll that lets whoever scans it join the session. A picture belongs to the code it was
    made for; while it does not match the session's code, or its pairing has ended and no renewal runs,
    the view shows none and the window's timer asks again. */
class SessionQrFlow
{
public:
    SessionQrFlow (VantorelProcessor&, FlowHost&);
    ~SessionQrFlow();

    /** Starts a fetch for the session's code, unless one runs or there is no code. */
    void fetch();
    /** The window's timer: a new code is fetched at once, a code without a current picture 30 s after the
        last fetch started. */
    void tick();
    /** Copies the processor's code to where the worker reads it. */
    void publishCode();
    /** The picture to draw for the session's code `code`; invalid when there is none for it. */
    juce::Image pictureFor (const juce::String& code) const;
    /** Stops the worker at once and drops whatever it still posts. */
    void editorGoing();

private:
    bool hasCurrentPicture (const juce::String& code) const;
    void showPicture (const juce::Image&, const juce::String& code, const juce::String& pairingId);
    void complete (const juce::String& accountId, const juce::String& alias, const juce::String& displayName);
    void pollEnded();

    struct Worker;

    VantorelProcessor& processor;
    FlowHost& host;
    juce::Image picture;
    juce::String pictureCode;
    bool pictureRenewalDue = false; // its pairing ended: shown only while a renewal runs
    juce::String qrSessionCode;     // the code the current picture or fetch is for
    juce::String qrPairingId;
    juce::int64 lastQRFetchTimeMs = 0;
    std::shared_ptr<std::atomic<bool>> pollActive = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> fetchInProgress = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<SharedSessionCode> sharedCode = std::make_shared<SharedSessionCode>();
    CancelFlag cancel = makeCancelFlag();

    friend struct test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE (SessionQrFlow)
};

} // namespace vantorel
