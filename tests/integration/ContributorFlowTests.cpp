/*
 * Exercises the contributor and session-code flows around the editor against a fake service. The
 * first tests run the contributor-list merge as pure data: parseSessionContributorsAnswer parses
 * an answer, collectContributorRefresh gathers its accounts, and mergeContributorRefresh applies
 * them to a processor. The rest open an editor through EditorFlowTest and drive it directly,
 * through timerCallback, the probe's accessors and the dialog contents' handlers. They then check
 * what the fake service recorded and what the processor holds. Lifetime tests close the editor
 * while a request or posted step is pending.
 */
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "flows/ContributorRefresh.h"
#include "support/EditorFlowFixture.h"

using namespace vantorel;
using namespace vantorel::test;

//==============================================================================================
// The merge of one contributor-list answer, as pure data.
TEST (ContributorRefreshMerge, RolesNamesAndListsFollowTheAnswer)
{
    // A mixed answer: a comma-joined role, a capitalised role, an element that is not an object,
    // and a second entry for o that comes later.
    const auto answer = parseSessionContributorsAnswer (
        R"({"success": true, "accounts": [
              {"accountId": "o", "role": "owner", "alias": "Oh", "displayName": "", "contributorRoles": ["Mixing"]},
              {"accountId": "p", "role": "primary"},
              {"accountId": "b", "role": "owner,primary", "displayName": "Both", "contributorRoles": []},
              {"accountId": "c", "role": "Owner", "alias": ""},
              "not an object",
              {"accountId": "o", "role": "", "alias": "Later"}
           ]})");
    ASSERT_TRUE (answer.usable());

    VantorelProcessor p;
    // Prior state: b is already an owner, gone is an owner absent from the answer, and an old
    // alias and role list show what the merge keeps.
    p.ownerAccounts = { "b", "gone" };
    p.accountAliases["c"] = "Kept";
    p.contributorRoles["b"] = { "Old" };
    mergeContributorRefresh (p, collectContributorRefresh (answer));

    // o is appended after the existing owners. b, already present, is not added again. c's role
    // "Owner" is not matched, so c stays out.
    EXPECT_EQ (p.ownerAccounts, juce::StringArray ({ "b", "gone", "o" })) << "never removed, never twice";
    // The comma-joined role puts b into the primary list as well, after p in answer order.
    EXPECT_EQ (p.primaryAccounts, juce::StringArray ({ "p", "b" }));
    EXPECT_EQ (p.accountAliases["o"], "Later") << "a later element overwrites";
    EXPECT_EQ (p.accountAliases["c"], "Kept") << "an empty alias keeps the old one";
    EXPECT_EQ (p.accountDisplayNames["b"], "Both");
    // An empty displayName adds no entry for o.
    EXPECT_EQ (p.accountDisplayNames.count ("o"), 0u);
    EXPECT_EQ (p.contributorRoles["o"], juce::StringArray ({ "Mixing" }));
    EXPECT_TRUE (p.contributorRoles["b"].isEmpty()) << "an empty list replaces the old one";
    // p sent no contributorRoles, so no entry appears. An absent list is treated differently from
    // an empty one.
    EXPECT_EQ (p.contributorRoles.count ("p"), 0u);
    EXPECT_TRUE (p.getGlobalPrefsFile().existsAsFile()) << "names were saved";
}

TEST (ContributorRefreshMerge, UnusableAnswersChangeNothing)
{
    // Rejected for different reasons: success false, accounts not an array, a top-level array, and
    // text that is not JSON.
    for (const char* text : { R"({"success": false, "accounts": [{"accountId": "o", "role": "owner"}]})",
                              R"({"success": true, "accounts": "none"})", R"([1,2])", "garbage" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseSessionContributorsAnswer (juce::String (text)).usable());
    }
}

//==============================================================================================
class ContributorRefresh : public EditorFlowTest
{
protected:
    // Gives the refresh timer what it needs: one account id and the connected flag.
    void connectAccount (const juce::String& id = "acc-1")
    {
        processor->accountIds = { id };
        processor->isAccountConnected = true;
    }
};

TEST_F (ContributorRefresh, NoRequestWithoutAConnectedAccountOrCode)
{
    // With no connected account, 200 ticks pass without a request and without advancing the
    // refresh counter.
    auto& e = openEditor();
    for (int i = 0; i < 200; ++i)
        e.timerCallback();
    pumpFor (100);
    EXPECT_EQ (countRequests ("GET", "/api/session/"), 0u);
    EXPECT_EQ (probe (e).contributorRefreshTicks(), 0);

    connectAccount();
    // Both the processor's code and the editor's QR code are cleared. A connected account with no
    // code therefore still leaves the counter at zero.
    processor->corvaleSessionId = {};
    probe (e).qrSessionCode() = {};
    for (int i = 0; i < 200; ++i)
        e.timerCallback();
    EXPECT_EQ (probe (e).contributorRefreshTicks(), 0);
}

// The counter fires when it reaches 120 and then resets, so requests go out on ticks 120, 240 and
// so on.
TEST_F (ContributorRefresh, FirstRequestOnTheHundredTwentiethTickThenEvery120)
{
    connectAccount();
    processor->corvaleSessionId = "ABCDEF";
    serveContributors ("ABCDEF", "[]");
    auto& e = openEditor();

    for (int i = 0; i < 119; ++i)
        e.timerCallback();
    pumpFor (100);
    EXPECT_EQ (countRequests ("GET", "/api/session/ABCDEF/wallets"), 0u);

    e.timerCallback();
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/session/ABCDEF/wallets") == 1; }));
    // The counter is back at 0 right after the tick that fired.
    EXPECT_EQ (probe (e).contributorRefreshTicks(), 0);

    for (int i = 0; i < 119; ++i)
        e.timerCallback();
    pumpFor (100);
    EXPECT_EQ (countRequests ("GET", "/api/session/ABCDEF/wallets"), 1u);
    e.timerCallback();
    EXPECT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/session/ABCDEF/wallets") == 2; }));
}

TEST_F (ContributorRefresh, AnswerIsMergedIntoTheProcessor)
{
    connectAccount ("acc-1");
    processor->corvaleSessionId = "ABCDEF";
    serveContributors ("ABCDEF",
                       R"([{"accountId": "acc-1", "role": "owner", "alias": "Al", "contributorRoles": ["Vocals"]}])");
    auto& e = openEditor();
    // Triggers the refresh directly instead of ticking 120 times. The answer is merged
    // asynchronously, so the test pumps until the roles appear.
    probe (e).refreshContributorData();
    ASSERT_TRUE (pumpUntil ([&] { return processor->contributorRoles.count ("acc-1") == 1; }));
    EXPECT_TRUE (processor->ownerAccounts.contains ("acc-1"));
    EXPECT_EQ (processor->accountAliases["acc-1"], "Al");
}

TEST_F (ContributorRefresh, LifetimeEditorClosedWhileTheRequestIsPendingWritesNothing)
{
    connectAccount ("acc-1");
    processor->corvaleSessionId = "ABCDEF";
    // The reply is held 300 ms, so the editor is gone before the answer arrives.
    service.on (
        "GET", "/api/session/ABCDEF/wallets",
        Reply::json (
            std::string (R"({"success": true, "accounts": [{"accountId": "x", "role": "owner", "alias": "X"}]})"))
            .withDelay (300));
    probe (openEditor()).refreshContributorData();
    // Either signal shows the request was sent before the editor closes.
    ASSERT_TRUE (service.waitForRequests (1, 3000) || countRequests ("GET", "/api/session/") > 0);
    editor.reset();

    // Waits for the fetch worker to end, then pumps so any posted merge would have run. The
    // processor must still be empty.
    EXPECT_TRUE (waitForWorkers (scaled (5000)));
    pumpFor (100);
    EXPECT_TRUE (processor->ownerAccounts.isEmpty());
    EXPECT_TRUE (processor->accountAliases.empty());
}

//==============================================================================================
class SettingsDialog : public EditorFlowTest
{
protected:
    // Opens the editor if needed, asks for the settings dialog and waits up to 10 s, since the
    // dialog appears asynchronously. Returns its content, or null if it never showed.
    UnifiedConnectDialogContent* openAndWait()
    {
        if (editor == nullptr)
            openEditor();
        probe (*editor).showUnifiedConnectDialog();
        EXPECT_TRUE (pumpUntil ([&] { return probe (*editor).unifiedConnectDialog() != nullptr; }, 10000));
        return probe (*editor).unifiedConnectDialog() == nullptr
                   ? nullptr
                   : probe (*editor).unifiedConnectDialog()->content.get();
    }
};

// With no local accounts, the names request is skipped. The contributor list fills
// sessionOnlyAccountIds in answer order, including s2 with its empty role.
TEST_F (SettingsDialog, WithoutLocalAccountsOnlyTheContributorListIsAsked)
{
    processor->corvaleSessionId = "ABCDEF";
    serveContributors ("ABCDEF", R"([{"accountId": "s1", "role": "owner"}, {"accountId": "s2", "role": ""}])");
    auto* content = openAndWait();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (countRequests ("GET", "/api/accounts/aliases"), 0u);
    EXPECT_EQ (content->sessionOnlyAccountIds, juce::StringArray ({ "s1", "s2" }));
    EXPECT_TRUE (content->accountIds.isEmpty());
    EXPECT_EQ (content->sessionCode, "ABCDEF");
}

TEST_F (SettingsDialog, NamesRequestKeepsItsCommasAndStoresNames)
{
    processor->corvaleSessionId = "ABCDEF";
    processor->accountIds = { "a", "b" };
    processor->isAccountConnected = true;
    // b's entry is a string rather than an object, so nothing is stored for b. a's alias and
    // display name are both stored.
    service.on (
        "GET", "/api/accounts/aliases",
        Reply::json (std::string (R"({"accountInfo": {"a": {"alias": "Ay", "displayName": "Anna"}, "b": "junk"}})")));
    serveContributors ("ABCDEF", "[]");

    ASSERT_NE (openAndWait(), nullptr);
    const auto names = service.requestsTo ("GET", "/api/accounts/aliases");
    ASSERT_EQ (names.size(), 1u);
    // The ids are joined with a plain comma in the query.
    EXPECT_EQ (names[0].query, "ids=a,b");
    EXPECT_EQ (processor->accountAliases["a"], "Ay");
    EXPECT_EQ (processor->accountDisplayNames["a"], "Anna");
    EXPECT_EQ (processor->accountAliases.count ("b"), 0u);
}

TEST_F (SettingsDialog, OpensWithLocalDataWhenTheServiceIsDown)
{
    // Points the service at the discard port. The dialog must still open from what the processor
    // already holds.
    ScopedEnv deadService ("VANTOREL_SERVICE_URL", "http://127.0.0.1:9");
    processor->corvaleSessionId = "ABCDEF";
    processor->accountIds = { "local" };
    processor->isAccountConnected = true;
    processor->accountAliases["local"] = "Me";
    auto* content = openAndWait();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->accountIds, juce::StringArray ({ "local" }));
    // No contributor list arrives, so there are no session-only ids.
    EXPECT_TRUE (content->sessionOnlyAccountIds.isEmpty());
}

TEST_F (SettingsDialog, AnEmptySessionCodeIsGeneratedFirst)
{
    openEditor();
    processor->corvaleSessionId = {};
    auto* content = openAndWait();
    ASSERT_NE (content, nullptr);
    // A six-character code is generated before the dialog opens, and it is the one the dialog
    // shows and fetches for.
    EXPECT_EQ (processor->corvaleSessionId.length(), 6);
    EXPECT_EQ (content->sessionCode, processor->corvaleSessionId);
    EXPECT_TRUE (pumpUntil (
        [&] { return countRequests ("GET", "/api/session/" + processor->corvaleSessionId.toStdString()) >= 1; }));
}

TEST_F (SettingsDialog, RemovingTheOnlyAccount)
{
    processor->corvaleSessionId = "ABCDEF";
    processor->accountIds = { "only" };
    processor->isAccountConnected = true;
    processor->primaryAccounts = { "only" };
    processor->ownerAccounts = { "only" };
    processor->explicitlySavedAccounts = { "only" };
    processor->accountAliases["only"] = "Al";
    processor->accountDisplayNames["only"] = "Only One";
    processor->contributorRoles["only"] = { "Bass" };
    processor->notarizationCount = 2;
    // The removal answer is held 3 s, so the test sees the local change before the service
    // replies.
    service.on ("POST", "/api/accounts/sessions/remove-contributor", Reply::json (std::string ("{}")).withDelay (3000));
    serveContributors ("ABCDEF", "[]");

    ASSERT_NE (openAndWait(), nullptr);
    probe (*editor).unifiedConnectDialog()->content->onRemoveContributor (0);

    // Removal applies locally at once: the account leaves every list, the alias and name maps, and
    // the connected flag drops. Its contributorRoles entry stays, and contributorsChanged is set.
    EXPECT_FALSE (processor->isAccountConnected);
    EXPECT_TRUE (processor->accountIds.isEmpty());
    EXPECT_TRUE (processor->primaryAccounts.isEmpty());
    EXPECT_TRUE (processor->ownerAccounts.isEmpty());
    EXPECT_TRUE (processor->explicitlySavedAccounts.isEmpty());
    EXPECT_EQ (processor->accountAliases.count ("only"), 0u);
    EXPECT_EQ (processor->accountDisplayNames.count ("only"), 0u);
    EXPECT_EQ (processor->contributorRoles["only"], juce::StringArray ({ "Bass" }));
    EXPECT_TRUE (processor->contributorsChanged);

    // The dialog is rebuilt, without the account, while the removal request is still held by the service.
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/session/ABCDEF/wallets") == 2; }));
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).unifiedConnectDialog() != nullptr; }));
    EXPECT_TRUE (probe (*editor).unifiedConnectDialog()->content->accountIds.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("POST", "/api/accounts/sessions/remove-contributor") == 1; }));
    const auto removal = service.requestsTo ("POST", "/api/accounts/sessions/remove-contributor")[0];
    // Compact JSON, with removedAccountId before sessionCode.
    EXPECT_EQ (removal.body, R"({"removedAccountId":"only","sessionCode":"ABCDEF"})");
    EXPECT_EQ (removal.header ("Content-Type"), "application/json");
    // Freed so the fixture can finish with nothing held.
    service.releaseHeld();
}

TEST_F (SettingsDialog, ToggleDefaultOwnerAndPrimary)
{
    processor->corvaleSessionId = "ABCDEF";
    processor->accountIds = { "a", "b" };
    processor->isAccountConnected = true;
    processor->explicitlySavedAccounts = { "a", "x" };
    processor->ownerAccounts = { "a" };
    serveContributors ("ABCDEF", "[]");
    auto* content = openAndWait();
    ASSERT_NE (content, nullptr);

    // Toggling appends b to the saved list, and toggling it again removes b.
    content->onToggleDefault (1); // b was not a default account
    EXPECT_EQ (content->explicitlySavedAccounts, juce::StringArray ({ "a", "x", "b" }));
    content->onToggleDefault (1);
    EXPECT_EQ (processor->explicitlySavedAccounts, juce::StringArray ({ "a", "x" }));
    content->onToggleDefault (0); // a was one: it ends up at the end
    content->onToggleDefault (0);
    EXPECT_EQ (processor->explicitlySavedAccounts, juce::StringArray ({ "x", "a" }));

    const auto rowOfB = content->displayedAccountIds.indexOf ("b");
    // An owner transfer adds b after the existing owner a, and a second owner transfer takes b out
    // again. A primary transfer replaces the list with b alone.
    content->onTransfer (rowOfB, UnifiedConnectDialogContent::transferOwner);
    EXPECT_EQ (processor->ownerAccounts, juce::StringArray ({ "a", "b" })) << "the first owner stays";
    // The dialog's copy of the owners follows the processor after each change.
    EXPECT_EQ (content->ownerAccounts, processor->ownerAccounts);
    content->onTransfer (rowOfB, UnifiedConnectDialogContent::transferPrimary);
    EXPECT_EQ (processor->primaryAccounts, juce::StringArray ({ "b" }));
    content->onTransfer (rowOfB, UnifiedConnectDialogContent::transferOwner);
    EXPECT_EQ (processor->ownerAccounts, juce::StringArray ({ "a" }));

    // Rows outside the dialog's list, including -1, are ignored by every handler and change
    // nothing.
    const auto ownersBefore = processor->ownerAccounts;
    const auto savedBefore = processor->explicitlySavedAccounts;
    content->onTransfer (99, UnifiedConnectDialogContent::transferOwner);
    content->onTransfer (-1, UnifiedConnectDialogContent::transferOwner);
    content->onToggleDefault (2);
    content->onToggleDefault (-1);
    content->onRemoveContributor (7);
    EXPECT_EQ (processor->ownerAccounts, ownersBefore);
    EXPECT_EQ (processor->explicitlySavedAccounts, savedBefore);
    EXPECT_EQ (processor->accountIds.size(), 2);
}

TEST_F (SettingsDialog, RefreshRebuildsTheDialogAndResetsItsState)
{
    processor->corvaleSessionId = "ABCDEF";
    serveContributors ("ABCDEF", R"([{"accountId": "s1"}, {"accountId": "s2"}, {"accountId": "s3"}])");
    auto* content = openAndWait();
    ASSERT_NE (content, nullptr);
    // View state is set by hand, so the rebuild can be seen to reset it.
    content->expandedRow = 1;
    content->showAll = true;

    content->onRefresh();
    // Refresh fetches the contributor list again, a second GET, and replaces the dialog.
    ASSERT_TRUE (pumpUntil ([&] { return countRequests ("GET", "/api/session/ABCDEF/wallets") == 2; }));
    ASSERT_TRUE (pumpUntil ([&] { return probe (*editor).unifiedConnectDialog() != nullptr; }));
    EXPECT_EQ (probe (*editor).unifiedConnectDialog()->content->expandedRow, -1);
    EXPECT_FALSE (probe (*editor).unifiedConnectDialog()->content->showAll);
}

TEST_F (SettingsDialog, SettingsButtonOpensIt)
{
    processor->corvaleSessionId = "ABCDEF";
    serveContributors ("ABCDEF", "[]");
    auto& e = openEditor();
    // A real click, going through the editor's own button handler.
    probe (e).settingsButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return probe (e).unifiedConnectDialog() != nullptr; }));
}

//==============================================================================================
class SessionCodeFlow : public EditorFlowTest
{
};

// Submitting a code replaces it, clears the pairing ids and poll flag, closes the code dialog and
// reopens settings showing the new code.
TEST_F (SessionCodeFlow, ApplyingACodeReplacesItAndReopensSettings)
{
    processor->corvaleSessionId = "ABCDEF";
    processor->sessionPairingId = "pid";
    processor->sessionPairingCode = "pcode";
    // Both codes are served, so fetches for the old code or the new one get an answer.
    serveContributors ("QWERTY", "[]");
    serveContributors ("ABCDEF", "[]");
    auto& e = openEditor();
    // Simulates a running pairing poll, so the test can see the submit stop it.
    probe (e).pairingPollActive()->store (true);
    probe (e).currentPairingId() = "pid";

    probe (e).showSessionCodeDialog();
    ASSERT_NE (probe (e).sessionCodeDialog(), nullptr);
    probe (e).sessionCodeDialog()->content->onSubmit ("QWERTY");
    EXPECT_EQ (processor->corvaleSessionId, "QWERTY");
    EXPECT_TRUE (processor->sessionPairingId.isEmpty());
    EXPECT_TRUE (processor->sessionPairingCode.isEmpty());
    EXPECT_FALSE (probe (e).pairingPollActive()->load());
    EXPECT_TRUE (probe (e).currentPairingId().isEmpty());

    ASSERT_TRUE (pumpUntil ([&] { return probe (e).unifiedConnectDialog() != nullptr; }));
    EXPECT_EQ (probe (e).sessionCodeDialog(), nullptr);
    EXPECT_EQ (probe (e).unifiedConnectDialog()->content->sessionCode, "QWERTY");

    // The same code again goes through the same steps.
    processor->sessionPairingId = "again";
    probe (e).showSessionCodeDialog();
    probe (e).sessionCodeDialog()->content->onSubmit ("QWERTY");
    EXPECT_TRUE (processor->sessionPairingId.isEmpty());
}

TEST_F (SessionCodeFlow, CancelDoesNotReopenSettings)
{
    processor->corvaleSessionId = "ABCDEF";
    auto& e = openEditor();
    probe (e).showSessionCodeDialog();
    ASSERT_NE (probe (e).sessionCodeDialog(), nullptr);
    // The window's close button counts as a cancel: the code stays and settings do not reopen.
    probe (e).sessionCodeDialog()->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&] { return probe (e).sessionCodeDialog() == nullptr; }));
    // Pumps a while longer, so a posted reopen would have had time to show.
    pumpFor (200);
    EXPECT_EQ (probe (e).unifiedConnectDialog(), nullptr);
    EXPECT_EQ (processor->corvaleSessionId, "ABCDEF");
}

TEST_F (SessionCodeFlow, LifetimeEditorClosedBetweenApplyAndThePostedStep)
{
    processor->corvaleSessionId = "ABCDEF";
    auto& e = openEditor();
    probe (e).showSessionCodeDialog();
    // The code is applied on submit itself. The step posted afterwards must cope with the editor
    // being gone.
    probe (e).sessionCodeDialog()->content->onSubmit ("ZZZZZZ");
    editor.reset();
    pumpFor (100);
    EXPECT_EQ (processor->corvaleSessionId, "ZZZZZZ");
}
