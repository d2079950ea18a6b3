/*
 * Checks the saved plug-in state. encodeState writes a four-byte magic, a four-byte length, the
 * XML text of a VantorelState element and a trailing zero byte. decodeState reads that back,
 * accepts legacy and loosely written attributes, and returns an empty optional for blobs it cannot
 * read. The ProcessorState fixture drives VantorelProcessor through setStateInformation and
 * getStateInformation. It checks that a restore raises the notarization count to the receipts
 * beside the session file, keeps account-store data, writes no file, and leaves the model
 * unchanged when the blob is refused.
 */
#include "core/SessionState.h"
#include "core/VantorelProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace
{
// Builds a blob by hand in the same layout. storedLength and magic can be overridden to make
// corrupt headers.
juce::MemoryBlock blobFromXmlText (const juce::String& xmlText, std::optional<juce::int32> storedLength = {},
                                   juce::uint32 magic = 0x21324356)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) magic);
    // The length counts only the UTF-8 bytes of the XML, not the trailing zero. That is why the
    // tests treat the text as the blob size minus 9.
    out.writeInt (storedLength.value_or ((juce::int32) xmlText.getNumBytesAsUTF8()));
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    // flush trims the block down to the bytes written before it is returned.
    out.flush();
    return block;
}

juce::MemoryBlock blobFromAttributes (const juce::String& attributes, const juce::String& tag = "VantorelState")
{
    // Uses the declaration and the single space before the root tag that encodeState writes, as
    // the expected XML below shows.
    return blobFromXmlText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + " " + attributes + "/>");
}

// Every field is set away from its default, so a field dropped by the codec shows up as a
// difference.
SessionState sampleState()
{
    SessionState s;
    s.selectedFilePath = "/Users/me/Song.als";
    s.sessionFileName = "Song.als";
    s.autoNotarizeEnabled = true;
    s.isFileAttached = true;
    s.lastKnownModificationTimeMs = 1700000000123;
    s.notarizationCount = 3;
    s.accountIds = { "acc1", "acc2" };
    s.isAccountConnected = true;
    s.sessionPairingId = "p-1";
    s.sessionPairingCode = "PC";
    s.corvaleSessionId = "ABC234";
    return s;
}
} // namespace

TEST (StateCodec, WritesTheExactBlob)
{
    const auto blob = encodeState (sampleState());
    const juce::String xml (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantorelState selectedFilePath=\"/Users/me/Song.als\" "
        "sessionFileName=\"Song.als\" autoNotarizeEnabled=\"1\" isFileAttached=\"1\" "
        "lastKnownModificationTimeMs=\"1700000000123\" notarizationCount=\"3\" accountIds=\"acc1;acc2\" "
        "isAccountConnected=\"1\" sessionPairingId=\"p-1\" sessionPairingCode=\"PC\" "
        "corvaleSessionId=\"ABC234\"/>");

    const auto expected = blobFromXmlText (xml);
    // Comparing sizes first gives a clearer failure than a byte mismatch.
    ASSERT_EQ (blob.getSize(), expected.getSize());
    EXPECT_EQ (blob, expected);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    // The header's length field, read as little-endian, equals the blob size minus 4 magic bytes,
    // 4 length bytes and 1 trailing zero.
    EXPECT_EQ ((size_t) (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24)), blob.getSize() - 9);
}

TEST (StateCodec, DefaultModelAndEscapingRoundTrip)
{
    SessionState empty;
    const auto emptyBlob = encodeState (empty);
    // Skips the eight header bytes and leaves out the trailing zero.
    const juce::String text (static_cast<const char*> (emptyBlob.getData()) + 8, emptyBlob.getSize() - 9);
    EXPECT_TRUE (text.contains ("autoNotarizeEnabled=\"0\" isFileAttached=\"0\" lastKnownModificationTimeMs=\"0\" "
                                "notarizationCount=\"0\" accountIds=\"\" isAccountConnected=\"0\""));

    auto odd = sampleState();
    // Quotes, an ampersand, angle brackets, an apostrophe and non-ASCII UTF-8 must all survive XML
    // escaping.
    odd.selectedFilePath = "/tmp/a \"quoted\" & <odd> 'name' \xc3\xa9.als";
    odd.sessionFileName = juce::String::fromUTF8 ("caf\xc3\xa9 & co.als");
    odd.lastKnownModificationTimeMs = -5;
    odd.notarizationCount = -2;
    const auto blob = encodeState (odd);
    const juce::String oddText (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    EXPECT_TRUE (oddText.contains ("&amp;"));
    EXPECT_TRUE (oddText.contains ("lastKnownModificationTimeMs=\"-5\""));

    const auto decoded = decodeState (blob.getData(), blob.getSize());
    ASSERT_TRUE (decoded.has_value());
    // Equality of the whole struct shows that every field, including the negative numbers,
    // survives the round trip.
    EXPECT_EQ (*decoded, odd);
}

TEST (StateCodec, RestoresCraftedBlobs)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        std::function<void (const SessionState&)> check;
    };

    // Loose forms decodeState accepts: legacy wallet names, "true" as a flag value, empty list
    // pieces, a root tag in another letter case, missing attributes, and a stored length longer
    // than the blob.
    const std::vector<Case> cases{
        { "legacy wallet attributes", blobFromAttributes ("walletAddresses=\"w1;w2\" isWalletConnected=\"1\""),
          [] (const SessionState& s)
          {
              EXPECT_EQ (s.accountIds, juce::StringArray ({ "w1", "w2" }));
              EXPECT_TRUE (s.isAccountConnected);
          } },
        { "new ids win over legacy ones",
          blobFromAttributes ("accountIds=\"a\" walletAddresses=\"w1;w2\" isAccountConnected=\"1\""),
          [] (const SessionState& s) { EXPECT_EQ (s.accountIds, juce::StringArray ({ "a" })); } },
        { "connected but no ids", blobFromAttributes ("accountIds=\"\" isAccountConnected=\"1\""),
          [] (const SessionState& s)
          {
              // A connected flag with no account ids is read as not connected.
              EXPECT_TRUE (s.accountIds.isEmpty());
              EXPECT_FALSE (s.isAccountConnected);
          } },
        { "empty pieces between separators stay",
          blobFromAttributes ("accountIds=\"a;;b\" isAccountConnected=\"true\""),
          [] (const SessionState& s)
          {
              EXPECT_EQ (s.accountIds, juce::StringArray ({ "a", "", "b" }));
              EXPECT_TRUE (s.isAccountConnected);
          } },
        { "negative time and count",
          blobFromAttributes ("lastKnownModificationTimeMs=\"-1234567890123\" notarizationCount=\"-3\""),
          [] (const SessionState& s)
          {
              EXPECT_EQ (s.lastKnownModificationTimeMs, -1234567890123);
              EXPECT_EQ (s.notarizationCount, -3);
          } },
        { "root tag in another letter case",
          blobFromAttributes ("sessionFileName=\"x.als\" corvaleSessionId=\"QWERTY\"", "vantorelSTATE"),
          [] (const SessionState& s)
          {
              EXPECT_EQ (s.sessionFileName, "x.als");
              EXPECT_EQ (s.corvaleSessionId, "QWERTY");
          } },
        { "missing attributes take defaults", blobFromAttributes ("sessionPairingId=\"pid\""),
          [] (const SessionState& s)
          {
              SessionState expected;
              expected.sessionPairingId = "pid";
              EXPECT_EQ (s, expected);
          } },
        { "stored length longer than the blob",
          blobFromXmlText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantorelState notarizationCount=\"7\"/>",
                           100000),
          [] (const SessionState& s) { EXPECT_EQ (s.notarizationCount, 7); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = decodeState (c.blob.getData(), c.blob.getSize());
        ASSERT_TRUE (decoded.has_value());
        c.check (*decoded);
    }
}

TEST (StateCodec, IgnoresBlobsItCannotRead)
{
    const auto good = encodeState (sampleState());
    const juce::String goodXml (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // Refused cases: a blob of header alone, a wrong magic, a zero or negative length, broken XML,
    // a stored length that cuts the XML short, text that is not XML, and another root tag.
    const std::vector<Case> cases{
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "empty", juce::MemoryBlock() },
        { "wrong magic", blobFromXmlText (goodXml, {}, 0x12345678) },
        { "zero length", blobFromXmlText (goodXml, 0) },
        { "negative length", blobFromXmlText (goodXml, -5) },
        { "broken xml", blobFromXmlText ("<?xml version=\"1.0\"?> <VantorelState notarizationCount=\"3") },
        { "truncated by its stored length", blobFromXmlText (goodXml, 20) },
        { "not xml", blobFromXmlText ("hello world") },
        { "another root", blobFromAttributes ("notarizationCount=\"3\"", "OtherState") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (decodeState (c.blob.getData(), c.blob.getSize()).has_value());
    }
}

//==============================================================================================
class ProcessorState : public ::testing::Test
{
protected:
    test::TempDir temp;

    // Writes Song.als and numbered receipt files under Vantorel/Drevo beside it, then returns the
    // session file.
    juce::File sessionWithReceipts (std::initializer_list<int> numbers)
    {
        auto session = temp.write ("Song.als", "session");
        for (auto n : numbers)
            temp.write ("Vantorel/Drevo/Song_zint" + juce::String (n) + "_drevo.json", "{}");
        return session;
    }

    static void restore (VantorelProcessor& p, const SessionState& s)
    {
        const auto blob = encodeState (s);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }
};

TEST_F (ProcessorState, RaisesTheCountToReceiptsButNeverLowersIt)
{
    // Receipts 1, 5 and 2 raise a stored count of 2 to 5. The result follows the highest number,
    // not the three files.
    const auto session = sessionWithReceipts ({ 1, 5, 2 });
    VantorelProcessor p;

    auto s = sampleState();
    s.selectedFilePath = session.getFullPathName();
    s.notarizationCount = 2;
    restore (p, s);
    EXPECT_EQ (p.notarizationCount, 5);

    // A stored count of 9 is above the highest receipt, 5, so it is kept.
    s.notarizationCount = 9;
    restore (p, s);
    EXPECT_EQ (p.notarizationCount, 9);
}

TEST_F (ProcessorState, MissingFileKeepsCountAndPath)
{
    VantorelProcessor p;
    auto s = sampleState();
    // The session file does not exist, so no receipts are read and the stored count and path
    // stand.
    s.selectedFilePath = temp.file ("Gone.als").getFullPathName();
    s.notarizationCount = 4;
    restore (p, s);
    EXPECT_EQ (p.notarizationCount, 4);
    EXPECT_EQ (p.selectedFilePath, s.selectedFilePath);
}

TEST_F (ProcessorState, RestoreReplacesSessionFieldsAndKeepsAccountData)
{
    VantorelProcessor p;
    p.primaryAccounts = { "acc1" };
    p.accountAliases["acc1"] = "Alias";
    p.accountIds = { "fromStore" };
    p.isAccountConnected = true;
    p.contributorsChanged = true;
    p.backgroundNotarizationStatus = 2;

    // The blob has the connected flag set but no account ids.
    const auto blob = blobFromAttributes ("accountIds=\"\" isAccountConnected=\"1\" notarizationCount=\"1\"");
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_TRUE (p.accountIds.isEmpty());
    EXPECT_FALSE (p.isAccountConnected);
    EXPECT_EQ (p.notarizationCount, 1);
    // Fields the blob does not carry keep the values they had before the restore.
    EXPECT_EQ (p.primaryAccounts, juce::StringArray ({ "acc1" }));
    EXPECT_EQ (p.accountAliases["acc1"], "Alias");
    EXPECT_TRUE (p.contributorsChanged);
    EXPECT_EQ (p.backgroundNotarizationStatus, 2);
    EXPECT_FALSE (p.getGlobalPrefsFile().exists()) << "restoring writes nothing";
}

TEST_F (ProcessorState, IgnoredBlobKeepsTheModel)
{
    VantorelProcessor p;
    restore (p, sampleState());
    const auto before = p.captureState();

    const auto bad = blobFromAttributes ("notarizationCount=\"3\"", "Other");
    p.setStateInformation (bad.getData(), (int) bad.getSize());
    // Cuts the same blob to its first 4 bytes, then passes null with zero length; both must be
    // ignored.
    p.setStateInformation (bad.getData(), 4);
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (p.captureState(), before);
}

TEST_F (ProcessorState, GetStateWritesTheModel)
{
    VantorelProcessor p;
    restore (p, sampleState());
    juce::MemoryBlock out;
    p.getStateInformation (out);
    // Restoring sampleState and reading it back gives exactly the bytes encodeState writes for it.
    EXPECT_EQ (out, encodeState (sampleState()));
}
