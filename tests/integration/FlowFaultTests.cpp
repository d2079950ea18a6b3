// Faults of the account flows that came from their state living loose in the editor: a picture that stays
// for a code it was not made for, a pairing never polled, the settings dialog opened twice, and flags left
// set by a worker that never started.
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "support/EditorFlowFixture.h"
#include "support/EditorProbe.h"
#include "support/TestImages.h"

#include <atomic>
#include <mutex>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
const std::string pending = R"({"success":true,"status":"pending"})";

/** Settles the flows: posted steps run and workers that were let go have reported. */
void settle()
{
    pumpFor (300);
}
} // namespace

class FlowFaults : public EditorFlowTest
{
protected:
    void SetUp() override
    {
        EditorFlowTest::SetUp();
        processor->corvaleSessionId = "AAAAAA";
    }

    size_t wallets() const { return countRequests ("GET", "/api/session/AAAAAA/wallets"); }
};

//==============================================================================================
TEST_F (FlowFaults, APictureForAnotherCodeIsNeverShownAndAFailedRenewalIsRetried)
{
    service.on ("POST", "/api/pair/initiate", Reply::json (std::string (R"({"success":true,"pairingId":"q-a"})")));
    service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng()));
    service.on ("GET", "/api/pair/q-a", Reply::json (pending));
    EditorProbe probe{ openEditor() };
    ASSERT_TRUE (pumpUntil ([&] { return probe.shownSessionQr().isValid(); }));

    // The service stops rendering pictures, and the session moves to another code.
    service.clearHandlers();
    service.on ("POST", "/api/pair/initiate", Reply::garbage());
    service.on ("GET", "/api/qr/connect", Reply::garbage());
    processor->corvaleSessionId = "BBBBBB";
    ASSERT_TRUE (pumpUntil ([&] { return probe.sessionQrCode() == "BBBBBB"; }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return ! probe.sessionQrFetchRunning(); }, 10000));
    settle();

    EXPECT_FALSE (probe.shownSessionQr().isValid()) << "the picture of AAAAAA is not shown for BBBBBB";

    // Thirty seconds later the timer asks again, as it does after a first fetch that failed.
    const auto before = countRequests ("GET", "/api/qr/connect");
    probe.backdateSessionQrFetch (31000);
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/qr/connect") > before; }, 3000));
    EXPECT_EQ (service.requestsTo ("GET", "/api/qr/connect").back().query, "code=BBBBBB");
}

TEST_F (FlowFaults, APairingDialogReplacedBySettingsKeepsItsPollUntilTheNextPairing)
{
    servePairings();
    serveContributors ("AAAAAA", "[]");
    service.on ("GET", "/api/pair/pid-1", Reply::json (pending));
    service.on ("GET", "/api/pair/pid-2", Reply::json (pending));
    EditorProbe probe{ openEditor() };

    probe.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.settingsDialog() != nullptr; }));
    probe.settingsDialog()->content->addContributorButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.qrPairingDialog() != nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-1") >= 1; }));

    // SETTINGS again while the pairing dialog is up: the pairing dialog goes, its poll goes on (a phone that
    // finishes its scan still joins).
    probe.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.settingsDialog() != nullptr && probe.qrPairingDialog() == nullptr; }));
    EXPECT_TRUE (probe.pairingPolling());
    const auto pollsAtSettings = countRequests ("GET", "/api/pair/pid-1");
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-1") > pollsAtSettings; }, 3000));

    // The next pairing takes its place: it is polled, the earlier one no more.
    probe.settingsDialog()->content->addContributorButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.qrPairingDialog() != nullptr; }));
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-2") >= 1; }, 3000))
        << "the new pairing is polled";
    settle();
    const auto firstPolls = countRequests ("GET", "/api/pair/pid-1");
    settle();
    EXPECT_EQ (countRequests ("GET", "/api/pair/pid-1"), firstPolls);
}

TEST_F (FlowFaults, TheSettingsDialogOpensOnceForEachWayOfAskingTwice)
{
    servePairings();
    serveContributors ("AAAAAA", "[]");
    serveContributors ("BBBBBB", "[]");
    service.on ("GET", "/api/pair/pid-1",
                Reply::json (std::string (R"({"success":true,"status":"completed","accountId":"acc-new"})")));
    EditorProbe probe{ openEditor() };

    // A completed pairing with its dialog still open.
    probe.startPairing();
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("acc-new"); }));
    ASSERT_TRUE (pumpUntil ([&] { return probe.settingsDialog() != nullptr; }));
    settle();
    EXPECT_EQ (wallets(), 1u) << "completion";
    auto* window = probe.settingsDialog();

    // Two quick clicks on SETTINGS while it is open.
    probe.settingsButton().triggerClick();
    probe.settingsButton().triggerClick();
    settle();
    EXPECT_EQ (wallets(), 1u) << "SETTINGS twice";
    EXPECT_EQ (probe.settingsDialog(), window) << "the open window stays";

    // Two quick clicks on SETTINGS with nothing open.
    ASSERT_NE (probe.settingsDialog(), nullptr);
    probe.settingsDialog()->content->closeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.settingsDialog() == nullptr; }));
    probe.settingsButton().triggerClick();
    probe.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.settingsDialog() != nullptr; }));
    settle();
    EXPECT_EQ (wallets(), 2u) << "SETTINGS twice from closed";

    // Two quick clicks on "Apply".
    probe.settingsDialog()->content->changeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.sessionCodeDialog() != nullptr; }));
    auto& content = *probe.sessionCodeDialog()->content;
    content.codeInput.setText ("BBBBBB");
    content.applyButton.triggerClick();
    content.applyButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return probe.settingsDialog() != nullptr; }));
    settle();
    EXPECT_EQ (countRequests ("GET", "/api/session/BBBBBB/wallets"), 1u) << "Apply twice";
}

TEST_F (FlowFaults, AWorkerThatCannotStartLeavesNoFlagSet)
{
    servePairings();
    // The picture comes late, so that threads are refused before the pairing's dialog opens.
    service.on ("GET", "/qr/pair.png", Reply::bytes (squarePng (200)).withDelay (300));
    service.on ("GET", "/api/pair/pid-2", Reply::json (pending));
    std::atomic<bool> refuse{ true };
    flowLauncher() = [&refuse] (std::function<void()> job)
    { return refuse.load() ? false : launchWorker (std::move (job)); };

    // The session QR fetch of a new editor cannot start; once threads can start again, the next tick fetches.
    EditorProbe probe{ openEditor() };
    EXPECT_FALSE (probe.sessionQrFetchRunning());
    refuse = false;
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("POST", "/api/pair/initiate") >= 1; }, 3000));

    // A pairing whose poll cannot start leaves no poll marked as running: the next pairing is polled.
    probe.startPairing();
    ASSERT_TRUE (pumpUntil ([&] { return pairings.load() == 1; }));
    refuse = true;
    ASSERT_TRUE (pumpUntil ([&] { return probe.qrPairingDialog() != nullptr; }));
    EXPECT_FALSE (probe.pairingPolling());
    refuse = false;
    probe.qrPairingDialog()->closeButtonPressed();
    pumpFor (50);
    probe.startPairing();
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-2") >= 1; }, 3000));
}

//==============================================================================================
// A closing window stops its flows' requests at once, and the last processor then has nothing to wait for.
class FlowClosingLifetime : public FlowFaults
{
};

TEST_F (FlowClosingLifetime, ClosingWhileEachFlowWaitsForTheServiceDoesNotWaitForIt)
{
    struct Case
    {
        const char* what;
        std::string method, path;
        std::function<void (EditorProbe&)> start;
    };
    const Case cases[] = {
        { "pairing request", "POST", "/api/pair/initiate", [] (EditorProbe& p) { p.startPairing(); } },
        { "pairing poll", "GET", "/api/pair/pid-1", [] (EditorProbe& p) { p.startPairing(); } },
        { "contributor refresh", "GET", "/api/session/AAAAAA/wallets",
          [] (EditorProbe& p) { p.refreshContributorData(); } },
        { "settings names", "GET", "/api/accounts/aliases",
          [] (EditorProbe& p) { p.settingsButton().triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.clearHandlers();
        service.clearRequests();
        pairings = 0;
        servePairings();
        serveContributors ("AAAAAA", "[]");
        service.on ("GET", "/api/accounts/aliases", Reply::json (std::string (R"({"accountInfo":{}})")));
        service.on (c.method, c.path, Reply::hold());

        processor = std::make_unique<VantorelProcessor>();
        processor->corvaleSessionId = "AAAAAA";
        processor->accountIds = { "acc-1" };
        processor->isAccountConnected = true;
        EditorProbe probe{ openEditor() };
        c.start (probe);
        ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo (c.method, c.path).empty(); }, 5000));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        processor.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
        service.releaseHeld();
        EXPECT_TRUE (waitForWorkers (scaled (5000)));
        pumpFor (20);
    }
}
