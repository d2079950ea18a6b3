// accounts.json and wallets.json as the processor reads them.
#include "FuzzSupport.h"

#include "core/AccountStore.h"
#include "core/JsonText.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto store = vantorel::parseAccountStore (reinterpret_cast<const char*> (data), size);
    if (! store.has_value())
        return 0;

    // What was read is written as the store would be, and that text reads back to the same collections.
    vantorel::AccountCollections c;
    c.accountIds = store->accounts.value_or (juce::StringArray());
    c.explicitlySavedAccounts = store->explicitlySavedAccounts.value_or (juce::StringArray());
    c.primaryAccounts = store->primaryAccounts.value_or (juce::StringArray());
    c.ownerAccounts = store->ownerAccounts.value_or (juce::StringArray());
    c.accountAliases = store->accountAliases.value_or (std::map<juce::String, juce::String>());
    c.accountDisplayNames = store->accountDisplayNames.value_or (std::map<juce::String, juce::String>());

    const auto text = vantorel::buildAccountStoreText (c);
    const auto again = vantorel::parseAccountStore (text);
    FUZZ_CHECK (again.has_value());
    FUZZ_CHECK (again->explicitlySavedAccounts.value_or (juce::StringArray()) == c.explicitlySavedAccounts);
    FUZZ_CHECK (again->primaryAccounts.value_or (juce::StringArray()) == c.primaryAccounts);
    FUZZ_CHECK (again->ownerAccounts.value_or (juce::StringArray()) == c.ownerAccounts);
    FUZZ_CHECK (again->accountAliases.value_or (std::map<juce::String, juce::String>()) == c.accountAliases);
    FUZZ_CHECK (again->accountDisplayNames.value_or (std::map<juce::String, juce::String>()) == c.accountDisplayNames);
    return 0;
}
