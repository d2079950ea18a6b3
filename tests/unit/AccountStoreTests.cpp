#include "core/AccountStore.h"
#include "core/VantorelProcessor.h"
#include "service/ServiceSettings.h"
#include "support/JucePrinters.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace
{
juce::StringArray strings (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* s : items)
        result.add (s);
    return result;
}

juce::StringArray stringsOf (const juce::var& array)
{
    juce::StringArray result;
    if (auto* a = array.getArray())
        for (const auto& v : *a)
            result.add (v.toString());
    return result;
}
} // namespace

//==============================================================================================
// The text of the store file.

TEST (AccountStoreText, ExactLayoutKeyOrderAndAscendingIds)
{
    AccountCollections c;
    c.accountIds = strings ({ "acc-2", "acc-9" });
    c.explicitlySavedAccounts = strings ({ "acc-2", "acc-10" });
    c.primaryAccounts = strings ({ "acc-2" });
    c.ownerAccounts = strings ({ "acc-9", "acc-2" });
    c.accountAliases["acc-2"] = "Two";
    c.accountAliases["acc-10"] = "Ten \"X\"";

    const juce::String expected = "{\r\n"
                                  "  \"accounts\": [\r\n"
                                  "    \"acc-2\",\r\n"
                                  "    \"acc-10\"\r\n"
                                  "  ],\r\n"
                                  "  \"explicitlySavedAccounts\": [\r\n"
                                  "    \"acc-2\",\r\n"
                                  "    \"acc-10\"\r\n"
                                  "  ],\r\n"
                                  "  \"primaryAccounts\": [\r\n"
                                  "    \"acc-2\"\r\n"
                                  "  ],\r\n"
                                  "  \"ownerAccounts\": [\r\n"
                                  "    \"acc-9\",\r\n"
                                  "    \"acc-2\"\r\n"
                                  "  ],\r\n"
                                  "  \"accountAliases\": {\r\n"
                                  "    \"acc-10\": \"Ten \\\"X\\\"\",\r\n"
                                  "    \"acc-2\": \"Two\"\r\n"
                                  "  },\r\n"
                                  "  \"accountDisplayNames\": {\r\n"
                                  "  }\r\n"
                                  "}";
    EXPECT_EQ (buildAccountStoreText (c), expected);
}

TEST (AccountStoreText, StoredAccountsAreTheFirstConnectedOnePlusTheSavedOnes)
{
    struct Case
    {
        juce::StringArray connected, saved, expected;
    };
    const Case cases[] = {
        { {}, {}, {} },
        { strings ({ "A" }), {}, strings ({ "A" }) },
        { strings ({ "A", "B" }), strings ({ "A" }), strings ({ "A" }) }, // B is connected but not saved
        { {}, strings ({ "S" }), strings ({ "S" }) },                     // nothing connected
        { strings ({ "A" }), strings ({ "S", "A", "T" }), strings ({ "A", "S", "T" }) },
        { strings ({ "B", "A" }), strings ({ "A" }), strings ({ "B", "A" }) }, // only the first counts as connected
    };
    for (const auto& c : cases)
    {
        AccountCollections collections;
        collections.accountIds = c.connected;
        collections.explicitlySavedAccounts = c.saved;
        const auto object = buildAccountStoreObject (collections);
        EXPECT_EQ (stringsOf (object["accounts"]), c.expected)
            << "connected " << c.connected.joinIntoString (",") << ", saved " << c.saved.joinIntoString (",");
        EXPECT_EQ (stringsOf (object["explicitlySavedAccounts"]), c.saved);
    }
}

TEST (AccountStoreText, LineBreaksBecomeCrLf)
{
    EXPECT_EQ (withCrLfLineBreaks ("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE (buildAccountStoreText ({}).replace ("\r\n", "").containsChar ('\n'));
}

//==============================================================================================
// Reading a store text.

TEST (AccountStoreParse, NonObjectsLoadNothing)
{
    for (auto* text : { "", "garbage", "[\"A\"]", "\"accounts\"", "42", "{\"accounts\": [\"A\"" })
        EXPECT_FALSE (parseAccountStore (text).has_value()) << text;
}

TEST (AccountStoreParse, CurrentAndOlderKeyNames)
{
    struct Case
    {
        const char* text;
        std::optional<juce::StringArray> accounts, primary, owner;
    };
    const Case cases[] = {
        { R"({"accounts": ["A", "B"], "primaryAccounts": ["A"], "ownerAccounts": []})", strings ({ "A", "B" }),
          strings ({ "A" }), juce::StringArray() },
        { R"({"wallets": ["W"], "primaryWallets": ["P"], "ownerWallets": ["O"]})", strings ({ "W" }), strings ({ "P" }),
          strings ({ "O" }) },
        // The current name wins when both are arrays; a current name without an array falls back.
        { R"({"accounts": ["A"], "wallets": ["W"], "primaryAccounts": "x", "primaryWallets": ["P"]})",
          strings ({ "A" }), strings ({ "P" }), std::nullopt },
        { R"({"accounts": {"A": 1}, "ownerAccounts": null})", std::nullopt, std::nullopt, std::nullopt },
        { R"({"accounts": [1, true, "x"]})", strings ({ "1", "1", "x" }), std::nullopt, std::nullopt }, // var's text
    };
    for (const auto& c : cases)
    {
        const auto store = parseAccountStore (c.text);
        ASSERT_TRUE (store.has_value()) << c.text;
        EXPECT_EQ (store->accounts, c.accounts) << c.text;
        EXPECT_EQ (store->primaryAccounts, c.primary) << c.text;
        EXPECT_EQ (store->ownerAccounts, c.owner) << c.text;
    }
}

TEST (AccountStoreParse, NamesAndSavedAccounts)
{
    const auto store = parseAccountStore (
        R"({"accountAliases": {"b": "Bee", "a": 7}, "accountDisplayNames": ["x"], "explicitlySavedAccounts": ["a"]})");
    ASSERT_TRUE (store.has_value());
    ASSERT_TRUE (store->accountAliases.has_value());
    EXPECT_EQ (*store->accountAliases, (std::map<juce::String, juce::String>{ { "a", "7" }, { "b", "Bee" } }));
    EXPECT_FALSE (store->accountDisplayNames.has_value());
    EXPECT_EQ (store->explicitlySavedAccounts, strings ({ "a" }));

    // "explicitlySavedAccounts" has no older name.
    EXPECT_FALSE (parseAccountStore (R"({"explicitlySavedWallets": ["a"]})")->explicitlySavedAccounts.has_value());
}

//==============================================================================================
// The processor's store: loading in the constructor, saving, connecting accounts.

class ProcessorAccountStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only ever touch the per-run home folder that the test main set up.
        ASSERT_TRUE (folder().isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/"))));
        folder().deleteRecursively();
    }
    void TearDown() override { folder().deleteRecursively(); }

    // The test main sets HOME and clears XDG_CONFIG_HOME.
    static juce::File folder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/") + "/.config/Vantorel");
    }
    static juce::File accountsFile() { return folder().getChildFile ("accounts.json"); }
    static juce::File walletsFile() { return folder().getChildFile ("wallets.json"); }
    static juce::var saved() { return juce::JSON::parse (accountsFile().loadFileAsString()); }
    static void write (const juce::File& f, const juce::String& text)
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (text));
    }
};

TEST_F (ProcessorAccountStore, PrefsFileIsAccountsJsonInTheVantorelFolder)
{
    VantorelProcessor p;
    EXPECT_EQ (p.getGlobalPrefsFile().getFullPathName(),
               juce::SystemStats::getEnvironmentVariable ("HOME", "?") + "/.config/Vantorel/accounts.json");
}

TEST_F (ProcessorAccountStore, FirstAccountTakesEveryRoleSecondOnlyConnects)
{
    VantorelProcessor p;
    EXPECT_FALSE (p.isAccountConnected);
    EXPECT_FALSE (folder().exists());

    p.addAccountId ("A");
    EXPECT_EQ (p.accountIds, strings ({ "A" }));
    EXPECT_EQ (p.primaryAccounts, strings ({ "A" }));
    EXPECT_EQ (p.ownerAccounts, strings ({ "A" }));
    EXPECT_EQ (p.explicitlySavedAccounts, strings ({ "A" }));
    EXPECT_TRUE (p.isAccountConnected);
    ASSERT_TRUE (accountsFile().existsAsFile()); // the folder was created on the way
    EXPECT_EQ (stringsOf (saved()["accounts"]), strings ({ "A" }));

    p.addAccountId ("B");
    EXPECT_EQ (p.accountIds, strings ({ "A", "B" }));
    EXPECT_EQ (p.primaryAccounts, strings ({ "A" }));
    EXPECT_EQ (p.ownerAccounts, strings ({ "A" }));
    EXPECT_EQ (p.explicitlySavedAccounts, strings ({ "A" }));
    EXPECT_EQ (stringsOf (saved()["accounts"]), strings ({ "A" }));
}

TEST_F (ProcessorAccountStore, FirstAccountDoesNotDuplicateExistingRoles)
{
    VantorelProcessor p;
    p.primaryAccounts = strings ({ "A" });
    p.addAccountId ("A");
    EXPECT_EQ (p.primaryAccounts, strings ({ "A" }));
}

TEST_F (ProcessorAccountStore, ContributorsChangedOnlyWhenTheSessionHasZints)
{
    for (const int count : { 0, 2 })
    {
        folder().deleteRecursively();
        VantorelProcessor p;
        p.addAccountId ("A");
        p.notarizationCount = count;
        p.addAccountId ("B");
        EXPECT_EQ (p.contributorsChanged, count > 0) << count;
        EXPECT_EQ (p.accountIds, strings ({ "A", "B" }));
    }
}

TEST_F (ProcessorAccountStore, ConnectingAConnectedIdChangesAndWritesNothing)
{
    VantorelProcessor p;
    p.addAccountId ("A");
    p.notarizationCount = 3;
    ASSERT_TRUE (accountsFile().deleteFile());

    p.addAccountId ("A");
    EXPECT_EQ (p.accountIds, strings ({ "A" }));
    EXPECT_FALSE (p.contributorsChanged);
    EXPECT_FALSE (accountsFile().exists());
}

TEST_F (ProcessorAccountStore, SavedStoreLoadsIntoTheNextInstance)
{
    {
        VantorelProcessor p;
        p.addAccountId ("A");
        p.addAccountId ("B");
        p.explicitlySavedAccounts.add ("S");
        p.ownerAccounts.add ("B");
        p.accountAliases["B"] = "Bee";
        p.accountDisplayNames["A"] = "Ay";
        p.saveAccountsToGlobalPrefs();
    }
    EXPECT_TRUE (accountsFile().loadFileAsString().contains ("\r\n"));
    EXPECT_FALSE (accountsFile().loadFileAsString().replace ("\r\n", "").containsChar ('\n'));

    VantorelProcessor next;
    EXPECT_EQ (next.accountIds, strings ({ "A", "S" })); // B was connected but not saved
    EXPECT_TRUE (next.isAccountConnected);
    EXPECT_EQ (next.explicitlySavedAccounts, strings ({ "A", "S" }));
    EXPECT_EQ (next.primaryAccounts, strings ({ "A" }));
    EXPECT_EQ (next.ownerAccounts, strings ({ "A", "B" }));
    EXPECT_EQ (next.accountAliases, (std::map<juce::String, juce::String>{ { "B", "Bee" } }));
    EXPECT_EQ (next.accountDisplayNames, (std::map<juce::String, juce::String>{ { "A", "Ay" } }));
}

TEST_F (ProcessorAccountStore, OnlySavedAccountIsStoredWhenNoneIsConnected)
{
    VantorelProcessor p;
    p.explicitlySavedAccounts.add ("S");
    p.saveAccountsToGlobalPrefs();
    EXPECT_EQ (stringsOf (saved()["accounts"]), strings ({ "S" }));
}

TEST_F (ProcessorAccountStore, EmptyAccountListLoadsAsNotConnected)
{
    write (accountsFile(), R"({"accounts": [], "primaryAccounts": ["P"]})");
    VantorelProcessor p;
    EXPECT_TRUE (p.accountIds.isEmpty());
    EXPECT_FALSE (p.isAccountConnected);
    EXPECT_EQ (p.primaryAccounts, strings ({ "P" }));
}

TEST_F (ProcessorAccountStore, OlderFileIsMigratedAtOnceAndLeftAlone)
{
    const juce::String older = R"({"wallets": ["W1", "W2"], "primaryWallets": ["W1"], "ownerWallets": ["W2"]})";
    write (walletsFile(), older);

    VantorelProcessor p;
    EXPECT_EQ (p.accountIds, strings ({ "W1", "W2" }));
    EXPECT_TRUE (p.isAccountConnected);
    EXPECT_EQ (p.primaryAccounts, strings ({ "W1" }));
    EXPECT_EQ (p.ownerAccounts, strings ({ "W2" }));

    ASSERT_TRUE (accountsFile().existsAsFile());
    const auto store = saved();
    ASSERT_TRUE (store.isObject());
    EXPECT_EQ (stringsOf (store["accounts"]), strings ({ "W1" }));
    EXPECT_EQ (stringsOf (store["primaryAccounts"]), strings ({ "W1" }));
    EXPECT_EQ (stringsOf (store["ownerAccounts"]), strings ({ "W2" }));
    EXPECT_FALSE (store.hasProperty ("wallets"));
    EXPECT_FALSE (store.hasProperty ("primaryWallets"));
    EXPECT_EQ (walletsFile().loadFileAsString(), older);
}

TEST_F (ProcessorAccountStore, CurrentFileWinsOverTheOlderOne)
{
    write (accountsFile(), R"({"accounts": ["A"]})");
    write (walletsFile(), R"({"wallets": ["W"], "ownerWallets": ["W"]})");
    VantorelProcessor p;
    EXPECT_EQ (p.accountIds, strings ({ "A" }));
    EXPECT_TRUE (p.ownerAccounts.isEmpty());
    EXPECT_EQ (accountsFile().loadFileAsString(), R"({"accounts": ["A"]})"); // loading alone does not write
}

TEST_F (ProcessorAccountStore, BrokenStoresLoadNothing)
{
    for (auto* text : { "", "not json", "[\"A\"]", "{\"accounts\": [\"A\"]" })
    {
        write (accountsFile(), text);
        VantorelProcessor p;
        EXPECT_TRUE (p.accountIds.isEmpty()) << text;
        EXPECT_FALSE (p.isAccountConnected) << text;
        EXPECT_EQ (accountsFile().loadFileAsString(), text);
    }
}

TEST_F (ProcessorAccountStore, AStoreFolderInTheWayMakesTheSaveFailSilently)
{
    write (folder().getChildFile ("accounts.json").getChildFile ("blocker"), "x"); // accounts.json is a folder
    VantorelProcessor p;
    p.addAccountId ("A");
    EXPECT_EQ (p.accountIds, strings ({ "A" }));
    EXPECT_TRUE (accountsFile().isDirectory());
}

// An alias outside the Basic Multilingual Plane survives saving and loading, and the file holds it as UTF-8
// (JUCE's writer would escape it as a surrogate pair that its reader turns into two broken characters).
TEST_F (ProcessorAccountStore, EmojiAliasSurvivesASaveAsUtf8)
{
    const auto alias = juce::String::fromUTF8 ("DJ \xf0\x9f\x8e\xb5");
    {
        VantorelProcessor p;
        p.addAccountId ("A");
        p.accountAliases["A"] = alias;
        p.accountDisplayNames["A"] = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9 Jos\xc3\xa9");
        p.saveAccountsToGlobalPrefs();
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (accountsFile().loadFileAsData (bytes));
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE (raw.find ("DJ \xf0\x9f\x8e\xb5"), std::string::npos) << raw;
    EXPECT_EQ (raw.find ("\\ud83c"), std::string::npos) << raw;

    const auto before = accountsFile().loadFileAsString();
    VantorelProcessor next;
    EXPECT_EQ (next.accountAliases["A"], alias);
    EXPECT_EQ (next.accountDisplayNames["A"], juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9 Jos\xc3\xa9"));
    next.saveAccountsToGlobalPrefs();
    EXPECT_EQ (accountsFile().loadFileAsString(), before);        // saving again changes nothing
    EXPECT_EQ (saved()["accountAliases"]["A"].toString(), alias); // JUCE's reader reads it too
}

TEST_F (ProcessorAccountStore, StoreThatIsNotUtf8OrTooDeepLoadsNothing)
{
    for (const std::string& text :
         { std::string ("{\"accounts\": [\"A\xff\"]}"), "{\"accounts\": [\"A\"], \"x\": " + std::string (100000, '[') })
    {
        accountsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (accountsFile().replaceWithData (text.data(), text.size()));
        VantorelProcessor p;
        EXPECT_TRUE (p.accountIds.isEmpty());
    }
}
