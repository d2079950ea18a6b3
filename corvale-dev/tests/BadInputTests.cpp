/*
 * Sends every endpoint of a running server a table of wrong requests. Each must get the expected
 * HTTP status and a JSON body with success false and an error that names the problem. Each case is
 * a hand-built raw request, so methods, headers and bodies an ordinary client would refuse to send
 * can be tried. Placeholders in paths and bodies are replaced with pairing and account ids that
 * SetUp creates on the live server, so a case can point at real objects. After each answer the
 * test checks that the service still reports healthy and that its store passes its integrity
 * check.
 */
#include "ServerFixture.h"

#include <cstdlib>
#include <cstring>

namespace corvale::testing
{
namespace
{
// One table row. name becomes the gtest test name, so it must be unique and use only letters,
// digits and underscores.
struct BadInput
{
    const char* name;
    std::string method, path, body;
    std::string extraHeaders; // complete header lines, each ending in \r\n
    int status;
    // Must not be empty: the test refuses an empty one, because every error text contains it.
    const char* errorContains;
};

// Test names in failure output instead of raw bytes.
void PrintTo (const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

// Holds the required manifest fields but no closing brace, so each case appends its own fields and
// then "}". The hash is 64 hexadecimal zeros.
const std::string validManifestStart = R"({"manifestId":"QZ_Asset_Ableton_1","manifestHash":")" +
                                       std::string (64, '0') +
                                       R"(","projectPath":"/p","projectName":"n","sessionFilePath":"/p/n.als")";

// deepJson(3) is "[[[]]]". Wrapped in {"a":...}, the NotarizeDeep case nests 41 levels.
std::string deepJson (int depth)
{
    return std::string (std::size_t (depth), '[') + std::string (std::size_t (depth), ']');
}

// Gives count comma-separated zeros, so manyZeros(3) is "0,0,0". NotarizeTooManyValues sends 30000
// of them in one array.
std::string manyZeros (int count)
{
    std::string text = "0";
    for (int i = 1; i < count; ++i)
        text += ",0";
    return text;
}

// The size cases sit just past round sizes: an upload of 1 MiB + 1 bytes, a pairing body of 4 KiB
// + 1 spaces and a notarize body holding a 256 KiB string. {DONE_PAIR} is a pairing already
// completed in SetUp, hence 409, and {OTHER_PAIR} belongs to session XYZ789, hence "another
// session". A malformed pairing id still reaches the pairing lookup, while an encoded slash is
// expected to match no endpoint at all.
const std::vector<BadInput> badInputs{
    // Upload
    { "UploadEmpty", "PUT", "/api/notarize/upload-als", "", "", 400, "empty" },
    { "UploadTooLarge", "PUT", "/api/notarize/upload-als", std::string ((1 << 20) + 1, 'x'), "", 413, "larger" },
    { "UploadCompressed", "PUT", "/api/notarize/upload-als", "abc", "Content-Encoding: gzip\r\n", 415, "Compressed" },
    { "UploadWrongMethod", "POST", "/api/notarize/upload-als", "abc", "", 405, "PUT" },
    // Notarize
    { "NotarizeEmpty", "POST", "/api/notarize", "", "", 400, "empty" },
    { "NotarizeMalformed", "POST", "/api/notarize", "{\"manifestId\":", "", 400, "Malformed JSON" },
    { "NotarizeTrailingGarbage", "POST", "/api/notarize", "{} x", "", 400, "Malformed JSON" },
    { "NotarizeArray", "POST", "/api/notarize", "[1,2]", "", 400, "JSON object" },
    { "NotarizeDeep", "POST", "/api/notarize", "{\"a\":" + deepJson (40) + "}", "", 400, "nested" },
    { "NotarizeByteOrderMark", "POST", "/api/notarize", "\xEF\xBB\xBF" + validManifestStart + "}", "", 400,
      "Malformed JSON" },
    { "NotarizeTooManyValues", "POST", "/api/notarize", "{\"x\":[" + manyZeros (30000) + "]}", "", 400,
      "too many values" },
    { "NotarizeRightToLeftOverrideInFileName", "POST", "/api/notarize",
      validManifestStart + R"(,"sessionFileName":"Song\u202Esla.exe","sessionFileBase64":"c2Vzc2lvbg=="})", "", 400,
      "control characters" },
    { "NotarizeMissingId", "POST", "/api/notarize", R"({"manifestHash":"00"})", "", 400, "Missing \"manifestId\"" },
    { "NotarizeIdNotString", "POST", "/api/notarize", R"({"manifestId":5})", "", 400,
      "\"manifestId\" must be a string" },
    { "NotarizeMissingProjectName", "POST", "/api/notarize",
      R"({"manifestId":"m","manifestHash":"00","projectPath":"/p","sessionFilePath":"/p/n.als"})", "", 400,
      "Missing \"projectName\"" },
    { "NotarizeHashNotHex", "POST", "/api/notarize",
      R"({"manifestId":"m","manifestHash":")" + std::string (64, 'Z') +
          R"(","projectPath":"/p","projectName":"n","sessionFilePath":"/p/n.als"})",
      "", 400, "hexadecimal" },
    { "NotarizeControlCharacters", "POST", "/api/notarize",
      R"({"manifestId":"m\n","manifestHash":"00","projectPath":"/p","projectName":"n","sessionFilePath":"/p/n.als"})",
      "", 400, "control characters" },
    { "NotarizeBadFileKey", "POST", "/api/notarize",
      validManifestStart +
          R"(,"sessionFileKey":"../../etc/passwd","sessionFileName":"n.als","sessionData":{"corvaleSessionId":"ABC234","osName":"x"}})",
      "", 400, "sessionFileKey" },
    { "NotarizeUnknownFileKey", "POST", "/api/notarize",
      validManifestStart + R"(,"sessionFileKey":")" + std::string (64, 'a') +
          R"(","sessionFileName":"n.als","sessionData":{"corvaleSessionId":"ABC234","osName":"x"}})",
      "", 404, "Unknown \"sessionFileKey\"" },
    { "NotarizeKeyWithoutSessionData", "POST", "/api/notarize",
      validManifestStart + R"(,"sessionFileKey":")" + std::string (64, 'a') + R"(","sessionFileName":"n.als"})", "",
      400, "Missing \"sessionData\"" },
    { "NotarizeKeyAndBase64", "POST", "/api/notarize",
      validManifestStart + R"(,"sessionFileKey":")" + std::string (64, 'a') +
          R"(","sessionFileBase64":"YWJj","sessionFileName":"n.als"})",
      "", 400, "not both" },
    { "NotarizeBadBase64", "POST", "/api/notarize",
      validManifestStart + R"(,"sessionFileBase64":"YW J","sessionFileName":"n.als"})", "", 400, "Base64" },
    { "NotarizeBase64WithoutName", "POST", "/api/notarize", validManifestStart + R"(,"sessionFileBase64":"YWJj"})", "",
      400, "sessionFileName" },
    { "NotarizeSessionDataNotObject", "POST", "/api/notarize", validManifestStart + R"(,"sessionData":"ABC234"})", "",
      400, "\"sessionData\" must be an object" },
    { "NotarizeBadSessionCode", "POST", "/api/notarize",
      validManifestStart + R"(,"sessionData":{"corvaleSessionId":"ABC1OI","osName":"x"}})", "", 400,
      "not a session code" },
    { "NotarizeAccountIdsNotArray", "POST", "/api/notarize", validManifestStart + R"(,"accountIds":"a,b"})", "", 400,
      "\"accountIds\" must be an array" },
    { "NotarizeTooLarge", "POST", "/api/notarize", "{\"x\":\"" + std::string (256 << 10, 'x') + "\"}", "", 413,
      "larger" },
    { "NotarizeWrongMethod", "GET", "/api/notarize", "", "", 405, "POST" },
    // Pairing
    { "InitiateMalformed", "POST", "/api/pair/initiate", "{deviceName:1}", "", 400, "Malformed JSON" },
    { "InitiateByteOrderMark", "POST", "/api/pair/initiate",
      "\xEF\xBB\xBF"
      R"({"deviceName":"Phone","sessionCode":"ABC234"})",
      "", 400, "Malformed JSON" },
    { "InitiateRightToLeftOverride", "POST", "/api/pair/initiate",
      R"({"deviceName":"Phone\u202Egpj.exe","sessionCode":"ABC234"})", "", 400, "control characters" },
    { "InitiateRawRightToLeftIsolate", "POST", "/api/pair/initiate",
      "{\"deviceName\":\"Phone\xE2\x81\xA7x\",\"sessionCode\":\"ABC234\"}", "", 400, "control characters" },
    { "InitiateMissingDevice", "POST", "/api/pair/initiate", R"({"sessionCode":"ABC234"})", "", 400,
      "Missing \"deviceName\"" },
    { "InitiateEmptyDevice", "POST", "/api/pair/initiate", R"({"deviceName":"","sessionCode":"ABC234"})", "", 400,
      "must not be empty" },
    { "InitiateBadCode", "POST", "/api/pair/initiate", R"({"deviceName":"d","sessionCode":"abc234"})", "", 400,
      "not a session code" },
    { "InitiateCodeNotString", "POST", "/api/pair/initiate", R"({"deviceName":"d","sessionCode":123456})", "", 400,
      "must be a string" },
    { "InitiateTooLarge", "POST", "/api/pair/initiate", std::string ((4 << 10) + 1, ' '), "", 413, "larger" },
    { "InitiateWrongMethod", "GET", "/api/pair/initiate", "", "", 405, "POST" },
    { "PairStatusUnknown", "GET", "/api/pair/" + std::string (32, 'a'), "", "", 404, "Unknown pairing id" },
    { "PairStatusMalformedId", "GET", "/api/pair/NOT-hex%20id", "", "", 404, "Unknown pairing id" },
    { "PairStatusTraversal", "GET", "/api/pair/..%2F..%2Fetc", "", "", 404, "No such endpoint" },
    { "PairStatusWrongMethod", "DELETE", "/api/pair/{PAIR}", "", "", 405, "GET" },
    // QR images
    { "QrMissingCode", "GET", "/api/qr/connect", "", "", 400, "Missing \"code\"" },
    { "QrBadCode", "GET", "/api/qr/connect?code=%3Cscript%3E", "", "", 400, "not a session code" },
    { "QrUnknownPairing", "GET", "/api/qr/connect?code=ABC234&pair=" + std::string (32, 'b'), "", "", 404,
      "Unknown pairing id" },
    { "QrPairingOfOtherSession", "GET", "/api/qr/connect?code=ABC234&pair={OTHER_PAIR}", "", "", 400,
      "another session" },
    { "QrWrongMethod", "POST", "/api/qr/connect?code=ABC234", "", "", 405, "GET" },
    { "QrPairUnknown", "GET", "/api/qr/pair/" + std::string (32, 'c') + ".png", "", "", 404, "Unknown pairing id" },
    // Contributors
    { "WalletsBadCode", "GET", "/api/session/abc/wallets", "", "", 400, "Not a session code" },
    { "WalletsUnknownSession", "GET", "/api/session/QQQQQQ/wallets", "", "", 404, "Unknown session code" },
    { "WalletsWrongMethod", "PUT", "/api/session/ABC234/wallets", "x", "", 405, "GET" },
    { "AliasesMissingIds", "GET", "/api/accounts/aliases", "", "", 400, "Missing \"ids\"" },
    { "AliasesOnlyCommas", "GET", "/api/accounts/aliases?ids=,,", "", "", 400, "names no account" },
    { "AliasesWrongMethod", "POST", "/api/accounts/aliases?ids=a", "", "", 405, "GET" },
    { "RemoveMalformed", "POST", "/api/accounts/sessions/remove-contributor", "nope", "", 400, "Malformed JSON" },
    { "RemoveMissingAccount", "POST", "/api/accounts/sessions/remove-contributor", R"({"sessionCode":"ABC234"})", "",
      400, "Missing \"removedAccountId\"" },
    { "RemoveUnknownSession", "POST", "/api/accounts/sessions/remove-contributor",
      R"({"removedAccountId":"{MEMBER}","sessionCode":"QQQQQQ"})", "", 404, "Unknown session code" },
    { "RemoveNotAMember", "POST", "/api/accounts/sessions/remove-contributor",
      R"({"removedAccountId":"acc_nobody","sessionCode":"ABC234"})", "", 404, "not a contributor" },
    { "RemoveWrongMethod", "GET", "/api/accounts/sessions/remove-contributor", "", "", 405, "POST" },
    // Phone page action
    { "ConnectUnknownAccount", "POST", "/api/connect", R"({"sessionCode":"ABC234","accountId":"acc_nobody"})", "", 404,
      "Unknown account id" },
    { "ConnectWithoutAlias", "POST", "/api/connect", R"({"sessionCode":"ABC234","alias":"   "})", "", 400,
      "\"alias\" must not be empty" },
    { "ConnectLeftToRightMarkInDisplayName", "POST", "/api/connect",
      R"({"sessionCode":"ABC234","alias":"mira","displayName":"Mira\u200E"})", "", 400, "control characters" },
    { "ConnectCompletedPairing", "POST", "/api/connect",
      R"({"sessionCode":"ABC234","pairingId":"{DONE_PAIR}","alias":"late"})", "", 409, "already been completed" },
    { "ConnectPairingOfOtherSession", "POST", "/api/connect",
      R"({"sessionCode":"ABC234","pairingId":"{OTHER_PAIR}","alias":"x"})", "", 409, "another session" },
    // Anything else
    { "UnknownPath", "GET", "/api/nothing-here", "", "", 404, "No such endpoint" },
    { "UnknownPathWithBody", "POST", "/api/nothing-here", "{}", "", 404, "No such endpoint" },
    { "UnknownMethod", "BREW", "/api/notarize", "", "", 405, "Method not allowed" },
};

// SetUp runs before every case, so each case starts its own server and creates its own pairings
// and account.
class BadInputTable : public ServerFixture, public ::testing::WithParamInterface<BadInput>
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        // The first pairing is completed through /api/connect with alias mira. That call also
        // returns the account id used for {MEMBER}, and the completed pairing becomes {DONE_PAIR}.
        // If no account id comes back, the case stops here.
        donePairing = newPairing ("ABC234");
        member = body (postJson ("/api/connect", nlohmann::json{ { "sessionCode", "ABC234" },
                                                                 { "pairingId", donePairing },
                                                                 { "alias", "mira" } }
                                                     .dump()))
                     .value ("accountId", std::string());
        ASSERT_FALSE (member.empty());
        // A second, still open pairing of the same session becomes {PAIR}, and a pairing of
        // session XYZ789 becomes {OTHER_PAIR}.
        pairing = newPairing ("ABC234");
        otherPairing = newPairing ("XYZ789");
    }

    // Replaces every occurrence of each placeholder, searching again from the start after each
    // replacement.
    std::string substitute (std::string text) const
    {
        const std::pair<const char*, std::string> values[] = { { "{PAIR}", pairing },
                                                               { "{OTHER_PAIR}", otherPairing },
                                                               { "{MEMBER}", member },
                                                               { "{DONE_PAIR}", donePairing } };
        for (const auto& [placeholder, value] : values)
            for (auto at = text.find (placeholder); at != std::string::npos; at = text.find (placeholder))
                text.replace (at, std::strlen (placeholder), value);
        return text;
    }

    std::string member, pairing, otherPairing, donePairing;
};

TEST_P (BadInputTable, AnswersAClearJsonError)
{
    const auto& c = GetParam();
    ASSERT_STRNE (c.errorContains, "") << "an empty expected text is found in every answer";
    const auto path = substitute (c.path);
    const auto requestBody = substitute (c.body);
    // Content-Length is taken from the substituted body, and the case's extra headers go just
    // before the blank line that ends the head. Connection: close asks the server to close after
    // it answers.
    const auto answer =
        raw (c.method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
             "Content-Length: " + std::to_string (requestBody.size()) + "\r\n" + c.extraHeaders + "\r\n" + requestBody);

    // The status digits start at offset 9, right after "HTTP/1.1 ", and atoi stops at the space
    // before the reason text.
    ASSERT_EQ (answer.compare (0, 9, "HTTP/1.1 "), 0) << answer.substr (0, 200);
    EXPECT_EQ (std::atoi (answer.c_str() + 9), c.status) << answer.substr (0, 400);

    const auto bodyStart = answer.find ("\r\n\r\n");
    ASSERT_NE (bodyStart, std::string::npos);
    // Parsing without exceptions turns a body that is not JSON into a value that fails the
    // is_object check, so the test does not abort.
    const auto parsed = nlohmann::json::parse (answer.substr (bodyStart + 4), nullptr, false);
    ASSERT_TRUE (parsed.is_object()) << answer.substr (0, 400);
    // The default of true makes a body without "success" fail this check.
    EXPECT_EQ (parsed.value ("success", true), false);
    EXPECT_NE (parsed.value ("error", std::string()).find (c.errorContains), std::string::npos) << parsed.dump();

    // The service keeps answering, and nothing was damaged.
    EXPECT_EQ (body (get ("/api/health")).value ("success", false), true);
    // The store's integrity check must answer exactly "ok" after every bad request.
    EXPECT_EQ (server->store().integrityCheck(), "ok");
}

// Each instance is named by the row's name field instead of a number.
INSTANTIATE_TEST_SUITE_P (Endpoints, BadInputTable, ::testing::ValuesIn (badInputs),
                          [] (const ::testing::TestParamInfo<BadInput>& info)
                          { return std::string (info.param.name); });
} // namespace
} // namespace corvale::testing
