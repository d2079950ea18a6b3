/*
 * Checks how buildManifest turns ManifestFields into a JSON object and how that object is written
 * out. One table of cases fixes which keys appear, and in what order, for the background and
 * manual paths; a second pass over the same table checks each key's value. Further tests pin the
 * exact multi-line text from serialiseManifest, the manifest id format and writeBase64 against
 * JUCE's encoder. The last tests check that serialiseManifestEmbedding gives the same bytes as
 * serialising a manifest whose Base64 field already holds the encoded file.
 */
#include "notarization/Manifest.h"
#include "support/JucePrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace vantorel;

namespace
{
// Names come out in the object's insertion order, which is what the key-order tests compare. A
// non-object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// Splits on single spaces with no quote characters, so each key name becomes one token.
juce::StringArray split (const char* spaceSeparated)
{
    return juce::StringArray::fromTokens (spaceSeparated, " ", "");
}

// Any non-array gives an empty list, which then fails against a non-empty expected list.
juce::StringArray stringsOf (const juce::var& array)
{
    juce::StringArray result;
    if (auto* a = array.getArray())
        for (const auto& v : *a)
            result.add (v.toString());
    return result;
}

// The hash is 64 characters ("ab" 32 times), and the Base64 text is a fixed value compared
// verbatim below. Each test then overrides the account, code, file and upload fields.
ManifestFields baseFields (ZintPath path)
{
    ManifestFields f;
    f.path = path;
    f.manifestId = "QZ_Asset_Ableton_1700000000000";
    f.manifestHash = juce::String::repeatedString ("ab", 32);
    f.projectPath = "/Users/me/Music/Song Project";
    f.projectName = "Song";
    f.sessionFilePath = "/Users/me/Music/Song Project/Song.als";
    f.sessionFileName = "Song.als";
    f.osName = "Mac OSX 14.4";
    f.sessionFileBase64 = "QUJD";
    return f;
}

// The connected flag and the id lists are set separately, so a case can carry ids without being
// connected.
struct Accounts
{
    bool connected;
    juce::StringArray ids, primary, owner;
};

// From the cases: ids give accountId, two or more ids add accountIds, and primary or owner lists
// add their keys only when non-empty. The last two sets show that a false flag or an empty first
// id drops every account key.
const Accounts noAccount{ false, {}, {}, {} };
const Accounts oneAccount{ true, { "acc-1" }, {}, {} };
const Accounts oneWithRoles{ true, { "acc-1" }, { "acc-1" }, { "acc-1" } };
const Accounts twoWithRoles{ true, { "acc-1", "acc-2" }, { "acc-2" }, { "acc-1" } };
const Accounts threeOwnerOnly{ true, { "acc-1", "acc-2", "acc-3" }, {}, { "acc-3" } };
const Accounts idsButNotConnected{ false, { "acc-1", "acc-2" }, { "acc-1" }, { "acc-1" } };
const Accounts connectedFirstIdEmpty{ true, { "", "acc-2" }, { "acc-2" }, { "acc-2" } };

struct KeyCase
{
    const char* name;
    ZintPath path;
    Accounts accounts;
    const char* sessionCode;
    bool fileHasContent;
    UploadOutcome upload;
    const char* fileKey;
    const char* expectedKeys;
};

// The four keys every manifest starts with. The trailing space lets a case's keys be appended
// directly.
const char* const head = "manifestId manifestHash projectPath projectName ";

// In background, a failed upload embeds the file and ignores any key. A successful upload adds the
// key and name only when the key is non-empty. An empty file with no upload attempt adds neither.
const KeyCase keyCases[] = {
    // Background: the file path fifth, the embedded file right after it, the account keys, "sessionData"
    // always, and the file key with the name last.
    { "bg, no account, upload with key", ZintPath::background, noAccount, "ABC234", true, UploadOutcome::succeeded,
      "key-1", "sessionFilePath sessionData sessionFileKey sessionFileName" },
    { "bg, one account, upload without key", ZintPath::background, oneAccount, "ABC234", true, UploadOutcome::succeeded,
      "", "sessionFilePath accountId sessionData" },
    { "bg, one account with roles, upload failed", ZintPath::background, oneWithRoles, "ABC234", true,
      UploadOutcome::failed, "",
      "sessionFilePath sessionFileBase64 sessionFileName accountId primaryAccounts ownerAccounts sessionData" },
    { "bg, two accounts, upload failed", ZintPath::background, twoWithRoles, "ABC234", true, UploadOutcome::failed, "",
      "sessionFilePath sessionFileBase64 sessionFileName accountId accountIds primaryAccounts ownerAccounts "
      "sessionData" },
    { "bg, failed upload ignores a key", ZintPath::background, oneAccount, "ABC234", true, UploadOutcome::failed,
      "stale", "sessionFilePath sessionFileBase64 sessionFileName accountId sessionData" },
    { "bg, three accounts owner only, empty file", ZintPath::background, threeOwnerOnly, "ABC234", false,
      UploadOutcome::notAttempted, "", "sessionFilePath accountId accountIds ownerAccounts sessionData" },
    { "bg, ids but not connected", ZintPath::background, idsButNotConnected, "ABC234", true, UploadOutcome::succeeded,
      "key-1", "sessionFilePath sessionData sessionFileKey sessionFileName" },
    { "bg, first id empty", ZintPath::background, connectedFirstIdEmpty, "ABC234", true, UploadOutcome::succeeded, "",
      "sessionFilePath sessionData" },
    { "bg, empty session code still sends sessionData", ZintPath::background, oneAccount, "", true,
      UploadOutcome::succeeded, "key-1", "sessionFilePath accountId sessionData sessionFileKey sessionFileName" },

    // Manual: the account keys before the file path, the file whenever it has content, "sessionData" only
    // with a session code and then last; never a file key.
    { "manual, no account, no code", ZintPath::manual, noAccount, "", true, UploadOutcome::notAttempted, "",
      "sessionFilePath sessionFileBase64 sessionFileName" },
    { "manual, two accounts, code", ZintPath::manual, twoWithRoles, "ABC234", true, UploadOutcome::notAttempted, "",
      "accountId accountIds primaryAccounts ownerAccounts sessionFilePath sessionFileBase64 sessionFileName "
      "sessionData" },
    { "manual, one account, empty file, code", ZintPath::manual, oneAccount, "ABC234", false,
      UploadOutcome::notAttempted, "", "accountId sessionFilePath sessionData" },
    { "manual, one account with roles, no code", ZintPath::manual, oneWithRoles, "", true, UploadOutcome::notAttempted,
      "", "accountId primaryAccounts ownerAccounts sessionFilePath sessionFileBase64 sessionFileName" },
    { "manual, upload fields are ignored", ZintPath::manual, noAccount, "ABC234", false, UploadOutcome::succeeded,
      "key-1", "sessionFilePath sessionData" },
    { "manual, first id empty", ZintPath::manual, connectedFirstIdEmpty, "ABC234", true, UploadOutcome::notAttempted,
      "", "sessionFilePath sessionFileBase64 sessionFileName sessionData" },
};

// Copies one case's accounts, code, file flag, upload outcome and key onto the base fields.
ManifestFields fieldsFor (const KeyCase& c)
{
    auto f = baseFields (c.path);
    f.isAccountConnected = c.accounts.connected;
    f.accountIds = c.accounts.ids;
    f.primaryAccounts = c.accounts.primary;
    f.ownerAccounts = c.accounts.owner;
    f.corvaleSessionId = c.sessionCode;
    f.fileHasContent = c.fileHasContent;
    f.upload = c.upload;
    f.sessionFileKey = c.fileKey;
    return f;
}
} // namespace

TEST (Manifest, KeysAppearInEachPathsOrderUnderItsConditions)
{
    for (const auto& c : keyCases)
    {
        // Names the case so a failing row can be found.
        SCOPED_TRACE (c.name);
        const auto manifest = buildManifest (fieldsFor (c));
        EXPECT_EQ (keysOf (manifest), split ((juce::String (head) + c.expectedKeys).toRawUTF8()));
        // None of these inputs yields a contributorRoles key on either path.
        EXPECT_FALSE (manifest.hasProperty ("contributorRoles"));
    }
}

TEST (Manifest, ValuesOfEveryKey)
{
    for (const auto& c : keyCases)
    {
        SCOPED_TRACE (c.name);
        const auto f = fieldsFor (c);
        const auto m = buildManifest (f);

        EXPECT_EQ (m["manifestId"], juce::var (f.manifestId));
        EXPECT_EQ (m["manifestHash"], juce::var (f.manifestHash));
        EXPECT_EQ (m["projectPath"], juce::var (f.projectPath));
        EXPECT_EQ (m["projectName"], juce::var (f.projectName));
        EXPECT_EQ (m["sessionFilePath"], juce::var (f.sessionFilePath));
        if (m.hasProperty ("sessionFileName"))
        {
            EXPECT_EQ (m["sessionFileName"], juce::var ("Song.als"));
        }
        if (m.hasProperty ("sessionFileBase64"))
        {
            EXPECT_EQ (m["sessionFileBase64"], juce::var ("QUJD"));
        }
        if (m.hasProperty ("sessionFileKey"))
        {
            // Only "key-1" is expected, since the "stale" key given with a failed upload never
            // appears.
            EXPECT_EQ (m["sessionFileKey"], juce::var ("key-1"));
        }
        if (m.hasProperty ("accountId"))
        {
            // Every case that emits accountId has "acc-1" as its first id.
            EXPECT_EQ (m["accountId"], juce::var ("acc-1"));
        }
        if (m.hasProperty ("accountIds"))
        {
            EXPECT_EQ (stringsOf (m["accountIds"]), f.accountIds);
        }
        if (m.hasProperty ("primaryAccounts"))
        {
            EXPECT_EQ (stringsOf (m["primaryAccounts"]), f.primaryAccounts);
        }
        if (m.hasProperty ("ownerAccounts"))
        {
            EXPECT_EQ (stringsOf (m["ownerAccounts"]), f.ownerAccounts);
        }
        if (m.hasProperty ("sessionData"))
        {
            // sessionData holds exactly these two keys in this order, even when the session code
            // is empty.
            EXPECT_EQ (keysOf (m["sessionData"]), split ("corvaleSessionId osName"));
            EXPECT_EQ (m["sessionData"]["corvaleSessionId"], juce::var (c.sessionCode));
            EXPECT_EQ (m["sessionData"]["osName"], juce::var ("Mac OSX 14.4"));
        }
    }
}

TEST (Manifest, SerialisedInJuceDefaultMultiLineLayout)
{
    // Background, connected with two ids and a successful upload with a key. The file goes by key,
    // so no Base64 is written, and the empty role lists are left out.
    auto f = baseFields (ZintPath::background);
    f.isAccountConnected = true;
    f.accountIds = { "acc-1", "acc-2" };
    f.corvaleSessionId = "ABC234";
    f.fileHasContent = true;
    f.upload = UploadOutcome::succeeded;
    f.sessionFileKey = "key-1";
    f.projectPath = "C:\\Music";
    f.projectName = "Caf\xc3\xa9";

    const juce::String expected = "{\r\n"
                                  "  \"manifestId\": \"QZ_Asset_Ableton_1700000000000\",\r\n"
                                  "  \"manifestHash\": \"" +
                                  f.manifestHash +
                                  "\",\r\n"
                                  "  \"projectPath\": \"C:\\\\Music\",\r\n"
                                  "  \"projectName\": \"Caf\\u00e9\",\r\n"
                                  "  \"sessionFilePath\": \"/Users/me/Music/Song Project/Song.als\",\r\n"
                                  "  \"accountId\": \"acc-1\",\r\n"
                                  "  \"accountIds\": [\r\n"
                                  "    \"acc-1\",\r\n"
                                  "    \"acc-2\"\r\n"
                                  "  ],\r\n"
                                  "  \"sessionData\": {\r\n"
                                  "    \"corvaleSessionId\": \"ABC234\",\r\n"
                                  "    \"osName\": \"Mac OSX 14.4\"\r\n"
                                  "  },\r\n"
                                  "  \"sessionFileKey\": \"key-1\",\r\n"
                                  "  \"sessionFileName\": \"Song.als\"\r\n"
                                  "}";
    // Built from UTF-8, so the name holds one accented character rather than two separate bytes.
    f.projectName = juce::String::fromUTF8 ("Caf\xc3\xa9");
    EXPECT_EQ (serialiseManifest (buildManifest (f)), expected);
}

TEST (Manifest, IdIsPrefixAndMilliseconds)
{
    // The prefix is followed by the milliseconds in decimal.
    EXPECT_EQ (makeManifestId (1700000000123), "QZ_Asset_Ableton_1700000000123");
    const auto now = makeManifestId (juce::Time::currentTimeMillis());
    ASSERT_TRUE (now.startsWith ("QZ_Asset_Ableton_"));
    const auto digits = now.fromFirstOccurrenceOf ("QZ_Asset_Ableton_", false, false);
    // The current time is expected to give 13 digits.
    EXPECT_EQ (digits.length(), 13);
    EXPECT_TRUE (digits.containsOnly ("0123456789"));
}

TEST (Manifest, Base64MatchesJuce)
{
    // A fixed seed makes a failing length repeat from run to run.
    std::mt19937 random (7);
    // Lengths 0 to 199 cover the empty input and every remainder mod 3, so every padding case.
    for (size_t n = 0; n < 200; ++n)
    {
        juce::MemoryBlock bytes (n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (char) random();

        // The buffer is prefilled with '?' and sized by base64Length, so a wrong length or an
        // unwritten byte shows in the comparison.
        std::string written (base64Length (n), '?');
        writeBase64 (bytes.getData(), n, written.data());
        ASSERT_EQ (juce::String (written), juce::Base64::toBase64 (bytes.getData(), n)) << "length " << n;
    }
}

// The streamed form must be byte for byte the text JSON::toString gives with the Base64 inside, for
// both paths and whatever the paths and names contain (quotes, backslashes, the key's own text, non-ASCII).
TEST (Manifest, EmbeddingWritesTheSameTextAsTheFullManifest)
{
    std::mt19937 random (11);
    const juce::String awkwardPaths[] = { "/Music/Song.als", "/Music/\"sessionFileBase64\": \"\"/Song.als",
                                          "/Music/a\\b\"c\"/Song.als",
                                          juce::String::fromUTF8 ("/M\xc3\xbcsik/\xe2\x99\xab.als") };

    // Lengths 1 to 4 cover both padded endings and one unpadded block; 100 and 4099 cover longer
    // runs.
    for (const auto path : { ZintPath::background, ZintPath::manual })
        for (const auto& awkward : awkwardPaths)
            for (const size_t n : { (size_t) 1, (size_t) 2, (size_t) 3, (size_t) 4, (size_t) 100, (size_t) 4099 })
            {
                SCOPED_TRACE (awkward + " / " + juce::String ((int) n));
                juce::MemoryBlock bytes (n);
                for (size_t i = 0; i < n; ++i)
                    bytes[i] = (char) random();

                auto f = baseFields (path);
                // The awkward text goes into two values. One path holds the Base64 key's own text,
                // so output that placed the file at that look-alike would differ from the
                // reference.
                f.sessionFilePath = awkward;
                f.projectName = awkward;
                f.isAccountConnected = true;
                f.accountIds = { "acc-1", "acc-2" };
                f.corvaleSessionId = "ABC234";
                f.fileHasContent = true;
                f.upload = UploadOutcome::failed;

                // The reference text is serialised with the Base64 already inside the manifest.
                f.sessionFileBase64 = juce::Base64::toBase64 (bytes.getData(), n);
                const auto full = serialiseManifest (buildManifest (f));

                // The streamed form gets an empty Base64 field plus the raw bytes, and must match
                // the reference character for character.
                f.sessionFileBase64 = {};
                const auto streamed = serialiseManifestEmbedding (buildManifest (f), bytes.getData(), n);
                ASSERT_EQ (streamed.toString(), full);
                // Compares UTF-8 byte counts, so non-ASCII paths are measured as they are written.
                ASSERT_EQ (streamed.getSize(), full.getNumBytesAsUTF8());
            }
}

TEST (Manifest, EmbeddingWithoutTheFileKeyIsThePlainText)
{
    // A successful upload with a key leaves the embedded file out, so the bytes handed over are
    // not written and the result equals the plain text.
    auto f = baseFields (ZintPath::background);
    f.fileHasContent = true;
    f.upload = UploadOutcome::succeeded;
    f.sessionFileKey = "key-1";
    const auto manifest = buildManifest (f);
    // sizeof counts the terminating NUL, so 8 bytes are passed.
    const char bytes[] = "ignored";
    EXPECT_EQ (serialiseManifestEmbedding (manifest, bytes, sizeof (bytes)).toString(), serialiseManifest (manifest));
}
