/*
 * Prepares and runs the settings dialog. rebuild drops any dialog, makes sure a session code
 * exists and starts an opening: a numbered record of the code and local account ids with its own
 * cancel flag. A worker asks the service for account names and the session's contributors, then
 * posts each result through the host's poster. Those steps apply only while that opening is still
 * current. A last step either starts over because the data changed, or shows the dialog with the
 * accounts known only to the session. The dialog's callbacks edit the processor's lists and push
 * them back into the open dialog.
 */
#include "flows/ContributorManagement.h"

#include "dialogs/DialogFrame.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "flows/AccountJoin.h"
#include "flows/FlowSupport.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

namespace vantorel
{
namespace
{
// removeString drops every match. Toggling "a" in ["a"] gives [], and toggling "b" then gives
// ["b"].
void toggleMembership (juce::StringArray& list, const juce::String& id)
{
    if (list.contains (id))
        list.removeString (id);
    else
        list.add (id);
}

// The request is taken by value, so a temporary from an endpoint builder can carry the flag
// straight into sendRequest.
ServiceRequest cancellable (ServiceRequest request, const CancelFlag& cancel)
{
    request.cancel = cancel;
    return request;
}
} // namespace

ContributorManagement::ContributorManagement (VantorelProcessor& p, FlowHost& h)
    : processor (p)
    , host (h)
{
}

ContributorManagement::~ContributorManagement()
{
    editorGoing();
    deleteDialog();
}

void ContributorManagement::open()
{
    // The dialog is reused only when it shows the current code and the same account ids; a stale
    // one is replaced by rebuild.
    if (unifiedConnectDialog != nullptr && unifiedConnectDialog->isVisible())
        if (const auto* content = unifiedConnectDialog->content.get();
            content != nullptr && content->sessionCode == processor.corvaleSessionId &&
            content->accountIds == processor.accountIds)
        {
            unifiedConnectDialog->toFront (true);
            return;
        }

    rebuild();
}

void ContributorManagement::rebuild()
{
    // The old dialog and any pairing dialogs go before a new opening starts, so only the dialog
    // shown at the end of the opening remains.
    unifiedConnectDialog.reset();
    host.dropPairingDialogs();

    auto& p = processor;
    if (p.corvaleSessionId.isEmpty())
        p.corvaleSessionId = p.generateSessionCode();
    host.publishSessionCode();

    // Calling rebuild twice for unchanged data leaves one opening and one set of requests running.
    if (opening.has_value() && opening->code == p.corvaleSessionId && opening->localIds == p.accountIds)
        return;
    startOpening();
}

void ContributorManagement::rebuildIfOpen()
{
    if (unifiedConnectDialog != nullptr || opening.has_value())
        rebuild();
}

bool ContributorManagement::openingIsCurrent (std::uint64_t number) const
{
    // This check does not compare account ids. The final step of an opening compares them itself.
    return opening.has_value() && opening->number == number && opening->code == processor.corvaleSessionId;
}

void ContributorManagement::startOpening()
{
    // What an earlier opening still posts was asked for other data: it is dropped, and its requests end.
    if (opening.has_value())
        opening->cancel->store (true);

    auto& p = processor;
    // The pre-increment gives every opening a new number from 1 upward. Steps from an earlier
    // opening for the same code still fail openingIsCurrent.
    opening = Opening{ ++openings, p.corvaleSessionId, p.accountIds, makeCancelFlag() };

    // The worker gets copies of the opening's data, not the Opening itself. The flow pointer is
    // used only inside posted steps, which run on the message thread and stop once the poster is
    // closed.
    const auto launched = launchFlowWorker (
        [flow = this, p = &processor, poster = host.poster(), cancel = opening->cancel, code = opening->code,
         localIds = opening->localIds, number = opening->number]
        {
            const auto baseUrl = serviceBaseUrl();

            // With no local accounts, the names request is skipped.
            if (! localIds.isEmpty())
            {
                const auto names = parseAccountNamesAnswer (
                    sendRequest (cancellable (endpoints::accountNames (baseUrl, localIds), cancel)).text());
                for (const auto& n : names.names)
                    poster.post (
                        [flow, p, number, n]
                        {
                            if (flow->openingIsCurrent (number))
                                storeAccountNames (*p, n.accountId, n.alias, n.displayName);
                        });
            }

            juce::StringArray sessionOnly;
            const auto contributors = parseSessionContributorsAnswer (
                sendRequest (cancellable (endpoints::sessionContributors (baseUrl, code), cancel)).text());
            // If the contributor answer is unusable, nothing is posted for it and sessionOnly
            // stays empty, but the dialog is still shown.
            if (contributors.usable())
            {
                for (const auto& c : contributors.accounts)
                {
                    poster.post (
                        [flow, p, number, c]
                        {
                            if (! flow->openingIsCurrent (number))
                                return;
                            // contains matches substrings with case: a role text holding both
                            // "owner" and "primary" adds the account to both lists.
                            if (c.role.contains ("owner"))
                                p->ownerAccounts.addIfNotAlreadyThere (c.accountId);
                            if (c.role.contains ("primary"))
                                p->primaryAccounts.addIfNotAlreadyThere (c.accountId);
                            storeAccountNames (*p, c.accountId, c.alias, c.displayName);
                        });

                    if (c.contributorRoles.has_value())
                        poster.post (
                            [flow, p, number, id = c.accountId, roles = *c.contributorRoles]
                            {
                                if (flow->openingIsCurrent (number))
                                    p->contributorRoles[id] = roles;
                            });

                    // Accounts the service lists but this processor does not hold are shown to the
                    // dialog separately.
                    if (c.accountId.isNotEmpty() && ! localIds.contains (c.accountId))
                        sessionOnly.add (c.accountId);
                }
            }

            poster.post (
                [flow, number, sessionOnly]
                {
                    // Only the number is checked here, so a change of code or ids leads to a new
                    // request instead of dropping the result.
                    if (! flow->opening.has_value() || flow->opening->number != number)
                        return;
                    // The code or the accounts changed while the answers were on their way: ask again for what
                    // is there now.
                    if (flow->opening->code != flow->processor.corvaleSessionId ||
                        flow->opening->localIds != flow->processor.accountIds)
                    {
                        flow->rebuild();
                        return;
                    }
                    // Clearing the opening before the dialog shows lets a later rebuild for the
                    // same data start fresh instead of returning early.
                    flow->opening.reset();
                    flow->showDialog (sessionOnly);
                });
        });

    // Without a worker, a kept opening would make the early-return check in rebuild block every
    // later attempt.
    if (! launched)
        opening.reset();
}

void ContributorManagement::showDialog (const juce::StringArray& sessionOnlyAccountIds)
{
    auto& p = processor;
    unifiedConnectDialog = std::make_unique<UnifiedConnectDialogWindow> (
        p.corvaleSessionId, p.accountIds, sessionOnlyAccountIds, p.explicitlySavedAccounts, p.primaryAccounts,
        p.ownerAccounts, p.accountAliases, p.accountDisplayNames, p.contributorRoles, host.dialogParent(),
        [this]
        {
            // These callbacks run from inside the dialog, so it is not reset directly: it goes to
            // releaseLater here, and below the reset or rebuild is posted.
            releaseLater (unifiedConnectDialog);
            host.startPairing();
        },
        [this] (int index) { removeContributor (index); }, [this] (int index) { toggleDefaultAccount (index); },
        [this]
        {
            releaseLater (unifiedConnectDialog);
            host.openSessionCodeDialog();
        },
        [this] { host.poster().post ([this] { unifiedConnectDialog.reset(); }); },
        [this] { host.poster().post ([this] { rebuild(); }); },
        [this] (int row, UnifiedConnectDialogContent::TransferAction action) { transferRole (row, action); });
}

void ContributorManagement::removeContributor (int index)
{
    auto& p = processor;
    // An index outside accountIds is ignored.
    if (index < 0 || index >= p.accountIds.size())
        return;

    const auto id = p.accountIds[index];
    const auto code = p.corvaleSessionId;

    p.accountIds.remove (index);
    // The connected flag follows whether any local account remains.
    p.isAccountConnected = ! p.accountIds.isEmpty();
    p.primaryAccounts.removeString (id);
    p.ownerAccounts.removeString (id);
    p.explicitlySavedAccounts.removeString (id);
    p.accountAliases.erase (id);
    p.accountDisplayNames.erase (id);
    // contributorsChanged is marked only when Zints already exist.
    if (p.notarizationCount > 0)
        p.contributorsChanged = true;
    p.saveAccountsToGlobalPrefs();

    if (code.isNotEmpty() && id.isNotEmpty())
        // Not tied to the window: a closing window lets it finish within its own timeout, so that the
        // account does not stay on the service.
        launchFlowWorker ([id, code] { sendRequest (endpoints::removeContributor (serviceBaseUrl(), id, code)); });

    // The rebuild is posted because this runs from a dialog callback, and rebuild deletes that
    // dialog.
    host.poster().post ([this] { rebuild(); });
}

void ContributorManagement::toggleDefaultAccount (int index)
{
    auto& p = processor;
    if (index < 0 || index >= p.accountIds.size())
        return;

    // The index counts into accountIds, while transferRole's row counts into the dialog's
    // displayed ids.
    toggleMembership (p.explicitlySavedAccounts, p.accountIds[index]);
    p.saveAccountsToGlobalPrefs();
    pushRolesToOpenDialog();
}

void ContributorManagement::transferRole (int row, int action)
{
    if (unifiedConnectDialog == nullptr)
        return;
    auto* content = unifiedConnectDialog->content.get();
    if (content == nullptr || row < 0 || row >= content->displayedAccountIds.size())
        return;

    const auto id = content->displayedAccountIds[row];
    auto& p = processor;
    // Any action other than transferOwner toggles primary membership.
    toggleMembership (action == UnifiedConnectDialogContent::transferOwner ? p.ownerAccounts : p.primaryAccounts, id);
    pushRolesToOpenDialog();
}

void ContributorManagement::pushRolesToOpenDialog()
{
    if (unifiedConnectDialog == nullptr)
        return;
    if (auto* content = unifiedConnectDialog->content.get())
    {
        content->primaryAccounts = processor.primaryAccounts;
        content->ownerAccounts = processor.ownerAccounts;
        content->explicitlySavedAccounts = processor.explicitlySavedAccounts;
        // Only the three lists are copied in; resized then lays the rows out again from them.
        content->resized();
        content->repaint();
    }
}

void ContributorManagement::editorGoing()
{
    // The flag ends the worker's requests; resetting the opening makes every step it already
    // posted fail both its checks.
    if (opening.has_value())
        opening->cancel->store (true);
    opening.reset();
}

void ContributorManagement::deleteDialog()
{
    unifiedConnectDialog.reset();
}

} // namespace vantorel
