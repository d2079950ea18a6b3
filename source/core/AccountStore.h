#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace vantorel
{

/** The account collections of a processor that the account store reads and writes. */
struct AccountCollections
{
    juce::StringArray accountIds;
    juce::StringArray explicitlySavedAccounts;
    juce::StringArray primaryAccounts;
    juce::StringArray ownerAccounts;
    std::map<juce::String, juce::String> accountAliases;
    std::map<juce::String, juce::String> accountDisplayNames;
};

/** What a store file holds. A member is empty when the file had no usable value for it, in which case
    the processor keeps what it has. */
struct LoadedAccountStore
{
    std::optional<juce::StringArray> accounts;
    std::optional<juce::StringArray> primaryAccounts;
    std::optional<juce::StringArray> ownerAccounts;
    std::optional<juce::StringArray> explicitlySavedAccounts;
    std::optional<std::map<juce::String, juce::String>> accountAliases;
    std::optional<std::map<juce::String, juce::String>> accountDisplayNames;
};

/** Reads a store text, accepting the older "wallets" key names too, as leniently as JUCE's reader did (see
    readLocalJson). Nothing when the text is not a JSON object. */
std::optional<LoadedAccountStore> parseAccountStore (const juce::String& text);
/** The same from the file's bytes, in any encoding readLocalJson takes. */
std::optional<LoadedAccountStore> parseAccountStore (const char* bytes, size_t size);
/** The same from a value already read. */
std::optional<LoadedAccountStore> readAccountStore (const juce::var& parsed);

/** A store file's reading, with the words for a log line when it cannot be read. */
struct AccountStoreReading
{
    std::optional<LoadedAccountStore> store;
    juce::String problem;
};
AccountStoreReading readAccountStoreBytes (const char* bytes, size_t size);

/** Larger store files are not read. */
constexpr size_t maxAccountStoreBytes = 4 * 1024 * 1024;

/** What the store file holds, every list as written: `accounts` is the stored list, not the connected one. */
struct AccountStoreContent
{
    juce::StringArray accounts;
    juce::StringArray explicitlySavedAccounts;
    juce::StringArray primaryAccounts;
    juce::StringArray ownerAccounts;
    std::map<juce::String, juce::String> accountAliases;
    std::map<juce::String, juce::String> accountDisplayNames;

    bool operator== (const AccountStoreContent& other) const;
    bool operator!= (const AccountStoreContent& other) const { return ! operator== (other); }
};

/** What a save writes for an instance's collections. */
AccountStoreContent storedContent (const AccountCollections& collections);
/** The same, keeping in "accounts" every id that `base` (what this instance last read or wrote) listed there
    while the instance keeps it connected and has not taken its saved flag away: a list edited by hand, or
    written before the saved flags existed, is not cut down to the first account by a save. */
AccountStoreContent storedContent (const AccountCollections& collections, const AccountStoreContent& base);
/** A file's content; members it did not hold are empty. */
AccountStoreContent storedContent (const LoadedAccountStore& loaded);

/** The store after one instance's changes: `mine` is the instance's content now, `base` its content when it
    last read or wrote the store, `disk` what the file holds now. What the instance added, changed or
    removed since `base` is applied to `disk`; everything else on disk (other instances' work) stays.
    Lists keep the instance's order, followed by what others added. With `disk == base` the result is
    `mine`. */
AccountStoreContent mergeAccountStore (const AccountStoreContent& base, const AccountStoreContent& mine,
                                       const AccountStoreContent& disk);

juce::var accountStoreObject (const AccountStoreContent& content);
juce::String accountStoreText (const AccountStoreContent& content);

/** The store object with its keys in file order. "accounts" holds the first connected account followed by
    the other explicitly saved ones. */
juce::var buildAccountStoreObject (const AccountCollections& collections);

/** The store file's text: JSON::toString's multi-line layout with CR LF line breaks, characters outside the
    Basic Multilingual Plane as UTF-8. */
juce::String buildAccountStoreText (const AccountCollections& collections);

/** Turns any mix of LF and CR LF line breaks into CR LF. */
juce::String withCrLfLineBreaks (const juce::String& text);

} // namespace vantorel
