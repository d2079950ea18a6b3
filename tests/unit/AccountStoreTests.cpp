/*
 * Tests the account store kept in accounts.json. The unit tests cover the text it is written as
 * (buildAccountStoreText, buildAccountStoreObject), how it is read (parseAccountStore, including
 * the older wallet key names and hand-edited files) and the three-way merge (mergeAccountStore).
 * The fixture tests work on files under a per-run HOME. There a VantorelProcessor loads the store
 * when constructed and writes it through addAccountId or saveAccountsToGlobalPrefs, merging its
 * own changes into whatever other instances or processes left on disk. Stores that cannot be read
 * must be moved aside under a timestamped name and logged. The older wallets.json is only read.
 */
#include "core/AccountStore.h"
#include "core/LocalLog.h"
#include "core/VantorelProcessor.h"
#include "service/ServiceSettings.h"
#include "support/JucePrinters.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using namespace vantorel;
using vantorel::test::utf16WithByteOrderMark;

namespace
{
// Builds a StringArray from string literals, used for expected values.
juce::StringArray strings (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* s : items)
        result.add (s);
    return result;
}

// Reads a JSON array's items as text. A value that is not an array gives an empty list, so a
// missing key compares equal to an empty one.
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

    // The expected text breaks lines with CRLF and indents by two spaces, with the keys in a fixed
    // order. Alias keys are sorted as text, so "acc-10" comes before "acc-2", and embedded quotes
    // are escaped. accounts holds acc-2 (the first connected) plus the saved acc-10. acc-9,
    // connected second and not saved, is left out. An empty accountDisplayNames object is still
    // written.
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
    // Stored accounts are the first connected account followed by the saved ones not already
    // listed. Connected A with saved S, A, T gives A, S, T. Connected B, A with saved A gives B,
    // A.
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
        // The saved list itself is written unchanged, whatever is connected.
        EXPECT_EQ (stringsOf (object["explicitlySavedAccounts"]), c.saved);
    }
}

TEST (AccountStoreText, LineBreaksBecomeCrLf)
{
    // Bare LF becomes CRLF, and an existing CRLF is not doubled. The built store text has no LF
    // left outside a CRLF.
    EXPECT_EQ (withCrLfLineBreaks ("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_FALSE (buildAccountStoreText ({}).replace ("\r\n", "").containsChar ('\n'));
}

//==============================================================================================
// Reading a store text.

TEST (AccountStoreParse, NonObjectsLoadNothing)
{
    // Any text that is not one complete JSON object gives nullopt. This includes an array, a bare
    // string or number, and an object cut off before its closing brace.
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
    // Each list is optional. A missing key, or one that is not an array, gives nullopt, while an
    // empty array gives an empty list. An older wallet name is used only when the current name is
    // missing or not an array. Items that are not strings are kept as var's text, so true becomes
    // "1".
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
    // Alias values are turned into text (7 becomes "7"). A display-name field that is not an
    // object leaves the names unset instead of empty.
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
    // Checks the folder lies under HOME before deleting it, so deleteRecursively cannot reach
    // outside the per-run home.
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
        // The store folder under HOME/.config/Vantorel. This path holds only because the test main
        // clears XDG_CONFIG_HOME.
        return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/") + "/.config/Vantorel");
    }
    static juce::File accountsFile() { return folder().getChildFile ("accounts.json"); }
    // The store's older file name, which the tests below read when accounts.json is absent and
    // expect to be left as it was.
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
    // The first account takes every role and the saved flag, and adding it writes the file,
    // creating the folder. The second only connects: it is not saved, so the stored accounts stay
    // "A".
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

// A role the first account already holds is not added a second time.
TEST_F (ProcessorAccountStore, FirstAccountDoesNotDuplicateExistingRoles)
{
    VantorelProcessor p;
    p.primaryAccounts = strings ({ "A" });
    p.addAccountId ("A");
    EXPECT_EQ (p.primaryAccounts, strings ({ "A" }));
}

TEST_F (ProcessorAccountStore, ContributorsChangedOnlyWhenTheSessionHasZints)
{
    // contributorsChanged is set only when the session already has Zints (notarizationCount above
    // zero). The account is connected either way.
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
    // With the file deleted, a missing file afterwards shows that reconnecting A saved nothing and
    // changed no flag.
    ASSERT_TRUE (accountsFile().deleteFile());

    p.addAccountId ("A");
    EXPECT_EQ (p.accountIds, strings ({ "A" }));
    EXPECT_FALSE (p.contributorsChanged);
    EXPECT_FALSE (accountsFile().exists());
}

TEST_F (ProcessorAccountStore, SavedStoreLoadsIntoTheNextInstance)
{
    {
        // This block ends the first instance, so the next one is constructed from the file alone.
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
    // B was connected second and never saved, so only A and the saved S come back. The owner list
    // is stored as it was, B included.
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
    // With nothing connected, the stored accounts are just the saved ones.
    VantorelProcessor p;
    p.explicitlySavedAccounts.add ("S");
    p.saveAccountsToGlobalPrefs();
    EXPECT_EQ (stringsOf (saved()["accounts"]), strings ({ "S" }));
}

TEST_F (ProcessorAccountStore, EmptyAccountListLoadsAsNotConnected)
{
    // An empty account list loads as not connected, but the other lists in the file still load.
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

    // Both wallet ids connect in memory. accounts.json is written at once with the current key
    // names and no wallet keys. Its accounts are only W1, the first connected, because nothing was
    // saved. wallets.json keeps its bytes.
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
    // When accounts.json exists, wallets.json is ignored, and loading alone does not rewrite
    // accounts.json.
    write (accountsFile(), R"({"accounts": ["A"]})");
    write (walletsFile(), R"({"wallets": ["W"], "ownerWallets": ["W"]})");
    VantorelProcessor p;
    EXPECT_EQ (p.accountIds, strings ({ "A" }));
    EXPECT_TRUE (p.ownerAccounts.isEmpty());
    EXPECT_EQ (accountsFile().loadFileAsString(), R"({"accounts": ["A"]})"); // loading alone does not write
}

TEST_F (ProcessorAccountStore, BrokenStoresLoadNothing)
{
    // Each broken text loads no account, and loading leaves the file's text unchanged.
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
    // accounts.json is made a folder by putting a file inside it. addAccountId still updates
    // memory, the save fails without stopping the test, and the folder stays.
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
    // The raw file bytes hold the alias's UTF-8 sequence unescaped, with no surrogate escape in
    // its place.
    EXPECT_NE (raw.find ("DJ \xf0\x9f\x8e\xb5"), std::string::npos) << raw;
    EXPECT_EQ (raw.find ("\\ud83c"), std::string::npos) << raw;

    const auto before = accountsFile().loadFileAsString();
    VantorelProcessor next;
    EXPECT_EQ (next.accountAliases["A"], alias);
    EXPECT_EQ (next.accountDisplayNames["A"], juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9 Jos\xc3\xa9"));
    // Loading and saving again gives the same text, so a round trip is stable. JUCE's own parser
    // reads the alias back too.
    next.saveAccountsToGlobalPrefs();
    EXPECT_EQ (accountsFile().loadFileAsString(), before);        // saving again changes nothing
    EXPECT_EQ (saved()["accountAliases"]["A"].toString(), alias); // JUCE's reader reads it too
}

TEST_F (ProcessorAccountStore, StoreTooDeepLoadsNothing)
{
    // 100000 open brackets nest far deeper than the store accepts. The file must load no account,
    // even though "accounts" comes before the deep part.
    const auto text = "{\"accounts\": [\"A\"], \"x\": " + std::string (100000, '[');
    accountsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (accountsFile().replaceWithData (text.data(), text.size()));
    VantorelProcessor p;
    EXPECT_TRUE (p.accountIds.isEmpty());
}

//==============================================================================================
// Stores edited by hand: what JUCE's reader accepted is read with every account and name, and a store that
// cannot be read is set aside, never overwritten.

namespace
{
using Names = std::map<juce::String, juce::String>;

// Writes exact bytes, creating the folder. Used for content that is not UTF-8 text.
void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Reads a file's exact bytes. A file that cannot be read gives an empty string, because the block
// stays empty.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// The copies set aside: files directly in the data folder named accounts.json.unreadable-*, with
// no search of subfolders.
juce::Array<juce::File> keptStores()
{
    return vantorelDataFolder().findChildFiles (juce::File::findFiles, false, "accounts.json.unreadable-*");
}

// The local log's text, where load failures are expected to be named.
juce::String logText()
{
    return localLogFile().loadFileAsString();
}
} // namespace

TEST_F (ProcessorAccountStore, HandEditedStoresJuceReadAreLoadedAndSurviveASave)
{
    const auto jose = juce::String::fromUTF8 ("Jos\xc3\xa9 M\xc3\xbcller");
    struct Case
    {
        const char* what;
        std::string bytes;
        juce::StringArray accounts;
        Names aliases, names;
    };
    // Each text breaks strict JSON in a way JUCE's reader accepts: trailing commas, single quotes,
    // raw control characters, text after the value, leading zeros and a number beyond 64 bits.
    // Others differ in encoding: a byte order mark on the wallet key, or UTF-16 of either byte
    // order. The Latin-1 case must load to the same name as the UTF-8 jose.
    const Case cases[] = {
        { "trailing commas",
          R"({"accounts": ["acc-A", "acc-B",], "accountDisplayNames": {"acc-B": "Bea",},})",
          strings ({ "acc-A", "acc-B" }),
          {},
          { { "acc-B", "Bea" } } },
        { "single quotes",
          R"({"accounts": ['acc-A'], "accountAliases": {"acc-A": 'Ay "1"'}})",
          strings ({ "acc-A" }),
          { { "acc-A", "Ay \"1\"" } },
          {} },
        { "escaped quote",
          R"({"accounts": ["acc-A"], "accountAliases": {"acc-A": "O\'Brien"}})",
          strings ({ "acc-A" }),
          { { "acc-A", "O'Brien" } },
          {} },
        { "raw tab and line break",
          "{\"accounts\": [\"acc-A\"],\r\n \"accountDisplayNames\": {\"acc-A\": \"Jo\tAnn\r\nSmith\"}}",
          strings ({ "acc-A" }),
          {},
          { { "acc-A", "Jo\tAnn\r\nSmith" } } },
        { "text after the value",
          "{\"accounts\": [\"acc-A\"]}\r\n-- edited by hand\r\n",
          strings ({ "acc-A" }),
          {},
          {} },
        { "Latin-1",
          "{\"accounts\": [\"acc-A\"], \"accountDisplayNames\": {\"acc-A\": \"Jos\xe9 M\xfcller\"}}",
          strings ({ "acc-A" }),
          {},
          { { "acc-A", jose } } },
        { "UTF-8 byte order mark",
          "\xEF\xBB\xBF{\"wallets\": [\"acc-A\"], \"accountAliases\": {\"acc-A\": \"\xc3\xa9\"}}",
          strings ({ "acc-A" }),
          { { "acc-A", juce::String::fromUTF8 ("\xc3\xa9") } },
          {} },
        { "UTF-16 little-endian",
          utf16WithByteOrderMark (u"{\"accounts\": [\"acc-A\", \"acc-B\"], \"accountDisplayNames\": "
                                  u"{\"acc-B\": \"Jos\u00e9 M\u00fcller \U0001F3B5\"}}",
                                  true),
          strings ({ "acc-A", "acc-B" }),
          {},
          { { "acc-B", jose + juce::String::fromUTF8 (" \xf0\x9f\x8e\xb5") } } },
        { "UTF-16 big-endian",
          utf16WithByteOrderMark (u"{\"accounts\": [\"acc-A\"], \"accountAliases\": {\"acc-A\": \"\u00c5sa\"}}", false),
          strings ({ "acc-A" }),
          { { "acc-A", juce::String::fromUTF8 ("\xc3\x85sa") } },
          {} },
        { "numbers JUCE read",
          R"({"version": 007, "stamp": 1734048000123456789123, "accounts": ["acc-A"]})",
          strings ({ "acc-A" }),
          {},
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();
        writeBytes (accountsFile(), c.bytes);
        {
            VantorelProcessor p;
            EXPECT_EQ (p.accountIds, c.accounts);
            // An instance is connected exactly when at least one account was loaded.
            EXPECT_EQ (p.isAccountConnected, ! c.accounts.isEmpty());
            EXPECT_EQ (p.accountAliases, c.aliases);
            EXPECT_EQ (p.accountDisplayNames, c.names);
            EXPECT_EQ (bytesOf (accountsFile()), c.bytes); // loading alone writes nothing

            // Any save (here, the saved flag of the first account) keeps every account and name.
            p.explicitlySavedAccounts.addIfNotAlreadyThere (c.accounts[0]);
            p.saveAccountsToGlobalPrefs();
        }
        // A readable store is never set aside, not even when it is rewritten.
        EXPECT_TRUE (keptStores().isEmpty());
        VantorelProcessor next;
        // The saved text reloads to the same accounts and names, so nothing the hand-edited file
        // held was lost in the save.
        EXPECT_EQ (next.accountIds, c.accounts);
        EXPECT_EQ (next.accountAliases, c.aliases);
        EXPECT_EQ (next.accountDisplayNames, c.names);
    }
}

TEST_F (ProcessorAccountStore, UnreadableStoresAreSetAsideAndLoggedNeverOverwritten)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each text is one that cannot be loaded: cut off, not an object, with single-quoted keys, two
    // commas, a zero character, 200 levels of nesting, or content longer than
    // maxAccountStoreBytes.
    const Case cases[] = {
        { "cut off", R"({"accounts": ["acc-A"], "accountAliases": {"acc-A": "Ay")" },
        { "not JSON", "accounts = acc-A" },
        { "an array", R"(["acc-A"])" },
        { "white space only", " \r\n" },
        { "single-quoted names", R"({'accounts': ["acc-A"]})" },
        { "two commas", R"({"accounts": ["acc-A",,]})" },
        { "zero character", R"({"accounts": ["acc-A\u0000"]})" },
        { "too deep", "{\"accounts\": [\"acc-A\"], \"x\": " + std::string (200, '[') + std::string (200, ']') + "}" },
        { "too large", "{\"accounts\": [\"acc-A\"], \"x\": \"" + std::string (maxAccountStoreBytes, 'x') + "\"}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();
        writeBytes (accountsFile(), c.bytes);
        {
            VantorelProcessor p;
            EXPECT_TRUE (p.accountIds.isEmpty());
            // The log names the file and says it could not be read. The file's bytes stay as
            // written until a save.
            EXPECT_TRUE (logText().contains ("accounts.json")) << logText();
            EXPECT_TRUE (logText().contains ("could not be read")) << logText();
            EXPECT_EQ (bytesOf (accountsFile()), c.bytes); // loading alone writes nothing
            p.addAccountId ("acc-N");
            p.addAccountId ("acc-M");
            p.accountAliases["acc-N"] = "En";
            // The first save that writes sets the unreadable file aside. The later saves find a
            // readable store and must not add a second copy.
            p.saveAccountsToGlobalPrefs(); // a second save must not set the new store aside
        }

        const auto kept = keptStores();
        // Exactly one copy is kept, holding the original bytes. Its name ends in eight digits, T,
        // six digits and Z, and the log names that file.
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (bytesOf (kept[0]), c.bytes);
        EXPECT_TRUE (kept[0].getFileName().matchesWildcard ("accounts.json.unreadable-????????T??????Z", false))
            << kept[0].getFileName();
        EXPECT_TRUE (logText().contains (kept[0].getFileName())) << logText();

        VantorelProcessor next;
        // acc-N was the first account, so it was saved and it returns. acc-M, connected second and
        // not saved, does not.
        EXPECT_EQ (next.accountIds, strings ({ "acc-N" }));
        EXPECT_EQ (next.accountAliases, (Names{ { "acc-N", "En" } }));
    }
}

TEST_F (ProcessorAccountStore, AnUnreadableOlderFileIsLoggedAndLeftAlone)
{
    // An unreadable wallets.json is logged. Later, after A is added, it still holds its bytes, and
    // the new store goes to accounts.json.
    const std::string older = R"({"wallets": ["W1",,]})";
    writeBytes (walletsFile(), older);
    VantorelProcessor p;
    EXPECT_TRUE (p.accountIds.isEmpty());
    EXPECT_TRUE (logText().contains ("wallets.json")) << logText();
    p.addAccountId ("A");
    EXPECT_EQ (bytesOf (walletsFile()), older);
    EXPECT_EQ (stringsOf (saved()["accounts"]), strings ({ "A" }));
}

TEST_F (ProcessorAccountStore, TwoStoresWithTheSameNameAreBothKept)
{
    // Two broken stores are set aside one after the other. Both copies must remain, even when the
    // two saves fall in the same second and the timestamped name would repeat.
    writeBytes (accountsFile(), "broken one");
    {
        VantorelProcessor p;
        p.addAccountId ("A");
    }
    writeBytes (accountsFile(), "broken two");
    {
        VantorelProcessor p;
        p.addAccountId ("B");
    }
    std::set<std::string> keptBytes;
    for (const auto& f : keptStores())
        keptBytes.insert (bytesOf (f));
    EXPECT_EQ (keptBytes, (std::set<std::string>{ "broken one", "broken two" }));
}

// A store spoilt (cut short by another program) or deleted while an instance runs: its next save writes every
// account it holds, with aliases and names, and a spoilt file is still kept beside.
TEST_F (ProcessorAccountStore, AStoreSpoiltOrDeletedWhileRunningLosesNothingTheInstanceHolds)
{
    for (const bool deleted : { false, true })
    {
        SCOPED_TRACE (deleted ? "deleted" : "cut short");
        folder().deleteRecursively();
        {
            VantorelProcessor first;
            first.addAccountId ("acc-A");
            first.addAccountId ("acc-B");
            first.explicitlySavedAccounts.add ("acc-B");
            first.accountAliases["acc-A"] = "alpha";
            first.accountDisplayNames["acc-B"] = "Beta Person";
            first.saveAccountsToGlobalPrefs();
        }
        VantorelProcessor running;
        ASSERT_EQ (running.accountIds, strings ({ "acc-A", "acc-B" }));
        running.addAccountId ("acc-C");
        running.explicitlySavedAccounts.add ("acc-C");
        running.accountAliases["acc-C"] = "joiner";
        running.saveAccountsToGlobalPrefs();

        const auto text = accountsFile().loadFileAsString();
        // After a full save, the file is either deleted or cut to half its text, while the running
        // instance still holds everything.
        if (deleted)
            ASSERT_TRUE (accountsFile().deleteFile());
        else
            writeBytes (accountsFile(), text.substring (0, text.length() / 2).toStdString());

        // The next save must write every account, alias and name held in memory.
        running.accountDisplayNames["acc-C"] = "Joiner J"; // the next save, as a contributor refresh makes it
        running.saveAccountsToGlobalPrefs();

        VantorelProcessor next;
        EXPECT_EQ (next.accountIds, strings ({ "acc-A", "acc-B", "acc-C" }));
        EXPECT_EQ (next.accountAliases, (Names{ { "acc-A", "alpha" }, { "acc-C", "joiner" } }));
        EXPECT_EQ (next.accountDisplayNames, (Names{ { "acc-B", "Beta Person" }, { "acc-C", "Joiner J" } }));
        // A cut-short file is kept aside once, while a deleted file leaves nothing to keep.
        EXPECT_EQ (keptStores().size(), deleted ? 0 : 1);
    }
}

//==============================================================================================
// Several instances share the store: each save merges its own changes into what is on disk.

// The reproducer: an instance loaded with acc-A; another saves acc-B with its display name; the first
// instance's next save (a contributor refresh naming acc-A) must not drop acc-B.
TEST_F (ProcessorAccountStore, AnotherInstancesAccountSurvivesThisInstancesNextSave)
{
    {
        VantorelProcessor first;
        first.addAccountId ("acc-A");
    }
    // This instance loads while only acc-A is stored. The block below then saves acc-B behind its
    // back.
    VantorelProcessor one;
    ASSERT_EQ (one.accountIds, strings ({ "acc-A" }));
    {
        VantorelProcessor two;
        two.addAccountId ("acc-B");
        two.explicitlySavedAccounts.add ("acc-B"); // its default flag, as the settings dialog sets it
        two.accountDisplayNames["acc-B"] = "Bea";
        two.saveAccountsToGlobalPrefs();
    }

    one.accountAliases["acc-A"] = "Ay";
    // This save merges into the disk, so acc-B, its saved flag and its display name survive, next
    // to A's new alias.
    one.saveAccountsToGlobalPrefs();

    VantorelProcessor next;
    EXPECT_EQ (next.accountIds, strings ({ "acc-A", "acc-B" }));
    EXPECT_EQ (next.explicitlySavedAccounts, strings ({ "acc-A", "acc-B" }));
    EXPECT_EQ (next.accountAliases, (Names{ { "acc-A", "Ay" } }));
    EXPECT_EQ (next.accountDisplayNames, (Names{ { "acc-B", "Bea" } }));
}

// Two instances that each connect their own first account, every order of loading and saving.
TEST_F (ProcessorAccountStore, TwoInstancesSavingDifferentAccountsInEveryOrderLoseNothing)
{
    enum Step
    {
        loadOne,
        loadTwo,
        saveOne,
        saveTwo
    };
    // The vector starts in ascending enum order, so next_permutation walks all 24 orders. An order
    // where an instance saves before it loads is skipped. That leaves 4!/(2·2) = 6, since each
    // instance's load must come before its save.
    std::vector<Step> order{ loadOne, loadTwo, saveOne, saveTwo };
    int orders = 0;
    do
    {
        // Where a step falls in the current order.
        auto at = [&] (Step s) { return std::find (order.begin(), order.end(), s) - order.begin(); };
        // continue inside a do-while jumps to the condition, so the permutation still advances.
        if (at (loadOne) > at (saveOne) || at (loadTwo) > at (saveTwo))
            continue;
        ++orders;
        SCOPED_TRACE (orders);
        folder().deleteRecursively();
        writeBytes (accountsFile(), R"({"accounts": ["acc-0"], "explicitlySavedAccounts": ["acc-0"], )"
                                    R"("accountAliases": {"acc-0": "Zero"}})");

        std::unique_ptr<VantorelProcessor> one, two;
        for (auto step : order)
        {
            auto connect = [] (VantorelProcessor& p, const juce::String& id, const juce::String& alias)
            {
                // Clearing accountIds makes addAccountId treat the id as the first account, so it
                // takes every role and the saved flag.
                p.accountIds.clear(); // a session of its own, as a restored state gives it
                p.addAccountId (id);
                p.accountAliases[id] = alias;
                p.accountDisplayNames[id] = alias + " Name";
                p.saveAccountsToGlobalPrefs();
            };
            switch (step)
            {
                case loadOne:
                    one = std::make_unique<VantorelProcessor>();
                    break;
                case loadTwo:
                    two = std::make_unique<VantorelProcessor>();
                    break;
                case saveOne:
                    connect (*one, "acc-1", "One");
                    break;
                case saveTwo:
                    connect (*two, "acc-2", "Two");
                    break;
            }
        }

        const auto store = parseAccountStore (accountsFile().loadFileAsString());
        ASSERT_TRUE (store.has_value());
        // Whatever the order, all three ids are stored and saved, and every alias and name is
        // present.
        for (auto* id : { "acc-0", "acc-1", "acc-2" })
        {
            EXPECT_TRUE (store->accounts->contains (id)) << id;
            EXPECT_TRUE (store->explicitlySavedAccounts->contains (id)) << id;
        }
        EXPECT_EQ (*store->accountAliases, (Names{ { "acc-0", "Zero" }, { "acc-1", "One" }, { "acc-2", "Two" } }));
        EXPECT_EQ (*store->accountDisplayNames, (Names{ { "acc-1", "One Name" }, { "acc-2", "Two Name" } }));
        // Each first account took both primary and owner roles, so the two lists must agree.
        EXPECT_EQ (*store->primaryAccounts, *store->ownerAccounts);
        EXPECT_TRUE (store->primaryAccounts->contains ("acc-1") && store->primaryAccounts->contains ("acc-2"));
    } while (std::next_permutation (order.begin(), order.end()));
    EXPECT_EQ (orders, 6);
}

// What one instance removes stays removed, and what another removed does not come back with this one's save.
TEST_F (ProcessorAccountStore, RemovalsOfEitherInstanceStayRemoved)
{
    {
        VantorelProcessor first;
        first.addAccountId ("A");
        first.explicitlySavedAccounts.add ("B");
        first.accountAliases = { { "A", "Ay" }, { "B", "Bee" } };
        first.saveAccountsToGlobalPrefs();
    }
    // Both instances load A, the saved B and both aliases.
    VantorelProcessor one, two;

    // One removes B as the settings dialog does; two then saves a change of its own.
    one.explicitlySavedAccounts.removeString ("B");
    one.accountAliases.erase ("B");
    one.saveAccountsToGlobalPrefs();
    // Two loaded B, but its save must not bring B or B's alias back.
    two.accountDisplayNames["A"] = "Ay Name";
    two.saveAccountsToGlobalPrefs();

    // Two removes A's alias; one then saves again.
    two.accountAliases.erase ("A");
    two.saveAccountsToGlobalPrefs();
    // One still holds A's alias in memory, but two removed it later, so this save must not restore
    // it.
    one.ownerAccounts.add ("C");
    one.saveAccountsToGlobalPrefs();

    VantorelProcessor next;
    EXPECT_EQ (next.accountIds, strings ({ "A" }));
    EXPECT_EQ (next.explicitlySavedAccounts, strings ({ "A" }));
    EXPECT_EQ (next.ownerAccounts, strings ({ "A", "C" }));
    EXPECT_TRUE (next.accountAliases.empty());
    EXPECT_EQ (next.accountDisplayNames, (Names{ { "A", "Ay Name" } }));
}

TEST (AccountStoreMerge, OwnChangesOnTopOfTheDisk)
{
    // mergeAccountStore takes base (what was loaded), mine (what is in memory now) and disk (what
    // is on disk now).
    AccountStoreContent base;
    base.accounts = strings ({ "A", "B" });
    base.primaryAccounts = strings ({ "A" });
    base.accountAliases = { { "A", "a" }, { "B", "b" } };

    auto mine = base;
    mine.accounts = strings ({ "C", "A" }); // B removed, C added in front
    mine.accountAliases = { { "A", "a2" }, { "C", "c" } };

    // Unchanged disk: the result is exactly mine.
    EXPECT_EQ (mergeAccountStore (base, mine, base), mine);

    auto disk = base;
    disk.accounts = strings ({ "B", "D" }); // another instance removed A and added D
    disk.primaryAccounts = strings ({ "A", "D" });
    disk.accountAliases = { { "A", "a" }, { "B", "b3" }, { "D", "d" } };

    const auto merged = mergeAccountStore (base, mine, disk);
    // A was removed on disk, B was removed in mine, C was added in mine and D on disk, so the
    // result is C, D. Mine did not change the primary accounts, so the disk's A, D stands.
    EXPECT_EQ (merged.accounts, strings ({ "C", "D" }));
    EXPECT_EQ (merged.primaryAccounts, strings ({ "A", "D" }));
    // A's alias changed here, B's removed here (although the other changed it: the later word wins), D's stays.
    EXPECT_EQ (merged.accountAliases, (Names{ { "A", "a2" }, { "C", "c" }, { "D", "d" } }));
}

// Several processes (hosts) saving at once: the lock serialises the read-merge-write of each save.
TEST_F (ProcessorAccountStore, SavesFromSeveralProcessesAtOnceLoseNothing)
{
    // Four processes each make 30 saves. The checks expect each save to add an id pN-n, marked
    // saved, with the alias "Alias of pN-n".
    constexpr int processes = 4, savesEach = 30;
    {
        VantorelProcessor first;
        first.addAccountId ("acc-0");
    }

    std::vector<std::unique_ptr<juce::ChildProcess>> savers;
    for (int i = 0; i < processes; ++i)
    {
        savers.push_back (std::make_unique<juce::ChildProcess>());
        // The saver program's path comes from a build macro. The start flags are 0, so its output
        // is not captured.
        ASSERT_TRUE (savers.back()->start (juce::StringArray{ VANTOREL_STORE_SAVER, accountsFile().getFullPathName(),
                                                              "p" + juce::String (i), juce::String (savesEach) },
                                           0));
    }
    for (auto& saver : savers)
    {
        ASSERT_TRUE (saver->waitForProcessToFinish (120000));
        EXPECT_EQ (saver->getExitCode(), 0u);
    }

    const auto store = parseAccountStore (accountsFile().loadFileAsString());
    ASSERT_TRUE (store.has_value());
    // 1 + 4 × 30 = 121 accounts, so no process's save dropped another's.
    EXPECT_EQ (store->accounts->size(), 1 + processes * savesEach);
    for (int i = 0; i < processes; ++i)
        for (int n = 0; n < savesEach; ++n)
        {
            const auto id = "p" + juce::String (i) + "-" + juce::String (n);
            EXPECT_TRUE (store->explicitlySavedAccounts->contains (id)) << id;
            const auto alias = store->accountAliases->find (id);
            EXPECT_TRUE (alias != store->accountAliases->end() && alias->second == "Alias of " + id) << id;
        }
    EXPECT_TRUE (store->accounts->contains ("acc-0"));
    EXPECT_TRUE (keptStores().isEmpty());
    // The log mentions no lock, no store was set aside, and every saver exited with 0.
    EXPECT_FALSE (logText().contains ("lock")) << logText();
}
