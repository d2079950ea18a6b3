#include "core/AccountStore.h"
#include "core/VantorelProcessor.h"
#include "service/ServiceSettings.h"

// Account store: loading, saving and connecting accounts.

juce::File VantorelProcessor::getGlobalPrefsFile() const
{
    return vantorel::vantorelDataFolder().getChildFile ("accounts.json");
}

void VantorelProcessor::loadAccountStore()
{
    const auto loaded = accountStore.load();
    if (! loaded.store.has_value())
        return;
    const auto& store = *loaded.store;

    if (store.accounts.has_value())
    {
        accountIds = *store.accounts;
        isAccountConnected = ! accountIds.isEmpty();
    }
    if (store.primaryAccounts.has_value())
        primaryAccounts = *store.primaryAccounts;
    if (store.ownerAccounts.has_value())
        ownerAccounts = *store.ownerAccounts;
    if (store.accountAliases.has_value())
        accountAliases = *store.accountAliases;
    if (store.accountDisplayNames.has_value())
        accountDisplayNames = *store.accountDisplayNames;
    if (store.explicitlySavedAccounts.has_value())
        explicitlySavedAccounts = *store.explicitlySavedAccounts;

    // From now on the data lives under the current name; the older file is left alone.
    if (loaded.fromOlderFile)
        saveAccountsToGlobalPrefs();
}

void VantorelProcessor::saveAccountsToGlobalPrefs()
{
    vantorel::AccountCollections collections;
    collections.accountIds = accountIds;
    collections.explicitlySavedAccounts = explicitlySavedAccounts;
    collections.primaryAccounts = primaryAccounts;
    collections.ownerAccounts = ownerAccounts;
    collections.accountAliases = accountAliases;
    collections.accountDisplayNames = accountDisplayNames;

    // Other instances may have written the store since this one read it: their work stays (see
    // AccountStoreFile). A failure is logged and keeps the old file.
    accountStore.save (collections);
}

void VantorelProcessor::addAccountId (const juce::String& accountId)
{
    if (accountIds.contains (accountId))
        return;

    const bool firstAccount = accountIds.isEmpty();
    accountIds.add (accountId);
    isAccountConnected = true;

    if (firstAccount)
    {
        primaryAccounts.addIfNotAlreadyThere (accountId);
        ownerAccounts.addIfNotAlreadyThere (accountId);
        explicitlySavedAccounts.addIfNotAlreadyThere (accountId);
    }

    // The session's earlier Zints do not name this contributor yet.
    if (notarizationCount > 0)
        contributorsChanged = true;

    saveAccountsToGlobalPrefs();
}
