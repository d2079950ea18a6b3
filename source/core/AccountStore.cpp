/*
 * Converts the account store between JSON text and three shapes: what a file held, with each
 * member optional; what a file holds, as plain lists and maps; and a processor's live collections.
 * Reading goes through readLocalJson and then readAccountStore, which falls back to older key
 * names. storedContent turns either a reading or live collections into AccountStoreContent.
 * mergeAccountStore merges an instance's content three ways against its last base and the disk,
 * list by list and map by map. Writing builds an object with keys in a fixed order and passes it
 * through writeJson, then switches to CR LF line breaks.
 */
#include "core/AccountStore.h"

#include "core/JsonText.h"

#include <set>

namespace vantorel
{
namespace
{
// Each element is kept as its string form, so numbers or booleans in the array become text. A
// value that is not an array gives nothing rather than an empty list, so the caller can tell a
// missing key from an empty one.
std::optional<juce::StringArray> stringArray (const juce::var& value)
{
    const auto* array = value.getArray();
    if (array == nullptr)
        return std::nullopt;

    juce::StringArray result;
    for (const auto& element : *array)
        result.add (element.toString());
    return result;
}

/** The current key when it holds an array, else the older one. */
std::optional<juce::StringArray> stringArray (const juce::DynamicObject& object, const char* key, const char* olderKey)
{
    // An empty array under the current key still wins, since only a non-array falls through to the
    // older key.
    if (auto current = stringArray (object.getProperty (key)))
        return current;
    if (olderKey != nullptr)
        return stringArray (object.getProperty (olderKey));
    return std::nullopt;
}

// Every property becomes an entry with its value as text. A value that is not an object gives
// nothing.
std::optional<std::map<juce::String, juce::String>> stringMap (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    std::map<juce::String, juce::String> result;
    for (const auto& property : object->getProperties())
        result[property.name.toString()] = property.value.toString();
    return result;
}

juce::var toVar (const juce::StringArray& strings)
{
    juce::Array<juce::var> array;
    for (const auto& s : strings)
        array.add (s);
    return array;
}

juce::var toVar (const std::map<juce::String, juce::String>& entries)
{
    // std::map iterates in ascending key order, which is the order the file lists them in.
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& [id, value] : entries)
        if (id.isNotEmpty()) // a property needs a name
            object->setProperty (id, value);
    return object.get();
}
} // namespace

std::optional<LoadedAccountStore> parseAccountStore (const juce::String& text)
{
    return parseAccountStore (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::optional<LoadedAccountStore> parseAccountStore (const char* bytes, size_t size)
{
    return readAccountStoreBytes (bytes, size).store;
}

AccountStoreReading readAccountStoreBytes (const char* bytes, size_t size)
{
    AccountStoreReading reading;
    // A problem from readLocalJson (too large, empty, not readable, too deep) is passed on as it
    // is. A document that parses but whose top level is an array gets the second message.
    auto json = readLocalJson (bytes, size, maxAccountStoreBytes);
    if (json.problem.isNotEmpty())
        reading.problem = json.problem;
    else if (reading.store = readAccountStore (json.value); ! reading.store.has_value())
        reading.problem = "it holds no JSON object";
    return reading;
}

std::optional<LoadedAccountStore> readAccountStore (const juce::var& parsed)
{
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    LoadedAccountStore store;
    // accounts, primaryAccounts and ownerAccounts fall back to their wallets-era names.
    // explicitlySavedAccounts and the two maps have no older name.
    store.accounts = stringArray (*object, "accounts", "wallets");
    store.primaryAccounts = stringArray (*object, "primaryAccounts", "primaryWallets");
    store.ownerAccounts = stringArray (*object, "ownerAccounts", "ownerWallets");
    store.explicitlySavedAccounts = stringArray (*object, "explicitlySavedAccounts", nullptr);
    store.accountAliases = stringMap (object->getProperty ("accountAliases"));
    store.accountDisplayNames = stringMap (object->getProperty ("accountDisplayNames"));
    return store;
}

bool AccountStoreContent::operator== (const AccountStoreContent& other) const
{
    return accounts == other.accounts && explicitlySavedAccounts == other.explicitlySavedAccounts &&
           primaryAccounts == other.primaryAccounts && ownerAccounts == other.ownerAccounts &&
           accountAliases == other.accountAliases && accountDisplayNames == other.accountDisplayNames;
}

AccountStoreContent storedContent (const AccountCollections& c)
{
    AccountStoreContent content;
    // The first connected account always leads the stored list, saved or not. The explicitly saved
    // ones follow in their order, with the first skipped so it appears once. Example: accountIds
    // [a, b, c] and saved [c, a] give accounts [a, c].
    const auto first = c.accountIds.isEmpty() ? juce::String() : c.accountIds[0];
    if (! c.accountIds.isEmpty())
        content.accounts.add (first);
    for (const auto& id : c.explicitlySavedAccounts)
        if (c.accountIds.isEmpty() || id != first)
            content.accounts.add (id);

    content.explicitlySavedAccounts = c.explicitlySavedAccounts;
    content.primaryAccounts = c.primaryAccounts;
    content.ownerAccounts = c.ownerAccounts;
    // A property needs a name, so an entry without an id is never written.
    for (const auto& [id, alias] : c.accountAliases)
        if (id.isNotEmpty())
            content.accountAliases[id] = alias;
    for (const auto& [id, name] : c.accountDisplayNames)
        if (id.isNotEmpty())
            content.accountDisplayNames[id] = name;
    return content;
}

AccountStoreContent storedContent (const AccountCollections& c, const AccountStoreContent& base)
{
    auto content = storedContent (c);
    // Ids that base listed are appended in base order when they are still connected and were not
    // unsaved here; addIfNotAlreadyThere keeps ids already placed from repeating. Example: base
    // accounts [a, x, y], base saved [y], connected [a, x, y] and saved [] give [a, x], because y
    // lost its saved flag here.
    for (const auto& id : base.accounts)
    {
        const bool unsavedHere =
            base.explicitlySavedAccounts.contains (id) && ! c.explicitlySavedAccounts.contains (id);
        if (c.accountIds.contains (id) && ! unsavedHere)
            content.accounts.addIfNotAlreadyThere (id);
    }
    return content;
}

AccountStoreContent storedContent (const LoadedAccountStore& loaded)
{
    AccountStoreContent content;
    content.accounts = loaded.accounts.value_or (juce::StringArray());
    content.explicitlySavedAccounts = loaded.explicitlySavedAccounts.value_or (juce::StringArray());
    content.primaryAccounts = loaded.primaryAccounts.value_or (juce::StringArray());
    content.ownerAccounts = loaded.ownerAccounts.value_or (juce::StringArray());
    content.accountAliases = loaded.accountAliases.value_or (std::map<juce::String, juce::String>());
    content.accountDisplayNames = loaded.accountDisplayNames.value_or (std::map<juce::String, juce::String>());
    // Entries with an empty id are dropped, as storedContent does for live collections, since a
    // property cannot carry an empty name.
    content.accountAliases.erase (juce::String());
    content.accountDisplayNames.erase (juce::String());
    return content;
}

namespace
{
// Example: base [a, b], mine [a, c] and disk [b, d] give [c, d]. a is dropped because it was kept
// here but removed on disk. c was added here. b was removed here. d was added elsewhere.
juce::StringArray mergeList (const juce::StringArray& base, const juce::StringArray& mine,
                             const juce::StringArray& disk)
{
    // Mine, less what another instance removed meanwhile (what I kept unchanged and disk no longer has)...
    juce::StringArray result;
    for (const auto& id : mine)
        if (! base.contains (id) || disk.contains (id))
            result.add (id);
    // ...then what others added, less what I removed.
    for (const auto& id : disk)
        if (! mine.contains (id) && ! base.contains (id))
            result.addIfNotAlreadyThere (id);
    return result;
}

std::map<juce::String, juce::String> mergeMap (const std::map<juce::String, juce::String>& base,
                                               const std::map<juce::String, juce::String>& mine,
                                               const std::map<juce::String, juce::String>& disk)
{
    // Starts from the disk and overlays only the ids whose value in mine differs from base,
    // presence included. A change made here wins over a concurrent one on disk, and an id removed
    // here is erased even if the disk changed it. Example: base {k: 1}, mine {k: 2} and disk {k:
    // 3} give {k: 2}.
    auto result = disk;
    auto valueIn = [] (const std::map<juce::String, juce::String>& m, const juce::String& id)
    {
        const auto found = m.find (id);
        return found == m.end() ? std::optional<juce::String>() : std::optional<juce::String> (found->second);
    };

    std::set<juce::String> ids;
    for (const auto& entry : base)
        ids.insert (entry.first);
    for (const auto& entry : mine)
        ids.insert (entry.first);

    for (const auto& id : ids)
    {
        const auto mineValue = valueIn (mine, id);
        // Comparing optionals makes presence part of the change: an id new in mine, or one dropped
        // from mine, counts as changed.
        if (mineValue == valueIn (base, id))
            continue; // not changed here: the disk's entry stands
        if (mineValue.has_value())
            result[id] = *mineValue;
        else
            result.erase (id);
    }
    return result;
}
} // namespace

AccountStoreContent mergeAccountStore (const AccountStoreContent& base, const AccountStoreContent& mine,
                                       const AccountStoreContent& disk)
{
    AccountStoreContent merged;
    // Each of the six members merges on its own, so the outcome for one never depends on another.
    merged.accounts = mergeList (base.accounts, mine.accounts, disk.accounts);
    merged.explicitlySavedAccounts =
        mergeList (base.explicitlySavedAccounts, mine.explicitlySavedAccounts, disk.explicitlySavedAccounts);
    merged.primaryAccounts = mergeList (base.primaryAccounts, mine.primaryAccounts, disk.primaryAccounts);
    merged.ownerAccounts = mergeList (base.ownerAccounts, mine.ownerAccounts, disk.ownerAccounts);
    merged.accountAliases = mergeMap (base.accountAliases, mine.accountAliases, disk.accountAliases);
    merged.accountDisplayNames =
        mergeMap (base.accountDisplayNames, mine.accountDisplayNames, disk.accountDisplayNames);
    return merged;
}

// Properties are set in the order the file lists them, and the written text follows that order.
juce::var accountStoreObject (const AccountStoreContent& c)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("accounts", toVar (c.accounts));
    object->setProperty ("explicitlySavedAccounts", toVar (c.explicitlySavedAccounts));
    object->setProperty ("primaryAccounts", toVar (c.primaryAccounts));
    object->setProperty ("ownerAccounts", toVar (c.ownerAccounts));
    object->setProperty ("accountAliases", toVar (c.accountAliases));
    object->setProperty ("accountDisplayNames", toVar (c.accountDisplayNames));
    return object.get();
}

juce::var buildAccountStoreObject (const AccountCollections& collections)
{
    return accountStoreObject (storedContent (collections));
}

juce::String accountStoreText (const AccountStoreContent& content)
{
    return withCrLfLineBreaks (writeJson (accountStoreObject (content)));
}

juce::String buildAccountStoreText (const AccountCollections& collections)
{
    return accountStoreText (storedContent (collections));
}

juce::String withCrLfLineBreaks (const juce::String& text)
{
    // The first replace collapses existing CR LF pairs so the second does not turn them into CR CR
    // LF. Example: "a CR LF b LF c" becomes "a CR LF b CR LF c".
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace vantorel
