// What the pairing dialog's flow and the main view's session QR flow have in common: a window closed while
// either waits for the service drops what comes back, and a new session code stops the poll of the old
// pairing. One table for both flows.
#include "dialogs/Alerts.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "support/EditorFlowFixture.h"
#include "support/TestImages.h"

#include <functional>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
Reply pending()
{
    return Reply::json (std::string (R"({"success":true,"status":"pending"})"));
}

Reply completedBy (const std::string& accountId)
{
    return Reply::json (R"({"success":true,"status":"completed","accountId":")" + accountId + R"(","alias":"L"})");
}

/** The "+ Add Contributor" pairing: its initiate answers `pairingId` with a picture address on the service;
    the main view's own pairing ("QR Scan") is refused, so that only the dialog's flow polls. */
void serveDialogPairing (FakeCorvaleService& service, const std::string& pairingId, int delayMs)
{
    const auto answer = "{\"success\":true,\"pairingId\":\"" + pairingId + "\",\"qrCodeUrl\":\"" +
                        service.baseUrl().toStdString() + "/qr/pair.png\"}";
    service.on ("POST", "/api/pair/initiate",
                [answer, delayMs] (const RecordedRequest& r)
                {
                    if (r.bodyText().contains ("QR Scan"))
                        return Reply::json (std::string (R"({"success":false})"));
                    return Reply::json (answer).withDelay (delayMs);
                });
    service.on ("GET", "/qr/pair.png", Reply::bytes (squarePng (200)).withDelay (delayMs));
}

/** The main view's session QR pairing: its initiate answers `pairingId`, and the picture comes from
    /api/qr/connect. */
void serveSessionQrPairing (FakeCorvaleService& service, const std::string& pairingId, int delayMs)
{
    service.on ("POST", "/api/pair/initiate",
                Reply::json ("{\"success\":true,\"pairingId\":\"" + pairingId + "\"}").withDelay (delayMs));
    service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng()).withDelay (delayMs));
}

enum class Flow
{
    pairingDialog,
    sessionQr
};

const char* nameOf (Flow flow)
{
    return flow == Flow::pairingDialog ? "pairing dialog" : "session QR";
}

class FlowPhase : public PairingFlowTest
{
protected:
    /** Opens the editor and starts the flow: the session QR flow starts by itself. */
    EditorProbe start (Flow flow)
    {
        EditorProbe p{ openEditor() };
        if (flow == Flow::pairingDialog)
            p.initiatePairing();
        return p;
    }
};
} // namespace

//==============================================================================================
struct ClosingCase
{
    const char* name;
    Flow flow;
    std::string method, path; // the request the service holds when the editor closes
};

// The case's name in test lists, not its bytes.
void PrintTo (const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowPhaseClosing : public FlowPhase, public ::testing::WithParamInterface<ClosingCase>
{
};

// The answer that comes after the editor closed (a completed pairing, in the poll's case) changes nothing.
// "Lifetime" in the name puts it in the thread-sanitizer run.
TEST_P (FlowPhaseClosing, LifetimeClosingTheEditorWhileTheServiceAnswersDropsTheAnswer)
{
    const auto& c = GetParam();
    const int delayMs = 200;
    if (c.flow == Flow::pairingDialog)
    {
        serveDialogPairing (service, "pid-6", delayMs);
        service.on ("GET", "/api/pair/pid-6", completedBy ("late").withDelay (delayMs));
    }
    else
    {
        serveSessionQrPairing (service, "q-8", delayMs);
        service.on ("GET", "/api/pair/q-8", completedBy ("late").withDelay (delayMs));
    }

    // The main view's own pairing asks too; only the flow's own request counts.
    const auto arrived = [&]
    {
        for (const auto& r : service.requestsTo (c.method, c.path))
            if (c.flow == Flow::sessionQr || ! r.bodyText().contains ("QR Scan"))
                return true;
        return false;
    };
    start (c.flow);
    ASSERT_TRUE (pumpUntil (
        arrived,
        [&] { return juce::String ((int) service.requestCount()) + " requests, none to " + juce::String (c.path); }));
    editor.reset();
    EXPECT_TRUE (waitForWorkers (scaled (5000)));
    pumpFor (50);

    EXPECT_FALSE (processor->accountIds.contains ("late"));
    EXPECT_FALSE (processor->isAccountConnected);
    EXPECT_TRUE (alerts->alerts.empty());
}

INSTANTIATE_TEST_SUITE_P (
    EachRequest, FlowPhaseClosing,
    ::testing::Values (ClosingCase{ "PairingInitiate", Flow::pairingDialog, "POST", "/api/pair/initiate" },
                       ClosingCase{ "PairingPicture", Flow::pairingDialog, "GET", "/qr/pair.png" },
                       ClosingCase{ "PairingPoll", Flow::pairingDialog, "GET", "/api/pair/pid-6" },
                       ClosingCase{ "SessionQrInitiate", Flow::sessionQr, "POST", "/api/pair/initiate" },
                       ClosingCase{ "SessionQrPicture", Flow::sessionQr, "GET", "/api/qr/connect" },
                       ClosingCase{ "SessionQrPoll", Flow::sessionQr, "GET", "/api/pair/q-8" }),
    [] (const ::testing::TestParamInfo<ClosingCase>& info) { return std::string (info.param.name); });

//==============================================================================================
struct NewCodeCase
{
    const char* name;
    Flow flow;
};

void PrintTo (const NewCodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowPhaseNewCode : public FlowPhase, public ::testing::WithParamInterface<NewCodeCase>
{
};

// A new session code ends the old pairing's poll: at most a poll already on its way still arrives.
TEST_P (FlowPhaseNewCode, ANewSessionCodeStopsThePollOfTheOldPairing)
{
    const auto flow = GetParam().flow;
    SCOPED_TRACE (nameOf (flow));
    const std::string oldPoll = flow == Flow::pairingDialog ? "/api/pair/pid-5" : "/api/pair/q-7";
    if (flow == Flow::pairingDialog)
        serveDialogPairing (service, "pid-5", 0);
    else
        serveSessionQrPairing (service, "q-7", 0);
    service.on ("GET", oldPoll, pending());

    auto p = start (flow);
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", oldPoll) >= 2; }));

    // The new code's pairing gets an id of its own, so every poll of the old id below belongs to the old one.
    if (flow == Flow::pairingDialog)
    {
        serveDialogPairing (service, "pid-9", 0);
        p.showSessionCodeDialog();
        ASSERT_NE (p.sessionCodeDialog(), nullptr);
        const auto pollsAtTheChange = countRequests ("GET", oldPoll);
        p.sessionCodeDialog()->content->onSubmit ("NEWCDE");
        EXPECT_FALSE (p.pairingPolling());
        EXPECT_TRUE (p.currentPairingId().isEmpty());
        pumpFor (400); // more than ten poll intervals
        EXPECT_LE (countRequests ("GET", oldPoll), pollsAtTheChange + 1);
        EXPECT_EQ (processor->corvaleSessionId, "NEWCDE");
    }
    else
    {
        serveSessionQrPairing (service, "q-9", 0);
        service.on ("GET", "/api/pair/q-9", pending());
        const auto pollsAtTheChange = countRequests ("GET", oldPoll);
        processor->corvaleSessionId = "NEWONE";
        p.publishSessionCode();
        pumpFor (400); // more than ten poll intervals
        EXPECT_LE (countRequests ("GET", oldPoll), pollsAtTheChange + 1);

        // The picture's code is cleared, and the timer fetches one for the new code.
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                for (const auto& r : service.requestsTo ("POST", "/api/pair/initiate"))
                    if (r.bodyText().contains ("NEWONE"))
                        return true;
                return false;
            }));
    }
}

INSTANTIATE_TEST_SUITE_P (BothFlows, FlowPhaseNewCode,
                          ::testing::Values (NewCodeCase{ "PairingDialog", Flow::pairingDialog },
                                             NewCodeCase{ "SessionQr", Flow::sessionQr }),
                          [] (const ::testing::TestParamInfo<NewCodeCase>& info)
                          { return std::string (info.param.name); });
