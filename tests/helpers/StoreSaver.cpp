// An instance of its own process that keeps adding accounts to the shared store, for the tests of saves
// from several processes at once: vantorel_store_saver <accounts.json> <id prefix> <count>. Each save adds
// one account (saved, with an alias); the exit code is 0 when every save was written.
#include "core/AccountStoreFile.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    vantorel::AccountStoreFile store (juce::File (juce::String::fromUTF8 (argv[1])));
    const auto prefix = juce::String::fromUTF8 (argv[2]);
    const auto count = std::atoi (argv[3]);

    // Like a processor: starts with what the store holds, then changes its own collections and saves.
    vantorel::AccountCollections mine;
    if (const auto loaded = store.load(); loaded.store.has_value())
    {
        mine.accountIds = loaded.store->accounts.value_or (juce::StringArray());
        mine.explicitlySavedAccounts = loaded.store->explicitlySavedAccounts.value_or (juce::StringArray());
        mine.accountAliases = loaded.store->accountAliases.value_or (std::map<juce::String, juce::String>());
    }

    for (int i = 0; i < count; ++i)
    {
        const auto id = prefix + "-" + juce::String (i);
        mine.explicitlySavedAccounts.add (id);
        mine.accountAliases[id] = "Alias of " + id;
        if (! store.save (mine))
            return 1;
    }
    return 0;
}
