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
void toggleMembership (juce::StringArray& list, const juce::String& id)
{
    if (list.contains (id))
        list.removeString (id);
    else
        list.add (id);
}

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
    if (unifiedConnectDialog != nullptr && unifiedConnectDialog->isVisible())
    {
        unifiedConnectDialog->toFront (true);
        return;
    }
    if (opening)
        return;

    unifiedConnectDialog.reset();
    host.cancelPairing();

    auto& p = processor;
    if (p.corvaleSessionId.isEmpty())
        p.corvaleSessionId = p.generateSessionCode();
    host.publishSessionCode();

    opening = true;
    const auto launched = launchFlowWorker (
        [flow = this, p = &processor, poster = host.poster(), cancel = cancel, code = p.corvaleSessionId,
         localIds = p.accountIds]
        {
            const auto baseUrl = serviceBaseUrl();

            if (! localIds.isEmpty())
            {
                const auto names = parseAccountNamesAnswer (
                    sendRequest (cancellable (endpoints::accountNames (baseUrl, localIds), cancel)).text());
                for (const auto& n : names.names)
                    poster.post ([p, n] { storeAccountNames (*p, n.accountId, n.alias, n.displayName); });
            }

            juce::StringArray sessionOnly;
            const auto contributors = parseSessionContributorsAnswer (
                sendRequest (cancellable (endpoints::sessionContributors (baseUrl, code), cancel)).text());
            if (contributors.usable())
            {
                for (const auto& c : contributors.accounts)
                {
                    poster.post (
                        [p, c]
                        {
                            if (c.role.contains ("owner"))
                                p->ownerAccounts.addIfNotAlreadyThere (c.accountId);
                            if (c.role.contains ("primary"))
                                p->primaryAccounts.addIfNotAlreadyThere (c.accountId);
                            storeAccountNames (*p, c.accountId, c.alias, c.displayName);
                        });

                    if (c.contributorRoles.has_value())
                        poster.post ([p, id = c.accountId, roles = *c.contributorRoles]
                                     { p->contributorRoles[id] = roles; });

                    if (c.accountId.isNotEmpty() && ! localIds.contains (c.accountId))
                        sessionOnly.add (c.accountId);
                }
            }

            poster.post (
                [flow, sessionOnly]
                {
                    flow->opening = false;
                    flow->showDialog (sessionOnly);
                });
        });

    if (! launched)
        opening = false;
}

void ContributorManagement::reopen()
{
    unifiedConnectDialog.reset();
    open();
}

void ContributorManagement::rebuildIfOpen()
{
    if (unifiedConnectDialog != nullptr)
        reopen();
}

void ContributorManagement::showDialog (const juce::StringArray& sessionOnlyAccountIds)
{
    auto& p = processor;
    unifiedConnectDialog = std::make_unique<UnifiedConnectDialogWindow> (
        p.corvaleSessionId, p.accountIds, sessionOnlyAccountIds, p.explicitlySavedAccounts, p.primaryAccounts,
        p.ownerAccounts, p.accountAliases, p.accountDisplayNames, p.contributorRoles, host.dialogParent(),
        [this]
        {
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
        [this] { host.poster().post ([this] { reopen(); }); },
        [this] (int row, UnifiedConnectDialogContent::TransferAction action) { transferRole (row, action); });
}

void ContributorManagement::removeContributor (int index)
{
    auto& p = processor;
    if (index < 0 || index >= p.accountIds.size())
        return;

    const auto id = p.accountIds[index];
    const auto code = p.corvaleSessionId;

    p.accountIds.remove (index);
    p.isAccountConnected = ! p.accountIds.isEmpty();
    p.primaryAccounts.removeString (id);
    p.ownerAccounts.removeString (id);
    p.explicitlySavedAccounts.removeString (id);
    p.accountAliases.erase (id);
    p.accountDisplayNames.erase (id);
    if (p.notarizationCount > 0)
        p.contributorsChanged = true;
    p.saveAccountsToGlobalPrefs();

    if (code.isNotEmpty() && id.isNotEmpty())
        launchFlowWorker (
            [id, code, cancel = cancel]
            { sendRequest (cancellable (endpoints::removeContributor (serviceBaseUrl(), id, code), cancel)); });

    host.poster().post ([this] { reopen(); });
}

void ContributorManagement::toggleDefaultAccount (int index)
{
    auto& p = processor;
    if (index < 0 || index >= p.accountIds.size())
        return;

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
        content->resized();
        content->repaint();
    }
}

void ContributorManagement::editorGoing()
{
    cancel->store (true);
    opening = false;
}

void ContributorManagement::deleteDialog()
{
    unifiedConnectDialog.reset();
}

} // namespace vantorel
