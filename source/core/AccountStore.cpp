#include "core/AccountStore.h"

#include "core/JsonText.h"

namespace vantorel
{
namespace
{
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
    if (auto current = stringArray (object.getProperty (key)))
        return current;
    if (olderKey != nullptr)
        return stringArray (object.getProperty (olderKey));
    return std::nullopt;
}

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
    return readAccountStore (readJson (text, maxAccountStoreBytes));
}

std::optional<LoadedAccountStore> parseAccountStore (const char* bytes, size_t size)
{
    return readAccountStore (readJson (bytes, size, maxAccountStoreBytes));
}

std::optional<LoadedAccountStore> readAccountStore (const juce::var& parsed)
{
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    LoadedAccountStore store;
    store.accounts = stringArray (*object, "accounts", "wallets");
    store.primaryAccounts = stringArray (*object, "primaryAccounts", "primaryWallets");
    store.ownerAccounts = stringArray (*object, "ownerAccounts", "ownerWallets");
    store.explicitlySavedAccounts = stringArray (*object, "explicitlySavedAccounts", nullptr);
    store.accountAliases = stringMap (object->getProperty ("accountAliases"));
    store.accountDisplayNames = stringMap (object->getProperty ("accountDisplayNames"));
    return store;
}

juce::var buildAccountStoreObject (const AccountCollections& c)
{
    juce::StringArray stored;
    const auto first = c.accountIds.isEmpty() ? juce::String() : c.accountIds[0];
    if (! c.accountIds.isEmpty())
        stored.add (first);
    for (const auto& id : c.explicitlySavedAccounts)
        if (c.accountIds.isEmpty() || id != first)
            stored.add (id);

    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("accounts", toVar (stored));
    object->setProperty ("explicitlySavedAccounts", toVar (c.explicitlySavedAccounts));
    object->setProperty ("primaryAccounts", toVar (c.primaryAccounts));
    object->setProperty ("ownerAccounts", toVar (c.ownerAccounts));
    object->setProperty ("accountAliases", toVar (c.accountAliases));
    object->setProperty ("accountDisplayNames", toVar (c.accountDisplayNames));
    return object.get();
}

juce::String buildAccountStoreText (const AccountCollections& collections)
{
    return withCrLfLineBreaks (writeJson (buildAccountStoreObject (collections)));
}

juce::String withCrLfLineBreaks (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

} // namespace vantorel
