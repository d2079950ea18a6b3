#include "dialogs/CustomDialogWindow.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "editor/VantorelEditor.h"
#include "flows/AccountJoin.h"
#include "flows/FlowSupport.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

// The SETTINGS dialog from the editor's side: refreshing names and contributors before it opens, and
// carrying out what the user asks for in it.

namespace
{
void toggleMembership (juce::StringArray& list, const juce::String& id)
{
    if (list.contains (id))
        list.removeString (id);
    else
        list.add (id);
}
} // namespace

void VantorelEditor::showUnifiedConnectDialog()
{
    unifiedConnectDialog.reset();
    pairingDialog.reset();
    qrPairingDialog.reset();

    auto& p = processorRef;
    if (p.corvaleSessionId.isEmpty())
        p.corvaleSessionId = p.generateSessionCode();
    publishSessionCode();

    vantorel::launchFlowWorker (
        [editor = this, alive = aliveFlag, code = p.corvaleSessionId, localIds = p.accountIds]
        {
            const auto baseUrl = vantorel::serviceBaseUrl();

            if (! localIds.isEmpty())
            {
                const auto names = vantorel::parseAccountNamesAnswer (
                    vantorel::sendRequest (vantorel::endpoints::accountNames (baseUrl, localIds)).text());
                for (const auto& n : names.names)
                    vantorel::postToEditor (
                        editor, alive,
                        [n] (VantorelEditor& e)
                        { vantorel::storeAccountNames (e.processorRef, n.accountId, n.alias, n.displayName); });
            }

            juce::StringArray sessionOnly;
            const auto contributors = vantorel::parseSessionContributorsAnswer (
                vantorel::sendRequest (vantorel::endpoints::sessionContributors (baseUrl, code)).text());
            if (contributors.usable())
            {
                for (const auto& c : contributors.accounts)
                {
                    vantorel::postToEditor (editor, alive,
                                            [c] (VantorelEditor& e)
                                            {
                                                auto& proc = e.processorRef;
                                                if (c.role.contains ("owner"))
                                                    proc.ownerAccounts.addIfNotAlreadyThere (c.accountId);
                                                if (c.role.contains ("primary"))
                                                    proc.primaryAccounts.addIfNotAlreadyThere (c.accountId);
                                                vantorel::storeAccountNames (proc, c.accountId, c.alias, c.displayName);
                                            });

                    if (c.contributorRoles.has_value())
                        vantorel::postToEditor (editor, alive,
                                                [id = c.accountId, roles = *c.contributorRoles] (VantorelEditor& e)
                                                { e.processorRef.contributorRoles[id] = roles; });

                    if (c.accountId.isNotEmpty() && ! localIds.contains (c.accountId))
                        sessionOnly.add (c.accountId);
                }
            }

            vantorel::postToEditor (editor, alive,
                                    [sessionOnly] (VantorelEditor& e) { e.openUnifiedConnectDialog (sessionOnly); });
        });
}

void VantorelEditor::openUnifiedConnectDialog (const juce::StringArray& sessionOnlyAccountIds)
{
    auto& p = processorRef;
    unifiedConnectDialog = std::make_unique<UnifiedConnectDialogWindow> (
        p.corvaleSessionId, p.accountIds, sessionOnlyAccountIds, p.explicitlySavedAccounts, p.primaryAccounts,
        p.ownerAccounts, p.accountAliases, p.accountDisplayNames, p.contributorRoles, this,
        [this] { addContributorFromDialog(); }, [this] (int index) { removeContributor (index); },
        [this] (int index) { toggleDefaultAccount (index); }, [this] { changeCodeFromDialog(); },
        [this]
        { vantorel::postToEditor (this, aliveFlag, [] (VantorelEditor& e) { e.unifiedConnectDialog.reset(); }); },
        [this]
        {
            vantorel::postToEditor (this, aliveFlag,
                                    [] (VantorelEditor& e)
                                    {
                                        e.unifiedConnectDialog.reset();
                                        e.showUnifiedConnectDialog();
                                    });
        },
        [this] (int row, UnifiedConnectDialogContent::TransferAction action) { transferRole (row, action); });
}

void VantorelEditor::addContributorFromDialog()
{
    vantorel::releaseLater (unifiedConnectDialog);
    initiatePairing();
}

void VantorelEditor::changeCodeFromDialog()
{
    vantorel::releaseLater (unifiedConnectDialog);
    sessionCodeDialog.reset();
    showSessionCodeDialog();
}

void VantorelEditor::removeContributor (int index)
{
    auto& p = processorRef;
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
        vantorel::launchFlowWorker (
            [id, code]
            { vantorel::sendRequest (vantorel::endpoints::removeContributor (vantorel::serviceBaseUrl(), id, code)); });

    vantorel::postToEditor (this, aliveFlag,
                            [] (VantorelEditor& e)
                            {
                                e.unifiedConnectDialog.reset();
                                e.showUnifiedConnectDialog();
                            });
}

void VantorelEditor::toggleDefaultAccount (int index)
{
    auto& p = processorRef;
    if (index < 0 || index >= p.accountIds.size())
        return;

    toggleMembership (p.explicitlySavedAccounts, p.accountIds[index]);
    p.saveAccountsToGlobalPrefs();
    pushRolesToOpenDialog();
}

void VantorelEditor::transferRole (int row, int action)
{
    if (unifiedConnectDialog == nullptr)
        return;
    auto* content = unifiedConnectDialog->content.get();
    if (content == nullptr || row < 0 || row >= content->displayedAccountIds.size())
        return;

    const auto id = content->displayedAccountIds[row];
    auto& p = processorRef;
    toggleMembership (action == UnifiedConnectDialogContent::transferOwner ? p.ownerAccounts : p.primaryAccounts, id);
    pushRolesToOpenDialog();
}

void VantorelEditor::pushRolesToOpenDialog()
{
    if (unifiedConnectDialog == nullptr)
        return;
    if (auto* content = unifiedConnectDialog->content.get())
    {
        content->primaryAccounts = processorRef.primaryAccounts;
        content->ownerAccounts = processorRef.ownerAccounts;
        content->explicitlySavedAccounts = processorRef.explicitlySavedAccounts;
        content->resized();
        content->repaint();
    }
}
