// The settings dialog always shows the session as it is when it appears, pairings outlive the settings
// opening over them, a late completion touches only its own pairing, and a removal outlives the window.
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "support/EditorFlowFixture.h"
#include "support/EditorProbe.h"
#include "support/TestImages.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
const std::string pending = R"({"success":true,"status":"pending"})";
const std::string completed =
    R"({"success":true,"status":"completed","accountId":"new-acc","alias":"Nu","displayName":"New Person"})";

/** A reply that waits (on the service's thread) until `release` is set, at most ten seconds. */
FakeCorvaleService::Handler heldUntil (std::shared_ptr<std::atomic<bool>> release, std::string body)
{
    return [release, body] (const RecordedRequest&)
    {
        for (int i = 0; i < 1000 && ! release->load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return Reply::json (body);
    };
}
} // namespace

class SettingsFreshness : public EditorFlowTest
{
protected:
    void SetUp() override
    {
        EditorFlowTest::SetUp();
        processor->corvaleSessionId = "AAAAAA";
    }

    /** Two sessions with a contributor each; the old one's is an owner. */
    void serveTwoSessions (int oldSessionDelayMs = 0)
    {
        service.on (
            "GET", "/api/session/AAAAAA/wallets",
            Reply::json (
                std::string (R"({"success":true,"accounts":[{"accountId":"old-1","role":"owner","alias":"Old"}]})"))
                .withDelay (oldSessionDelayMs));
        serveContributors ("BBBBBB", R"([{"accountId":"new-1","role":"contributor","alias":"Newer"}])");
    }

    UnifiedConnectDialogContent* settings()
    {
        auto* window = probe (*editor).settingsDialog();
        return window == nullptr ? nullptr : window->content.get();
    }

    bool settingsShow (const juce::String& code)
    {
        auto* content = settings();
        return content != nullptr && probe (*editor).settingsDialog()->isVisible() && content->sessionCode == code;
    }

    void applyCode (const juce::String& code)
    {
        auto& content = *probe (*editor).sessionCodeDialog()->content;
        content.codeInput.setText (code);
        content.applyButton.triggerClick();
    }
};

// SETTINGS -> Change, SETTINGS again, then Apply: the settings show the new code and its contributors, and
// Remove sends the code they show.
TEST_F (SettingsFreshness, ApplyWhileSettingsAreOpenAgainShowsTheNewCode)
{
    serveTwoSessions();
    processor->accountIds = { "loc-1" };
    processor->isAccountConnected = true;
    EditorProbe p{ openEditor() };

    p.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return settingsShow ("AAAAAA"); }));
    settings()->changeButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.sessionCodeDialog() != nullptr && p.settingsDialog() == nullptr; }));

    p.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return settingsShow ("AAAAAA"); }));
    ASSERT_NE (p.sessionCodeDialog(), nullptr);

    applyCode ("BBBBBB");
    ASSERT_TRUE (pumpUntil ([&] { return settingsShow ("BBBBBB"); }, 3000)) << "settings still show the old code";
    pumpFor (300);
    ASSERT_TRUE (settingsShow ("BBBBBB"));
    EXPECT_EQ (settings()->sessionOnlyAccountIds, juce::StringArray ({ "new-1" }));
    EXPECT_EQ (settings()->accountIds, juce::StringArray ({ "loc-1" }));

    settings()->onRemoveContributor (0);
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("POST", "/api/accounts/sessions/remove-contributor") == 1; }));
    const auto body = service.requestsTo ("POST", "/api/accounts/sessions/remove-contributor").front().bodyJson();
    EXPECT_EQ (body["sessionCode"].toString(), "BBBBBB");
    EXPECT_EQ (body["removedAccountId"].toString(), "loc-1");
}

// A slow contributor list for the old code, and Apply before the settings appear: the old session's answer
// is dropped, never shown under the new code nor merged into the roles.
TEST_F (SettingsFreshness, AnOpeningForAnOldCodeIsDroppedWhenACodeIsApplied)
{
    serveTwoSessions (800);
    EditorProbe p{ openEditor() };

    p.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/session/AAAAAA/wallets") == 1; }));
    ASSERT_EQ (p.settingsDialog(), nullptr);

    p.showSessionCodeDialog();
    applyCode ("BBBBBB");
    ASSERT_TRUE (pumpUntil ([&] { return settingsShow ("BBBBBB"); }, 3000));
    // Long enough for the old answer to have come, had it been waited for.
    pumpFor (1200);

    ASSERT_TRUE (settingsShow ("BBBBBB"));
    EXPECT_EQ (settings()->sessionOnlyAccountIds, juce::StringArray ({ "new-1" }));
    EXPECT_FALSE (processor->ownerAccounts.contains ("old-1"));
    EXPECT_EQ (processor->accountAliases.count ("old-1"), 0u);
    EXPECT_EQ (countRequests ("GET", "/api/session/BBBBBB/wallets"), 1u);
}

// A pairing cancelled while its status request is under way: the settings open, the answer says
// "completed", the account joins and the settings list it; with the settings up before the answer, and with
// the answer arriving while the settings are still being fetched.
TEST_F (SettingsFreshness, ACompletionAfterCancelIsListedInTheSettings)
{
    servePairings();
    auto release = std::make_shared<std::atomic<bool>> (false);
    service.onPrefix ("GET", "/api/pair/pid-", heldUntil (release, completed));
    EditorProbe p{ openEditor() };

    for (const bool settingsFirst : { true, false })
    {
        SCOPED_TRACE (settingsFirst ? "settings first" : "answer first");
        processor->accountIds.clear();
        processor->isAccountConnected = false;
        release->store (false);
        service.on (
            "GET", "/api/session/AAAAAA/wallets",
            Reply::json (std::string (R"({"success":true,"accounts":[]})")).withDelay (settingsFirst ? 0 : 600));
        const auto pairingPath = "/api/pair/pid-" + std::to_string (pairings.load() + 1);

        p.startPairing();
        ASSERT_TRUE (pumpUntil ([&] { return p.qrPairingDialog() != nullptr; }));
        ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", pairingPath) >= 1; }));
        p.qrPairingDialog()->closeButtonPressed();
        if (settingsFirst)
            ASSERT_TRUE (pumpUntil ([&] { return settingsShow ("AAAAAA"); }));
        else
            ASSERT_EQ (p.settingsDialog(), nullptr);
        release->store (true);

        ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("new-acc"); }));
        EXPECT_TRUE (
            pumpUntil ([&] { return settingsShow ("AAAAAA") && settings()->accountIds.contains ("new-acc"); }, 3000))
            << "the joined account is listed";
        pumpFor (800);
        ASSERT_TRUE (settingsShow ("AAAAAA"));
        EXPECT_TRUE (settings()->accountIds.contains ("new-acc"));
    }
}

// SETTINGS over a waiting pairing takes its dialog away but not its poll: the phone that finishes its scan
// afterwards joins, and the settings list it.
TEST_F (SettingsFreshness, APairingKeepsPollingWhenSettingsOpenOverIt)
{
    servePairings();
    serveContributors ("AAAAAA", "[]");
    auto scanned = std::make_shared<std::atomic<bool>> (false);
    service.on ("GET", "/api/pair/pid-1",
                [scanned] (const RecordedRequest&) { return Reply::json (scanned->load() ? completed : pending); });
    EditorProbe p{ openEditor() };

    p.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return settings() != nullptr; }));
    settings()->addContributorButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.qrPairingDialog() != nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-1") >= 1; }));

    p.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return settingsShow ("AAAAAA") && p.qrPairingDialog() == nullptr; }));
    EXPECT_TRUE (p.pairingPolling());

    const auto polls = countRequests ("GET", "/api/pair/pid-1");
    scanned->store (true);
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("new-acc"); }, 3000))
        << "polls after SETTINGS: " << countRequests ("GET", "/api/pair/pid-1") - polls;
    EXPECT_EQ (processor->accountAliases["new-acc"], "Nu");
    EXPECT_TRUE (pumpUntil ([&] { return settingsShow ("AAAAAA") && settings()->accountIds.contains ("new-acc"); }));
    EXPECT_FALSE (p.pairingPolling());
    EXPECT_TRUE (processor->sessionPairingId.isEmpty());
}

// A cancelled pairing whose status answer arrives after a newer pairing is up: the account joins, and the
// newer pairing keeps its dialog and its poll.
TEST_F (SettingsFreshness, ALateCompletionActsOnlyOnItsOwnPairing)
{
    servePairings();
    serveContributors ("AAAAAA", "[]");
    auto release = std::make_shared<std::atomic<bool>> (false);
    service.on ("GET", "/api/pair/pid-1", heldUntil (release, completed));
    service.on ("GET", "/api/pair/pid-2", Reply::json (pending));
    EditorProbe p{ openEditor() };

    p.startPairing();
    ASSERT_TRUE (pumpUntil ([&] { return p.qrPairingDialog() != nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-1") >= 1; }));
    p.qrPairingDialog()->closeButtonPressed();

    ASSERT_TRUE (pumpUntil ([&] { return settings() != nullptr; }));
    settings()->addContributorButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.qrPairingDialog() != nullptr && p.currentPairingId() == "pid-2"; }));
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-2") >= 1; }));
    auto* newerDialog = p.qrPairingDialog().get();

    release->store (true);
    ASSERT_TRUE (pumpUntil ([&] { return processor->accountIds.contains ("new-acc"); }));
    pumpFor (200);

    EXPECT_EQ (p.qrPairingDialog().get(), newerDialog) << "the newer pairing's dialog stays";
    EXPECT_TRUE (p.pairingPolling());
    EXPECT_EQ (p.currentPairingId(), "pid-2");
    EXPECT_EQ (processor->sessionPairingId, "pid-2");
    const auto polls = countRequests ("GET", "/api/pair/pid-2");
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/pair/pid-2") > polls; }, 2000))
        << "the newer pairing is still polled";
}

// Removing a contributor and closing the window at once: the removal still reaches the service.
class RemovalLifetime : public SettingsFreshness
{
};

TEST_F (RemovalLifetime, ARemovalOutlivesTheWindowThatAskedForIt)
{
    serveContributors ("AAAAAA", "[]");
    service.on ("POST", "/api/accounts/sessions/remove-contributor",
                Reply::json (std::string (R"({"success":true})")).withDelay (300));
    processor->accountIds = { "acc-1", "acc-2" };
    processor->isAccountConnected = true;
    EditorProbe p{ openEditor() };
    p.settingsButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return settings() != nullptr; }));

    // The removal's thread gets going only after the window has gone.
    flowLauncher() = [] (std::function<void()> job)
    {
        return launchWorker (
            [job = std::move (job)]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                job();
            });
    };
    settings()->onRemoveContributor (0);
    editor.reset();

    EXPECT_EQ (processor->accountIds, juce::StringArray ({ "acc-2" }));
    ASSERT_TRUE (
        pumpUntil ([&] { return countRequests ("POST", "/api/accounts/sessions/remove-contributor") == 1; }, 5000));
    const auto body = service.requestsTo ("POST", "/api/accounts/sessions/remove-contributor").front().bodyJson();
    EXPECT_EQ (body["removedAccountId"].toString(), "acc-1");
    EXPECT_EQ (body["sessionCode"].toString(), "AAAAAA");
    EXPECT_TRUE (waitForWorkers (5000));
}
