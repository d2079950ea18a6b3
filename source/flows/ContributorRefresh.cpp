#include "flows/ContributorRefresh.h"
#include "editor/VantorelEditor.h"
#include "flows/FlowSupport.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

// The periodic refresh of the session's contributors while the window is open.

namespace vantorel
{

ContributorRefreshResult collectContributorRefresh (const SessionContributorsAnswer& answer)
{
    ContributorRefreshResult result;
    for (const auto& account : answer.accounts)
    {
        if (account.role.contains ("owner"))
            result.ownerIds.add (account.accountId);
        if (account.role.contains ("primary"))
            result.primaryIds.add (account.accountId);
        if (account.alias.isNotEmpty())
            result.aliases[account.accountId] = account.alias;
        if (account.displayName.isNotEmpty())
            result.displayNames[account.accountId] = account.displayName;
        if (account.contributorRoles.has_value())
            result.roles[account.accountId] = *account.contributorRoles;
    }
    return result;
}

void mergeContributorRefresh (VantorelProcessor& p, const ContributorRefreshResult& r)
{
    for (const auto& id : r.ownerIds)
        p.ownerAccounts.addIfNotAlreadyThere (id);
    for (const auto& id : r.primaryIds)
        p.primaryAccounts.addIfNotAlreadyThere (id);

    for (const auto& [id, alias] : r.aliases)
        if (id.isNotEmpty() && alias.isNotEmpty())
        {
            p.accountAliases[id] = alias;
            p.saveAccountsToGlobalPrefs();
        }

    for (const auto& [id, name] : r.displayNames)
        if (id.isNotEmpty() && name.isNotEmpty())
        {
            p.accountDisplayNames[id] = name;
            p.saveAccountsToGlobalPrefs();
        }

    for (const auto& [id, roles] : r.roles)
        p.contributorRoles[id] = roles;
}

} // namespace vantorel

void VantorelEditor::refreshContributorData()
{
    vantorel::launchFlowWorker (
        [editor = this, alive = aliveFlag, code = processorRef.corvaleSessionId]
        {
            const auto answer = vantorel::parseSessionContributorsAnswer (
                vantorel::sendRequest (vantorel::endpoints::sessionContributors (vantorel::serviceBaseUrl(), code))
                    .text());
            if (! answer.usable())
                return;

            vantorel::postToEditor (editor, alive,
                                    [result = vantorel::collectContributorRefresh (answer)] (VantorelEditor& e)
                                    { vantorel::mergeContributorRefresh (e.processorRef, result); });
        });
}
