#include "core/VantorelProcessor.h"

#include "service/ServiceSettings.h"

// Account store: loading, saving and connecting accounts.

juce::File VantorelProcessor::getGlobalPrefsFile() const
{
    return vantorel::vantorelDataFolder().getChildFile ("accounts.json");
}

void VantorelProcessor::loadAccountStore() {}

void VantorelProcessor::saveAccountsToGlobalPrefs() {}

void VantorelProcessor::addAccountId (const juce::String& accountId)
{
    if (accountIds.contains (accountId))
        return;
    accountIds.add (accountId);
    isAccountConnected = true;
}
