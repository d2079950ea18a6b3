/*
 * Refreshes the session's contributors while the window is open. tick counts the window's timer
 * ticks while a session code and a connected account exist, and every 120th qualifying tick calls
 * refresh. refresh launches a worker that sends one contributor request carrying the refresher's
 * single cancel flag. The worker gathers the answer into a plain ContributorRefreshResult and
 * posts a merge into the processor.
 */
#include "flows/ContributorRefresh.h"

#include "flows/FlowSupport.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceSettings.h"

namespace vantorel
{

// An account whose role reads "owner primary" lands in both id lists. An empty role array is still
// recorded, so the merge replaces that account's roles with nothing.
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

// Lists only grow: owners [a] merged with [b] give [a, b], and an id already present is not added
// twice.
void mergeContributorRefresh (VantorelProcessor& p, const ContributorRefreshResult& r)
{
    for (const auto& id : r.ownerIds)
        p.ownerAccounts.addIfNotAlreadyThere (id);
    for (const auto& id : r.primaryIds)
        p.primaryAccounts.addIfNotAlreadyThere (id);

    // A save locks, reads and merges the shared store: one for the whole answer.
    bool named = false;
    for (const auto& [id, alias] : r.aliases)
        if (id.isNotEmpty() && alias.isNotEmpty())
        {
            p.accountAliases[id] = alias;
            named = true;
        }

    for (const auto& [id, name] : r.displayNames)
        if (id.isNotEmpty() && name.isNotEmpty())
        {
            p.accountDisplayNames[id] = name;
            named = true;
        }

    if (named)
        p.saveAccountsToGlobalPrefs();

    // Role lists are replaced per id; ids absent from the answer keep theirs.
    for (const auto& [id, roles] : r.roles)
        p.contributorRoles[id] = roles;
}

ContributorRefresher::ContributorRefresher (VantorelProcessor& p, FlowHost& h)
    : processor (p)
    , host (h)
{
}

ContributorRefresher::~ContributorRefresher()
{
    editorGoing();
}

void ContributorRefresher::tick()
{
    // Without a code or a connected account, counting pauses and later resumes from where it
    // stopped.
    if (processor.corvaleSessionId.isEmpty() || ! processor.isAccountConnected)
        return;

    // Calls one to 119 see 0 to 118 and only count; the 120th sees 119, resets and refreshes. At
    // the editor's 250 ms timer, that is about every 30 s.
    const auto before = contributorRefreshTicks++;
    if (before >= 119)
    {
        contributorRefreshTicks = 0;
        refresh();
    }
}

void ContributorRefresher::refresh()
{
    launchFlowWorker (
        [p = &processor, poster = host.poster(), cancel = cancel, code = processor.corvaleSessionId]
        {
            auto request = endpoints::sessionContributors (serviceBaseUrl(), code);
            request.cancel = cancel;
            const auto answer = parseSessionContributorsAnswer (sendRequest (std::move (request)).text());
            // An answer is dropped when it is unusable or the flag was set while it was on its
            // way.
            if (! answer.usable() || cancel->load())
                return;

            // Only plain values cross to the message thread; the processor outlives the window's poster.
            poster.post ([p, result = collectContributorRefresh (answer)] { mergeContributorRefresh (*p, result); });
        });
}

void ContributorRefresher::editorGoing()
{
    // The flag is never set back, so any refresh after this has its answer dropped.
    cancel->store (true);
}

} // namespace vantorel
