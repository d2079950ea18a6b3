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

/** Reads a store text, accepting the older "wallets" key names too. Nothing when the text is not a JSON
    object. */
std::optional<LoadedAccountStore> parseAccountStore (const juce::String& text);
/** The same from the file's bytes, which must be strict UTF-8 (see readJson). */
std::optional<LoadedAccountStore> parseAccountStore (const char* bytes, size_t size);
/** The same from a value already read. */
std::optional<LoadedAccountStore> readAccountStore (const juce::var& parsed);

/** Larger store files are not read. */
constexpr size_t maxAccountStoreBytes = 4 * 1024 * 1024;

/** The store object with its keys in file order. "accounts" holds the first connected account followed by
    the other explicitly saved ones. */
juce::var buildAccountStoreObject (const AccountCollections& collections);

/** The store file's text: JSON::toString's multi-line layout with CR LF line breaks, characters outside the
    Basic Multilingual Plane as UTF-8. */
juce::String buildAccountStoreText (const AccountCollections& collections);

/** Turns any mix of LF and CR LF line breaks into CR LF. */
juce::String withCrLfLineBreaks (const juce::String& text);

} // namespace vantorel
