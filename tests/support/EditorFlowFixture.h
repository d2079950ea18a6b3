#pragma once

#include "core/VantorelProcessor.h"
#include "core/Workers.h"
#include "dialogs/Alerts.h"
#include "editor/VantorelEditor.h"
#include "flows/FlowSupport.h"
#include "support/EditorProbe.h"
#include "support/FakeCorvaleService.h"
#include "support/TestHelpers.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vantorel::test
{

/** A processor with an open editor, talking to a fake service, with the flows' waits shortened. */
class EditorFlowTest : public FakeServiceTest
{
protected:
    void SetUp() override
    {
        auto& t = flowTimings();
        saved = t;
        t.pairingPollIntervalMs = 30;
        t.sessionQrSecondAttemptDelayMs = 20;
        t.sessionQrThirdAttemptDelayMs = 50;
        t.sessionQrPollIntervalMs = 30;
        processor = std::make_unique<VantorelProcessor>();
    }

    void TearDown() override
    {
        // A test may have put its own launcher in place to hold or count the flows' workers.
        flowLauncher() = [] (std::function<void()> job) { return launchWorker (std::move (job)); };
        editor.reset();
        service.stop();
        EXPECT_TRUE (waitForWorkers (scaled (10000)));
        pumpFor (20);
        processor.reset();
        flowTimings() = saved;
    }

    VantorelEditor& openEditor()
    {
        editor = std::make_unique<VantorelEditor> (*processor);
        return *editor;
    }

    /** Answers the session's contributor list with the given accounts (a JSON array text). */
    void serveContributors (const juce::String& code, const std::string& accountsJson, bool success = true)
    {
        service.on ("GET", "/api/session/" + code.toStdString() + "/wallets",
                    Reply::json (std::string ("{\"success\":") + (success ? "true" : "false") +
                                 ",\"accounts\":" + accountsJson + "}"));
    }

    /** The "+ Add Contributor" pairings get ids pid-1, pid-2, ... (counted in `pairings`); the main view's own
        pairing is refused, so that only the requests of the pairing dialogs reach /api/pair/. */
    void servePairings()
    {
        service.on ("POST", "/api/pair/initiate",
                    [this] (const RecordedRequest& r)
                    {
                        if (r.bodyText().contains ("QR Scan"))
                            return Reply::json (std::string (R"({"success":false})"));
                        const auto n = ++pairings;
                        return Reply::json ("{\"success\":true,\"pairingId\":\"pid-" + std::to_string (n) +
                                            "\",\"qrCodeUrl\":\"" + service.baseUrl().toStdString() +
                                            "/qr/pair.png\"}");
                    });
        service.on ("GET", "/qr/pair.png", Reply::bytes (squarePng (200)));
    }

    size_t countRequests (const std::string& method, const std::string& prefix) const
    {
        return service.requestsTo (method, prefix).size();
    }

    // A home of its own, so that accounts one test connects are not already connected in the next one
    // when several run in one process.
    TempDir home;
    ScopedEnv homeEnv{ "HOME", home.dir().getFullPathName() };

    std::unique_ptr<VantorelProcessor> processor;
    std::unique_ptr<VantorelEditor> editor;
    std::atomic<int> pairings{ 0 };

private:
    FlowTimings saved;
};

/** The pairing flows' tests: session ABCDEF with no contributors yet, and the alerts they raise recorded. */
class PairingFlowTest : public EditorFlowTest
{
protected:
    void SetUp() override
    {
        EditorFlowTest::SetUp();
        alerts = std::make_unique<ScopedAlertRecorder>();
        processor->corvaleSessionId = "ABCDEF";
        serveContributors ("ABCDEF", "[]");
    }

    void TearDown() override
    {
        EditorFlowTest::TearDown();
        alerts.reset();
    }

    std::unique_ptr<ScopedAlertRecorder> alerts;
};

} // namespace vantorel::test
