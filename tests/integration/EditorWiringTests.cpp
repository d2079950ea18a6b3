// What the window does when its controls are clicked: the logo's manual Zint, and the settings dialog's
// "+ Add Contributor", "Change" and "×". Observed through what reaches the service and what opens.
#include "core/FileTimes.h"
#include "dialogs/Alerts.h"
#include "notarization/ZintRetry.h"
#include "support/EditorFlowFixture.h"

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// An accepting reply; its fingerprint hash "fp-manual" is what the editor is later expected to
// report as its last hash.
const std::string zintOk = R"({"success":true,"fingerprintHash":"fp-manual"})";
// A refusal; the preliminary click in the afterFailure case expects status -1 after it.
const std::string zintRefused = R"({"success":false})";
} // namespace

class ManualZintRules : public EditorFlowTest
{
protected:
    void SetUp() override
    {
        // The processor is set up as a session with an attached file whose recorded modification
        // time matches the file on disk, and a count of 4, so each accepted Zint should show as 5.
        EditorFlowTest::SetUp();
        song = temp.write ("Song.als", "session bytes");
        processor->corvaleSessionId = "ABCDEF";
        processor->selectedFilePath = song.getFullPathName();
        processor->sessionFileName = "Song.als";
        processor->isFileAttached = true;
        processor->lastKnownModificationTimeMs = modificationTimeMs (song);
        processor->notarizationCount = 4;
        processor->accountIds = { "acc-1" };
    }

    void TearDown() override
    {
        // The alert recorder is reset only after the base teardown has run, so it outlives
        // anything that teardown does.
        EditorFlowTest::TearDown();
        alerts.reset();
    }

    // The service keeps every recorded request, so the tests compare this count before and after
    // an action rather than its absolute value.
    size_t zints() const { return countRequests ("POST", "/api/notarize"); }

    /** Clicks the logo and waits for the Zint it starts, if any, to come back. */
    void clickLogo (EditorProbe p)
    {
        p.logoButton().triggerClick();
        // The fixed pump lets the click set the notarizing flag first; without it the wait below
        // could pass at once, before any Zint has started.
        pumpFor (50);
        EXPECT_TRUE (pumpUntil ([&] { return ! p.isNotarizing(); })) << "the Zint comes back";
    }

    TempDir temp;
    juce::File song;
    // Created together with the fixture, so alerts are captured from SetUp onward.
    std::unique_ptr<ScopedAlertRecorder> alerts = std::make_unique<ScopedAlertRecorder>();
};

TEST_F (ManualZintRules, WhatAClickOnTheLogoDoes)
{
    // The state arranged before the measured click of each case.
    enum class Setup
    {
        none,
        afterSuccess,
        afterFailure,
        fileDeleted,
        backgroundZintInFlight
    };
    // Each row holds the number of new notarize POSTs from the measured click, the editor's status
    // afterwards, the count on both editor and processor, and the single alert title expected, or
    // nullptr for no alert.
    struct Case
    {
        const char* what;
        Setup setup;
        size_t newPosts;
        int status;
        int count;
        const char* alertTitle;
    };
    // For example, "again without a save" records the save on the first click (count 4 to 5); the
    // second click posts nothing, keeps status 2 and count 5, and raises "No Changes Detected".
    // "file deleted" posts nothing and leaves status 0 and count 4.
    const Case cases[] = {
        { "success", Setup::none, 1, 2, 5, nullptr },
        { "again without a save", Setup::afterSuccess, 0, 2, 5, "No Changes Detected" },
        { "again after a failure", Setup::afterFailure, 1, 2, 5, nullptr },
        { "file deleted", Setup::fileDeleted, 0, 0, 4, "File Not Found" },
        { "background Zint in flight", Setup::backgroundZintInFlight, 1, 2, 5, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from the same contents, a modification time five seconds in the past,
        // a count of 4 and no Zint running.
        song.replaceWithText ("session bytes");
        setModificationTimeMs (song, juce::Time::currentTimeMillis() - 5000);
        processor->notarizationCount = 4;
        processor->isNotarizing = false;
        // Handlers are cleared so a refusal registered by an earlier case cannot answer this one.
        service.clearHandlers();
        service.on ("POST", "/api/notarize", Reply::json (zintOk));
        EditorProbe p{ openEditor() };

        if (c.setup == Setup::afterSuccess || c.setup == Setup::afterFailure)
        {
            if (c.setup == Setup::afterFailure)
                service.on ("POST", "/api/notarize", Reply::json (zintRefused));
            // The preliminary click: afterSuccess must end at status 2 and afterFailure at -1,
            // before the accepting reply is registered again for the measured click.
            clickLogo (p);
            ASSERT_EQ (p.notarizationStatus(), c.setup == Setup::afterSuccess ? 2 : -1);
            service.on ("POST", "/api/notarize", Reply::json (zintOk));
        }
        if (c.setup == Setup::fileDeleted)
            song.deleteFile();
        if (c.setup == Setup::backgroundZintInFlight)
            processor->isNotarizing = true; // the processor's own Zint is under way

        // Alerts from the preliminary click are dropped, so only the measured click's alerts are
        // checked.
        alerts->alerts.clear();
        const auto before = zints();
        clickLogo (p);
        // The extra pump gives alerts or follow-up steps posted after the Zint returns time to
        // arrive before the checks.
        pumpFor (100);

        EXPECT_EQ (zints() - before, c.newPosts);
        EXPECT_EQ (p.notarizationStatus(), c.status);
        EXPECT_EQ (p.notarizationCount(), c.count);
        // The editor's view and the processor's count must agree.
        EXPECT_EQ (processor->notarizationCount, c.count);
        if (c.alertTitle == nullptr)
        {
            EXPECT_TRUE (alerts->alerts.empty());
        }
        else
        {
            ASSERT_EQ (alerts->alerts.size(), 1u);
            EXPECT_EQ (alerts->alerts.back().title, c.alertTitle);
        }
        if (c.newPosts == 1)
        {
            // The body of the last notarize POST is the manifest sent by the measured click.
            const auto manifest = service.requestsTo ("POST", "/api/notarize").back().bodyJson();
            EXPECT_EQ (manifest["sessionFilePath"].toString(), song.getFullPathName());
            EXPECT_TRUE (manifest["sessionFileBase64"].toString().isNotEmpty()) << "the manual path embeds the file";
            EXPECT_EQ (p.lastNotarizationHash(), "fp-manual");
        }

        // Each case clears the flag, closes its editor and waits for workers, so nothing from this
        // case reaches the next one.
        processor->isNotarizing = false;
        editor.reset();
        EXPECT_TRUE (waitForWorkers (scaled (5000)));
        pumpFor (20);
    }
}

TEST_F (ManualZintRules, LifetimeEditorClosedWhileTheAnswerIsHeld)
{
    // The request stays unanswered until releaseHeld, which keeps the Zint in flight while the
    // editor closes.
    service.on ("POST", "/api/notarize", Reply::hold());
    setModificationTimeMs (song, juce::Time::currentTimeMillis() - 5000);
    EditorProbe p{ openEditor() };
    p.logoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return zints() == 1; }));
    // Status 1 marks a Zint that is waiting for its answer.
    EXPECT_EQ (p.notarizationStatus(), 1);

    // The editor goes before the held answer is released; a count still at 4 shows that the answer
    // was not applied.
    editor.reset();
    service.releaseHeld();
    service.on ("POST", "/api/notarize", Reply::json (zintOk));
    EXPECT_TRUE (waitForWorkers (scaled (10000)));
    pumpFor (100);
    EXPECT_EQ (processor->notarizationCount, 4) << "the result of a closed editor is dropped";
}

TEST_F (ManualZintRules, TheLogoWhileAZintRunsStartsNoSecond)
{
    // The 400 ms delay keeps the first Zint running while the two further clicks arrive.
    service.on ("POST", "/api/notarize", Reply::json (zintOk).withDelay (400));
    setModificationTimeMs (song, juce::Time::currentTimeMillis() - 5000);
    EditorProbe p{ openEditor() };
    p.logoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return zints() == 1; }));
    p.logoButton().triggerClick();
    p.logoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isNotarizing(); }));
    pumpFor (200);
    // One POST and one increment, from 4 to 5, whatever the number of clicks.
    EXPECT_EQ (zints(), 1u);
    EXPECT_EQ (p.notarizationCount(), 5);
}

// A background Zint the service could not take waits to be made again; a Zint by hand of the same save
// records it, so the wait ends there and the save is not recorded twice.
TEST_F (ManualZintRules, AZintByHandEndsTheWaitOfAFailedBackgroundOne)
{
    constexpr juce::int64 retryMs = 300;
    // The retry delay is shortened to 300 ms so the test can wait out a retry; it is set back at
    // the end.
    setZintRetryBaseDelayMsForTests (retryMs);
    std::atomic<int> posts{ 0 };
    service.on ("PUT", "/api/notarize/upload-als", Reply::json (std::string (R"({"success":true,"fileKey":"k"})")));
    // The handler runs on the service's threads, so the counter is atomic: the first POST gets 503
    // and every later one is accepted.
    service.on ("POST", "/api/notarize",
                [&posts] (const RecordedRequest&)
                { return ++posts == 1 ? Reply::withStatus (503) : Reply::json (zintOk); });
    setModificationTimeMs (song, juce::Time::currentTimeMillis() - 5000);
    // The processor's record matches the backdated file, so the save is seen as already known.
    processor->lastKnownModificationTimeMs = modificationTimeMs (song);
    processor->isAccountConnected = true;
    processor->autoNotarizeEnabled = true;
    EditorProbe p{ openEditor() };

    processor->backgroundNotarize();
    // The background Zint has failed once a retry is pending and the status reads -1.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getZintRetry().has_value(); }));
    ASSERT_TRUE (pumpUntil ([&] { return p.notarizationStatus() == -1; }));

    clickLogo (p);
    EXPECT_EQ (p.notarizationStatus(), 2);
    EXPECT_EQ (zints(), 2u);
    EXPECT_FALSE (processor->getZintRetry().has_value());
    // Four times the base delay is enough for the dropped retry to have fired had it stayed; the
    // POST count still at 2 shows it did not.
    pumpFor ((int) retryMs * 4);
    EXPECT_EQ (zints(), 2u) << "the save was recorded once, by hand";
    EXPECT_EQ (processor->notarizationCount, 5);
    // Resets the test delay so later tests do not inherit 300 ms.
    setZintRetryBaseDelayMsForTests (0);
}

//==============================================================================================
class SettingsDialogWiring : public EditorFlowTest
{
protected:
    void SetUp() override
    {
        EditorFlowTest::SetUp();
        processor->corvaleSessionId = "ABCDEF";
        serveContributors ("ABCDEF", "[]");
        // Bodies containing "QR Scan" are refused, so the editor's own picture requests are set
        // apart from pairings; the others get pairing id pw-1 and a picture URL on the fake that
        // has no handler.
        service.on ("POST", "/api/pair/initiate",
                    [this] (const RecordedRequest& r)
                    {
                        if (r.bodyText().contains ("QR Scan"))
                            return Reply::json (std::string (R"({"success":false})"));
                        return Reply::json ("{\"success\":true,\"pairingId\":\"pw-1\",\"qrCodeUrl\":\"" +
                                            service.baseUrl().toStdString() + "/qr/none.png\"}");
                    });
        // The pairing stays pending, so polling of pw-1 continues for as long as the test runs.
        service.on ("GET", "/api/pair/pw-1", Reply::json (std::string (R"({"success":true,"status":"pending"})")));
    }

    // The returned reference belongs to the open dialog and is invalid once that dialog closes.
    UnifiedConnectDialogContent& openSettings (EditorProbe& p)
    {
        p.settingsButton().triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return p.settingsDialog() != nullptr; }));
        return *p.settingsDialog()->content;
    }

    // Counts only the initiations that are not "QR Scan" requests, which are the pairings the
    // dialogs start.
    size_t pairingRequests() const
    {
        size_t n = 0;
        for (const auto& r : service.requestsTo ("POST", "/api/pair/initiate"))
            n += r.bodyText().contains ("QR Scan") ? 0 : 1;
        return n;
    }
};

TEST_F (SettingsDialogWiring, AddContributorClosesTheDialogAndStartsAPairing)
{
    EditorProbe p{ openEditor() };
    openSettings (p).addContributorButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.pairingCodeDialog() != nullptr; })) << "no picture: the code dialog";
    // The settings dialog must already be gone by the time the code dialog has opened.
    EXPECT_EQ (p.settingsDialog(), nullptr);
    EXPECT_EQ (pairingRequests(), 1u);
    const auto body = service.requestsTo ("POST", "/api/pair/initiate").back().bodyJson();
    EXPECT_EQ (body["sessionCode"].toString(), "ABCDEF");
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pw-1") >= 1; }));
}

TEST_F (SettingsDialogWiring, ChangeClosesTheDialogAndOpensTheCodeDialog)
{
    EditorProbe p{ openEditor() };
    openSettings (p).changeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.sessionCodeDialog() != nullptr; }));
    EXPECT_EQ (p.settingsDialog(), nullptr);
    // The code dialog opens with the current code filled in.
    EXPECT_EQ (p.sessionCodeDialog()->content->codeInput.getText(), "ABCDEF");
    // The pause gives any late pairing or refetch time to show up before the counts are checked.
    pumpFor (200);
    EXPECT_EQ (pairingRequests(), 0u);
    EXPECT_EQ (countRequests ("GET", "/api/session/ABCDEF/wallets"), 1u) << "nothing reopened";
}

TEST_F (SettingsDialogWiring, TheCrossClosesTheDialogForGood)
{
    EditorProbe p{ openEditor() };
    openSettings (p).closeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.settingsDialog() == nullptr; }));
    // Waiting after the close confirms that no dialog reopens and that no request follows the
    // single wallets fetch made when settings opened.
    pumpFor (300);
    EXPECT_EQ (p.settingsDialog(), nullptr);
    EXPECT_EQ (p.sessionCodeDialog(), nullptr);
    EXPECT_EQ (p.pairingCodeDialog(), nullptr);
    EXPECT_EQ (countRequests ("GET", "/api/session/ABCDEF/wallets"), 1u);
    EXPECT_EQ (pairingRequests(), 0u);
}
