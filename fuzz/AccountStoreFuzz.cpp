// accounts.json and wallets.json as the processor reads them, and the merge of a save. The input is up to
// three store texts separated by a 0x01 byte: the disk's, this instance's base and its own content now.
#include "FuzzSupport.h"

#include "core/AccountStore.h"
#include "core/JsonText.h"
#include "core/Utf8.h"

#include <string_view>

namespace
{
// Turns a loaded store into a complete set of collections: each of the six optional fields that
// was absent becomes an empty list or map, so an absent key and an empty one are treated alike
// from here on.
vantorel::AccountCollections collectionsOf (const vantorel::LoadedAccountStore& store)
{
    vantorel::AccountCollections c;
    c.accountIds = store.accounts.value_or (juce::StringArray());
    c.explicitlySavedAccounts = store.explicitlySavedAccounts.value_or (juce::StringArray());
    c.primaryAccounts = store.primaryAccounts.value_or (juce::StringArray());
    c.ownerAccounts = store.ownerAccounts.value_or (juce::StringArray());
    c.accountAliases = store.accountAliases.value_or (std::map<juce::String, juce::String>());
    c.accountDisplayNames = store.accountDisplayNames.value_or (std::map<juce::String, juce::String>());
    return c;
}

/** What is read, written as the store would be, reads back to the same collections. */
void checkRoundTrip (const vantorel::LoadedAccountStore& store)
{
    const auto c = collectionsOf (store);
    const auto text = vantorel::buildAccountStoreText (c);
    // The writer's text is strict JSON: the strict reader of service answers takes it too.
    FUZZ_CHECK (vantorel::readJson (text, vantorel::maxAccountStoreBytes * 8).isObject());
    // The writer's own text must parse back as a store; the checks below then compare it field by
    // field with what was written.
    const auto again = vantorel::parseAccountStore (text);
    FUZZ_CHECK (again.has_value());
    FUZZ_CHECK (again->explicitlySavedAccounts.value_or (juce::StringArray()) == c.explicitlySavedAccounts);
    FUZZ_CHECK (again->primaryAccounts.value_or (juce::StringArray()) == c.primaryAccounts);
    FUZZ_CHECK (again->ownerAccounts.value_or (juce::StringArray()) == c.ownerAccounts);
    FUZZ_CHECK (again->accountAliases.value_or (std::map<juce::String, juce::String>()) == c.accountAliases);
    FUZZ_CHECK (again->accountDisplayNames.value_or (std::map<juce::String, juce::String>()) == c.accountDisplayNames);
}

// The three-way list rules for one collection. With base {a,b}, mine {a,c} and disk {a,b,d},
// merged must hold c (added here) and d (added elsewhere), must not hold b (removed here), and may
// hold nothing outside mine and disk.
void checkList (const juce::StringArray& base, const juce::StringArray& mine, const juce::StringArray& disk,
                const juce::StringArray& merged)
{
    for (const auto& id : mine)
        if (! base.contains (id))
            FUZZ_CHECK (merged.contains (id)); // added here
    for (const auto& id : disk)
        if (! base.contains (id))
            FUZZ_CHECK (merged.contains (id)); // added elsewhere
    for (const auto& id : base)
        if (! mine.contains (id))
            FUZZ_CHECK (! merged.contains (id)); // removed here
    // Nothing may appear from nowhere: each merged id comes from this instance's list or the
    // disk's.
    for (const auto& id : merged)
        FUZZ_CHECK (mine.contains (id) || disk.contains (id));
}

// The three-way map rules, with a missing key treated as a value of its own. With base alias "A"
// and disk "B", mine "A" expects "B", mine "C" expects "C", and a key mine dropped expects absence
// even though the disk still holds it.
void checkMap (const std::map<juce::String, juce::String>& base, const std::map<juce::String, juce::String>& mine,
               const std::map<juce::String, juce::String>& disk, const std::map<juce::String, juce::String>& merged)
{
    // Returns an empty optional for a missing key, so absence compares like any other value.
    auto at = [] (const std::map<juce::String, juce::String>& m, const juce::String& id)
    {
        const auto found = m.find (id);
        return found == m.end() ? std::optional<juce::String>() : std::optional<juce::String> (found->second);
    };
    // Walking the keys of all four maps also reaches keys found only in merged: there mine and
    // base both lack them, so the expected value is the disk's, which is also absent, and any
    // invented key fails.
    for (const auto* source : { &base, &mine, &disk, &merged })
        for (const auto& [id, value] : *source)
        {
            // Changed here: mine; otherwise what the disk holds.
            const auto expected = at (mine, id) != at (base, id) ? at (mine, id) : at (disk, id);
            FUZZ_CHECK (at (merged, id) == expected);
        }
}

void checkMerge (const vantorel::AccountStoreContent& base, const vantorel::AccountStoreContent& mine,
                 const vantorel::AccountStoreContent& disk)
{
    // When the disk still holds exactly the base, nobody else changed anything, and the merge must
    // give back this instance's content unchanged.
    FUZZ_CHECK (vantorel::mergeAccountStore (base, mine, base) == mine);

    const auto merged = vantorel::mergeAccountStore (base, mine, disk);
    checkList (base.accounts, mine.accounts, disk.accounts, merged.accounts);
    checkList (base.explicitlySavedAccounts, mine.explicitlySavedAccounts, disk.explicitlySavedAccounts,
               merged.explicitlySavedAccounts);
    checkList (base.primaryAccounts, mine.primaryAccounts, disk.primaryAccounts, merged.primaryAccounts);
    checkList (base.ownerAccounts, mine.ownerAccounts, disk.ownerAccounts, merged.ownerAccounts);
    checkMap (base.accountAliases, mine.accountAliases, disk.accountAliases, merged.accountAliases);
    checkMap (base.accountDisplayNames, mine.accountDisplayNames, disk.accountDisplayNames, merged.accountDisplayNames);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view input (reinterpret_cast<const char*> (data), size);

    // The decoded text is always what JUCE's string code may be handed.
    const auto decoded = vantorel::decodeLocalText (input.data(), input.size());
    FUZZ_CHECK (vantorel::isStrictUtf8 (decoded.data(), decoded.size()));

    // Cuts at the first two 0x01 bytes; the third part keeps any later ones. For "A\x01B" the
    // parts are "A", "B" and "", since a missing separator leaves every following part empty.
    std::string_view parts[3];
    auto rest = input;
    for (int i = 0; i < 3; ++i)
    {
        const auto cut = i < 2 ? rest.find ('\x01') : std::string_view::npos;
        parts[i] = rest.substr (0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr (cut + 1);
    }

    std::optional<vantorel::LoadedAccountStore> stores[3];
    for (int i = 0; i < 3; ++i)
    {
        const auto reading = vantorel::readAccountStoreBytes (parts[i].data(), parts[i].size());
        // Every reading gives either a store or a problem text, never both and never neither.
        FUZZ_CHECK (reading.store.has_value() != reading.problem.isNotEmpty());
        stores[i] = reading.store;
        if (stores[i].has_value())
            checkRoundTrip (*stores[i]);
    }

    // Without a readable disk store there is nothing to merge into.
    if (! stores[0].has_value())
        return 0;
    const auto disk = vantorel::storedContent (*stores[0]);
    // An unreadable base falls back to the disk's content, and an unreadable own store falls back
    // to the disk's collections.
    const auto base = stores[1].has_value() ? vantorel::storedContent (*stores[1]) : disk;
    const auto mineCollections = collectionsOf (stores[2].has_value() ? *stores[2] : *stores[0]);
    // This instance's content is built from its collections together with base, and then merged
    // against the disk.
    checkMerge (base, vantorel::storedContent (mineCollections, base), disk);
    return 0;
}
