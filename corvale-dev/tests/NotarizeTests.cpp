/*
 * Tests the notarize endpoints through a running server. A manifest posted to /api/notarize is
 * fingerprinted by the SHA-256 of the exact bytes received. Its session file can be uploaded first
 * to /api/notarize/upload-als and named by the returned fileKey, or embedded as base64; either way
 * SessionHash of the file is compared with manifestHash. An accepted manifest becomes a Zint
 * numbered on from the session's earlier ones, while a mismatch is refused with 422 and nothing is
 * kept.
 */
#include "Codec.h"
#include "Crypto.h"
#include "ServerFixture.h"

#include <fstream>
#include <iterator>

namespace corvale::testing
{
namespace
{
using nlohmann::json;

// A manifest laid out the way the plug-in writes it (multi-line, two-space indent).
constexpr const char* manualManifest =
    "{\n"
    "  \"manifestId\": \"QZ_Asset_Ableton_1700000000000\",\n"
    "  \"manifestHash\": \"000000000001786100000000000143d400000000000527a90000000000049029\",\n"
    "  \"projectPath\": \"/Users/mira/Music/Song Project\",\n"
    "  \"projectName\": \"abc\",\n"
    "  \"accountId\": \"acc_0000000000000001\",\n"
    "  \"sessionFilePath\": \"/Users/mira/Music/Song Project/abc.als\",\n"
    "  \"sessionFileBase64\": \"YWJj\",\n"
    "  \"sessionFileName\": \"abc.als\",\n"
    "  \"sessionData\": {\n"
    "    \"corvaleSessionId\": \"ABC234\",\n"
    "    \"osName\": \"Mac OSX 14.5\"\n"
    "  }\n"
    "}";

// Points at an uploaded file by key instead of embedding it. It has two accounts, and acc_1 is
// both owner and primary.
json backgroundManifest (const std::string& fileKey, const std::string& hash)
{
    return json{ { "manifestId", "QZ_Asset_Ableton_1700000000001" },
                 { "manifestHash", hash },
                 { "projectPath", "/Users/mira/Music/Song Project" },
                 { "projectName", "Song" },
                 { "sessionFilePath", "/Users/mira/Music/Song Project/Song.als" },
                 { "accountId", "acc_1" },
                 { "accountIds", { "acc_1", "acc_2" } },
                 { "primaryAccounts", { "acc_1" } },
                 { "ownerAccounts", { "acc_1" } },
                 { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Mac OSX 14.5" } } },
                 { "sessionFileKey", fileKey },
                 { "sessionFileName", "Song.als" } };
}

class Notarize : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
    }

    // Sends the bytes as Song.als and expects success; returns the fileKey, or an empty string if
    // the answer has none.
    std::string upload (const std::string& bytes)
    {
        httplib::Headers headers{ { "X-File-Name", "Song.als" } };
        const auto answer =
            body (client().Put ("/api/notarize/upload-als", headers, bytes, "application/octet-stream"));
        EXPECT_EQ (answer.value ("success", false), true) << answer.dump();
        return answer.value ("fileKey", std::string());
    }
};

TEST_F (Notarize, FingerprintIsTheSha256OfTheExactBytesReceived)
{
    const auto result = postJson ("/api/notarize", manualManifest);
    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 200);
    const auto answer = body (result);
    EXPECT_EQ (answer.value ("success", false), true);
    EXPECT_EQ (answer.value ("fingerprintHash", ""),
               "fa6deda32053bb61b29b64314fdf8b03f5dfbdabb3918bdef88f8c61f4a80290");
    // hashVerified is true because the embedded file matched manifestHash.
    EXPECT_EQ (answer.value ("hashVerified", false), true);

    // The same manifest with other line breaks is other bytes, so another fingerprint.
    std::string crlf;
    // Turns each \n into \r\n, which is the same JSON but different bytes. A different fingerprint
    // shows the bytes are hashed without normalizing them.
    for (const char* p = manualManifest; *p != 0; ++p)
        crlf += *p == '\n' ? std::string ("\r\n") : std::string (1, *p);
    EXPECT_EQ (body (postJson ("/api/notarize", crlf)).value ("fingerprintHash", ""),
               "8ea8a42b054240a9fb7c30d14a61a4700a97bd45958cb821e4549d0c88371794");
}

TEST_F (Notarize, UploadedFileIsCheckedAgainstTheManifestHash)
{
    // Includes bytes outside ASCII, such as 0xff, so the key proves the upload kept binary content
    // unchanged.
    const std::string song = "<?xml version=\"1.0\"?><Ableton>\x01\x02\xff</Ableton>";
    const auto key = upload (song);
    EXPECT_EQ (key, Sha256::hex (song));

    const auto good = backgroundManifest (key, SessionHash::of (song)).dump();
    const auto ok = postJson ("/api/notarize", good);
    ASSERT_TRUE (ok);
    EXPECT_EQ (ok->status, 200);
    const auto answer = body (ok);
    // The fingerprint is the SHA-256 of the exact dumped text that was sent.
    EXPECT_EQ (answer.value ("fingerprintHash", ""), Sha256::hex (good));
    EXPECT_EQ (answer.value ("hashVerified", false), true);
    EXPECT_EQ (answer.value ("zintNumber", 0), 1);

    auto wrongHash = SessionHash::of (song);
    // Replaces the last hex digit with another value, so the hash always differs from the
    // original.
    wrongHash[63] = wrongHash[63] == '0' ? '1' : '0';
    const auto refused = postJson ("/api/notarize", backgroundManifest (key, wrongHash).dump());
    ASSERT_TRUE (refused);
    EXPECT_EQ (refused->status, 422);
    EXPECT_EQ (body (refused).value ("success", true), false);

    // Only the accepted Zint was kept, and the next one counts on from it.
    EXPECT_EQ (server->store().zintsForSession ("ABC234").size(), 1u);
    // Posting the same manifest again is accepted and numbered 2; the refused attempt took no
    // number.
    EXPECT_EQ (body (postJson ("/api/notarize", good)).value ("zintNumber", 0), 2);
}

TEST_F (Notarize, EmbeddedFileIsCheckedToo)
{
    // The embedded bytes no longer match the unchanged manifestHash. The 422 answer reports
    // computedHash for the bytes received.
    auto manifest = json::parse (manualManifest);
    manifest["sessionFileBase64"] = encodeBase64 ("abd");
    const auto refused = postJson ("/api/notarize", manifest.dump());
    ASSERT_TRUE (refused);
    EXPECT_EQ (refused->status, 422);
    EXPECT_EQ (body (refused).value ("computedHash", ""), SessionHash::of ("abd"));
}

// A manifest with no session code and no file is still accepted with 200, but hashVerified is
// false. It is stored as a Zint without a session, with fileSource "none".
TEST_F (Notarize, ManualZintWithoutSessionCodeOrFileIsKeptButNotVerified)
{
    auto manifest = json::parse (manualManifest);
    manifest.erase ("sessionData");
    manifest.erase ("sessionFileBase64");
    manifest.erase ("sessionFileName");
    const auto result = postJson ("/api/notarize", manifest.dump());
    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 200);
    EXPECT_EQ (body (result).value ("hashVerified", true), false);
    const auto loose = server->store().zintsWithoutSession (10);
    ASSERT_EQ (loose.size(), 1u);
    EXPECT_EQ (loose[0].fileSource, "none");
    EXPECT_FALSE (loose[0].hashVerified);
}

TEST_F (Notarize, RecordKeepsWhatTheManifestSaid)
{
    // The manifest is dumped with a two-space indent, and the fingerprint must be of that exact
    // text.
    const std::string song (5000, 'x');
    const auto key = upload (song);
    const auto text = backgroundManifest (key, SessionHash::of (song)).dump (2);
    ASSERT_EQ (postJson ("/api/notarize", text)->status, 200);
    const auto zints = server->store().zintsForSession ("ABC234");
    ASSERT_EQ (zints.size(), 1u);
    const auto& z = zints[0];
    EXPECT_EQ (z.fingerprint, Sha256::hex (text));
    EXPECT_EQ (z.fileSha256.value_or (""), key);
    EXPECT_EQ (z.fileSize, 5000);
    EXPECT_EQ (z.fileSource, "upload");
    EXPECT_EQ (z.osName, "Mac OSX 14.5");
    EXPECT_EQ (z.accountId, "acc_1");
    EXPECT_EQ (json::parse (z.accountsJson)["accountIds"], json ({ "acc_1", "acc_2" }));
    // The exact manifest is kept under its fingerprint.
    std::ifstream kept (std::filesystem::path (options.dataDir) / "blobs" / z.fingerprint, std::ios::binary);
    const std::string keptText ((std::istreambuf_iterator<char> (kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ (keptText, text);
}

TEST_F (Notarize, UploadIsStoredByContentAndLimited)
{
    // Exactly maxUploadBytes is accepted; one more byte is refused with 413.
    const std::string bytes (options.maxUploadBytes, 'u');
    EXPECT_EQ (upload (bytes), Sha256::hex (bytes));
    EXPECT_EQ (upload (bytes), Sha256::hex (bytes)); // same content, same key
    // Two uploads of the same content leave one blob whose size equals the content length.
    EXPECT_EQ (server->store().blobSize (Sha256::hex (bytes)).value_or (0), std::int64_t (bytes.size()));

    const auto tooLarge = client().Put ("/api/notarize/upload-als", bytes + "!", "application/octet-stream");
    ASSERT_TRUE (tooLarge);
    EXPECT_EQ (tooLarge->status, 413);
    // The refused content leaves no blob under its hash.
    EXPECT_FALSE (server->store().blobSize (Sha256::hex (bytes + "!")));
    // Nothing half-written is left behind.
    EXPECT_TRUE (std::filesystem::is_empty (std::filesystem::path (options.dataDir) / "tmp"));
}
} // namespace
} // namespace corvale::testing
