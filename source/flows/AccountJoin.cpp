#include "flows/AccountJoin.h"

// What every flow does when an account is described by the service.

namespace vantorel
{

void storeAccountNames (VantorelProcessor& p, const juce::String& id, const juce::String& alias,
                        const juce::String& displayName)
{
    if (id.isEmpty() || (alias.isEmpty() && displayName.isEmpty()))
        return;
    if (alias.isNotEmpty())
        p.accountAliases[id] = alias;
    if (displayName.isNotEmpty())
        p.accountDisplayNames[id] = displayName;
    p.saveAccountsToGlobalPrefs();
}

} // namespace vantorel
