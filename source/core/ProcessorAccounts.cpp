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
    auto file = getGlobalPrefsFile();
    bool fromOlderFile = false;
    if (! file.existsAsFile())
    {
        file = file.getSiblingFile ("wallets.json");
        fromOlderFile = true;
        if (! file.existsAsFile())
            return;
    }

    juce::MemoryBlock bytes;
    if (file.getSize() > (juce::int64) vantorel::maxAccountStoreBytes || ! file.loadFileAsData (bytes))
        return;
    const auto store = vantorel::parseAccountStore (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (! store.has_value())
        return;

    if (store->accounts.has_value())
    {
        accountIds = *store->accounts;
        isAccountConnected = ! accountIds.isEmpty();
    }
    if (store->primaryAccounts.has_value())
        primaryAccounts = *store->primaryAccounts;
    if (store->ownerAccounts.has_value())
        ownerAccounts = *store->ownerAccounts;
    if (store->accountAliases.has_value())
        accountAliases = *store->accountAliases;
    if (store->accountDisplayNames.has_value())
        accountDisplayNames = *store->accountDisplayNames;
    if (store->explicitlySavedAccounts.has_value())
        explicitlySavedAccounts = *store->explicitlySavedAccounts;

    // From now on the data lives under the current name; the older file is left alone.
    if (fromOlderFile)
        saveAccountsToGlobalPrefs();
}

void VantorelProcessor::saveAccountsToGlobalPrefs()
{
    const auto file = getGlobalPrefsFile();
    file.getParentDirectory().createDirectory();

    vantorel::AccountCollections collections;
    collections.accountIds = accountIds;
    collections.explicitlySavedAccounts = explicitlySavedAccounts;
    collections.primaryAccounts = primaryAccounts;
    collections.ownerAccounts = ownerAccounts;
    collections.accountAliases = accountAliases;
    collections.accountDisplayNames = accountDisplayNames;

    // Written to a temporary file first and then moved over the old one; a failure keeps the old file.
    file.replaceWithText (vantorel::buildAccountStoreText (collections));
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
