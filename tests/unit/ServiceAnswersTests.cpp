/*
 * Tests the parsers that turn a service answer's text into answer structs. Each parser sets ok
 * only when the text is a JSON object, and then reads success and its own fields, each
 * independently of the others. The tests cover how loosely typed values are read, the exact
 * "completed" status rule, the optional contributor roles, and the order of account names. They
 * also check that numbers no int64 or double can hold, in members that are read or unread, spoil
 * nothing else. Finally they check that nesting beyond maxAnswerNesting is refused by
 * parseAnswerJson before any parsing.
 */
#include "service/ServiceAnswers.h"
#include "support/JucePrinters.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace
{
// Texts that are not a JSON object: every parser reports them as not ok.
const char* const notObjects[] = {
    "", "garbage", "[{\"success\":true}]", "\"success\"", "true", "null", "{\"success\":"
};
} // namespace

// Every parser is run on every text in notObjects. A truncated object, an array holding a valid
// object, and bare JSON scalars all give ok false. The helpers completed() and usable() are false
// as well.
TEST (ServiceAnswers, NonObjectsAreNotOk)
{
    for (auto* text : notObjects)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (parseUploadAnswer (text).ok);
        EXPECT_FALSE (parseNotarizeAnswer (text).ok);
        EXPECT_FALSE (parsePairInitiateAnswer (text).ok);
        EXPECT_FALSE (parsePairStatusAnswer (text).ok);
        EXPECT_FALSE (parsePairStatusAnswer (text).completed());
        EXPECT_FALSE (parseSessionContributorsAnswer (text).ok);
        EXPECT_FALSE (parseSessionContributorsAnswer (text).usable());
        EXPECT_FALSE (parseAccountNamesAnswer (text).ok);
    }
}

TEST (ServiceAnswers, UploadAndNotarize)
{
    struct Case
    {
        const char* text;
        bool success;
        const char* value;
    };
    // An answer is ok whenever it is an object. A missing success reads false, the number 1 reads
    // true and the string "false" reads false. fileKey is still read when success is false, and
    // the number 42 is read as the text "42".
    const Case uploads[] = {
        { R"({"success":true,"fileKey":"k-1"})", true, "k-1" },   { R"({"success":true})", true, "" },
        { R"({"success":false,"fileKey":"k-1"})", false, "k-1" }, { R"({"fileKey":"k-1"})", false, "k-1" },
        { R"({"success":1,"fileKey":42})", true, "42" },          { R"({"success":"false"})", false, "" },
    };
    for (const auto& c : uploads)
    {
        const auto a = parseUploadAnswer (c.text);
        EXPECT_TRUE (a.ok) << c.text;
        EXPECT_EQ (a.success, c.success) << c.text;
        EXPECT_EQ (a.fileKey, c.value) << c.text;
    }

    // An empty object is still ok, with success false and an empty hash.
    const Case notarizations[] = {
        { R"({"success":true,"fingerprintHash":"fp"})", true, "fp" },
        { R"({"success":true})", true, "" },
        { R"({"success":false,"fingerprintHash":"fp"})", false, "fp" },
        { R"({})", false, "" },
    };
    for (const auto& c : notarizations)
    {
        const auto a = parseNotarizeAnswer (c.text);
        EXPECT_TRUE (a.ok) << c.text;
        EXPECT_EQ (a.success, c.success) << c.text;
        EXPECT_EQ (a.fingerprintHash, c.value) << c.text;
    }
}

TEST (ServiceAnswers, PairInitiate)
{
    const auto full = parsePairInitiateAnswer (
        R"({"success":true,"pairingId":"p-1","qrCodeUrl":"https://cdn.example/q.png","error":""})");
    EXPECT_TRUE (full.ok);
    EXPECT_TRUE (full.success);
    EXPECT_EQ (full.pairingId, "p-1");
    EXPECT_EQ (full.qrCodeUrl, "https://cdn.example/q.png");
    EXPECT_TRUE (full.error.isEmpty());

    // A refusal is still ok. It carries success false and the error text, with the other fields
    // left empty.
    const auto refused = parsePairInitiateAnswer (R"({"success":false,"error":"Session full"})");
    EXPECT_TRUE (refused.ok);
    EXPECT_FALSE (refused.success);
    EXPECT_EQ (refused.error, "Session full");
    EXPECT_TRUE (refused.pairingId.isEmpty());
    EXPECT_TRUE (refused.qrCodeUrl.isEmpty());
}

TEST (ServiceAnswers, PairStatusCompletesOnlyOnExactStatus)
{
    struct Case
    {
        const char* text;
        bool completed;
    };
    // completed() needs success true and a status of exactly "completed". A different letter case,
    // a trailing space, success false or a missing success all fail it.
    const Case cases[] = {
        { R"({"success":true,"status":"completed","accountId":"a1","alias":"Al","displayName":"Al B"})", true },
        { R"({"success":true,"status":"Completed"})", false },
        { R"({"success":true,"status":"completed "})", false },
        { R"({"success":true,"status":"pending"})", false },
        { R"({"success":false,"status":"completed"})", false },
        { R"({"status":"completed"})", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parsePairStatusAnswer (c.text).completed(), c.completed) << c.text;

    const auto done = parsePairStatusAnswer (cases[0].text);
    EXPECT_EQ (done.accountId, "a1");
    EXPECT_EQ (done.alias, "Al");
    EXPECT_EQ (done.displayName, "Al B");

    // completed() does not depend on the account fields. They simply stay empty when absent.
    const auto bare = parsePairStatusAnswer (R"({"success":true,"status":"completed"})");
    EXPECT_TRUE (bare.completed());
    EXPECT_TRUE (bare.accountId.isEmpty() && bare.alias.isEmpty() && bare.displayName.isEmpty());
}

TEST (ServiceAnswers, SessionContributors)
{
    // Entries that are not objects are dropped, so four of the five entries remain. An entry
    // without accountId is kept with an empty id. role is taken as written, comma included.
    // contributorRoles is set for any array, even an empty one, and left unset for a string.
    const auto a = parseSessionContributorsAnswer (R"({"success":true,"accounts":[
        {"accountId":"a1","role":"owner,primary","alias":"Al","displayName":"Al B","contributorRoles":["Producer","Mixer"]},
        "not an object",
        {"accountId":"a2","role":"contributor","contributorRoles":[]},
        {"accountId":"a3","contributorRoles":"Producer"},
        {"role":"owner"}
    ]})");
    ASSERT_TRUE (a.usable());
    ASSERT_EQ (a.accounts.size(), 4u);

    EXPECT_EQ (a.accounts[0].accountId, "a1");
    EXPECT_EQ (a.accounts[0].role, "owner,primary");
    EXPECT_EQ (a.accounts[0].alias, "Al");
    EXPECT_EQ (a.accounts[0].displayName, "Al B");
    EXPECT_EQ (a.accounts[0].contributorRoles, juce::StringArray ("Producer", "Mixer"));

    EXPECT_EQ (a.accounts[1].accountId, "a2");
    ASSERT_TRUE (a.accounts[1].contributorRoles.has_value()); // an empty array still counts
    EXPECT_TRUE (a.accounts[1].contributorRoles->isEmpty());
    EXPECT_TRUE (a.accounts[1].alias.isEmpty());

    EXPECT_FALSE (a.accounts[2].contributorRoles.has_value()); // not an array
    EXPECT_TRUE (a.accounts[3].accountId.isEmpty());
    EXPECT_EQ (a.accounts[3].role, "owner");
}

TEST (ServiceAnswers, SessionContributorsUsableOnlyWithSuccessAndAnArray)
{
    struct Case
    {
        const char* text;
        bool usable;
        size_t count;
    };
    // usable() needs both success true and accounts as an array. Accounts are still read when
    // success is false or missing. An object in place of the array yields no accounts.
    const Case cases[] = {
        { R"({"success":true,"accounts":[]})", true, 0 },
        { R"({"success":false,"accounts":[{"accountId":"a"}]})", false, 1 },
        { R"({"accounts":[{"accountId":"a"}]})", false, 1 },
        { R"({"success":true,"accounts":{"accountId":"a"}})", false, 0 },
        { R"({"success":true})", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto a = parseSessionContributorsAnswer (c.text);
        EXPECT_TRUE (a.ok) << c.text;
        EXPECT_EQ (a.usable(), c.usable) << c.text;
        EXPECT_EQ (a.accounts.size(), c.count) << c.text;
    }
}

TEST (ServiceAnswers, AccountNames)
{
    // accountInfo maps ids to objects. Entries whose value is not an object ("b2") are skipped, an
    // empty object ("c3") is kept, and the answer's own order is kept, not sorted, so z9 comes
    // before a1.
    const auto a = parseAccountNamesAnswer (R"({"success":false,"accountInfo":{
        "z9":{"alias":"Zed","displayName":"Zed Z"},
        "a1":{"alias":"Al"},
        "b2":"not an object",
        "c3":{}
    }})");
    EXPECT_TRUE (a.ok);
    ASSERT_EQ (a.names.size(), 3u); // in answer order; "success" is not looked at
    EXPECT_EQ (a.names[0].accountId, "z9");
    EXPECT_EQ (a.names[0].alias, "Zed");
    EXPECT_EQ (a.names[0].displayName, "Zed Z");
    EXPECT_EQ (a.names[1].accountId, "a1");
    EXPECT_TRUE (a.names[1].displayName.isEmpty());
    EXPECT_EQ (a.names[2].accountId, "c3");

    // A missing accountInfo, an array or a string still give ok with no names.
    for (auto* text : { R"({})", R"({"accountInfo":[{"alias":"x"}]})", R"({"accountInfo":"x"})" })
    {
        const auto none = parseAccountNamesAnswer (text);
        EXPECT_TRUE (none.ok) << text;
        EXPECT_TRUE (none.names.empty()) << text;
    }
}

namespace
{
/** The answer with members nobody reads, numbers no int64 or no double holds, put first into every object. */
juce::String withBigNumbers (const juce::String& answer)
{
    // The members are inserted after every "{", nested objects included. Their values overflow or
    // underflow a double, or exceed int64. In the names answer they also land inside accountInfo,
    // where their values are numbers rather than objects, so they are skipped and exactly two
    // names remain.
    return answer.replace ("{", R"({"ts": 1734048000123456789, "big": 1e400, "neg": -99999999999999999999, )"
                                R"("tiny": 1e-400, "list": [1e999, 123456789012345678901234567890], )");
}

// The accounts are compared field by field, sizes first, so a failure points at the differing
// field.
template <typename Answer>
void expectSameContributors (const Answer& got, const Answer& want)
{
    ASSERT_EQ (got.accounts.size(), want.accounts.size());
    for (size_t i = 0; i < got.accounts.size(); ++i)
    {
        EXPECT_EQ (got.accounts[i].accountId, want.accounts[i].accountId);
        EXPECT_EQ (got.accounts[i].role, want.accounts[i].role);
        EXPECT_EQ (got.accounts[i].alias, want.accounts[i].alias);
        EXPECT_EQ (got.accounts[i].displayName, want.accounts[i].displayName);
        EXPECT_EQ (got.accounts[i].contributorRoles, want.accounts[i].contributorRoles);
    }
}
} // namespace

TEST (ServiceAnswers, MembersWithNumbersNobodyCanHoldNeverSpoilAnAnswer)
{
    const juce::String upload = R"({"success":true,"fileKey":"files/k-1"})";
    const juce::String notarize = R"({"success":true,"fingerprintHash":"fp-1"})";
    const juce::String initiate = R"({"success":true,"pairingId":"p-1","qrCodeUrl":"https://q.example/1.png"})";
    const juce::String status = R"({"success":true,"status":"completed","accountId":"a1","alias":"Al",)"
                                R"("displayName":"Al B"})";
    const juce::String contributors = R"({"success":true,"accounts":[{"accountId":"a1","role":"owner",)"
                                      R"("alias":"Al","displayName":"Al B","contributorRoles":["Mixer"]},)"
                                      R"({"accountId":"a2","role":"contributor"}]})";
    const juce::String names = R"({"accountInfo":{"a1":{"alias":"Al","displayName":"Al B"},"a2":{"alias":"Bo"}}})";
    const juce::String removal = R"({"success":true})";

    // Each enlarged text must still parse to an object at the top, so the huge numbers do not make
    // the parse fail as a whole.
    for (const auto& text : { upload, notarize, initiate, status, contributors, names, removal })
        ASSERT_TRUE (parseAnswerJson (withBigNumbers (text)).isObject()) << withBigNumbers (text);

    const auto u = parseUploadAnswer (withBigNumbers (upload));
    EXPECT_TRUE (u.ok && u.success);
    EXPECT_EQ (u.fileKey, "files/k-1");

    const auto n = parseNotarizeAnswer (withBigNumbers (notarize));
    EXPECT_TRUE (n.ok && n.success);
    EXPECT_EQ (n.fingerprintHash, "fp-1");

    const auto i = parsePairInitiateAnswer (withBigNumbers (initiate));
    EXPECT_TRUE (i.ok && i.success);
    EXPECT_EQ (i.pairingId, "p-1");
    EXPECT_EQ (i.qrCodeUrl, "https://q.example/1.png");

    const auto st = parsePairStatusAnswer (withBigNumbers (status));
    EXPECT_TRUE (st.completed());
    EXPECT_EQ (st.accountId, "a1");
    EXPECT_EQ (st.alias, "Al");
    EXPECT_EQ (st.displayName, "Al B");

    const auto c = parseSessionContributorsAnswer (withBigNumbers (contributors));
    EXPECT_TRUE (c.usable());
    // The result must match the parse of the same text without the added members.
    expectSameContributors (c, parseSessionContributorsAnswer (contributors));
    EXPECT_EQ (c.accounts.size(), 2u);

    const auto a = parseAccountNamesAnswer (withBigNumbers (names));
    EXPECT_TRUE (a.ok);
    ASSERT_EQ (a.names.size(), 2u);
    EXPECT_EQ (a.names[0].accountId, "a1");
    EXPECT_EQ (a.names[0].displayName, "Al B");
    EXPECT_EQ (a.names[1].alias, "Bo");
}

TEST (ServiceAnswers, AUsedMemberNobodyCanHoldFailsAloneAndReadsAsMissing)
{
    // A success value no double can hold reads as false without affecting ok or the fingerprint
    // hash.
    const auto n = parseNotarizeAnswer (R"({"success":1e400,"fingerprintHash":"fp-1"})");
    EXPECT_TRUE (n.ok);
    EXPECT_FALSE (n.success);
    EXPECT_EQ (n.fingerprintHash, "fp-1");

    const auto u = parseUploadAnswer (R"({"success":true,"fileKey":-1e999})");
    EXPECT_TRUE (u.ok && u.success);
    // A fileKey that overflows reads as empty while success stays true.
    EXPECT_TRUE (u.fileKey.isEmpty());

    const auto c = parseSessionContributorsAnswer (
        R"({"success":true,"accounts":[{"accountId":"a1","alias":1e-999,"displayName":"Al B"}]})");
    ASSERT_TRUE (c.usable());
    ASSERT_EQ (c.accounts.size(), 1u);
    EXPECT_EQ (c.accounts[0].accountId, "a1");
    // An alias of 1e-999 reads as empty while the neighbouring displayName is still read.
    EXPECT_TRUE (c.accounts[0].alias.isEmpty());
    EXPECT_EQ (c.accounts[0].displayName, "Al B");

    // An integer beyond 64 bits is a number still: what JUCE's conversions make of a double.
    const auto big = parseUploadAnswer (R"({"success":true,"fileKey":99999999999999999999})");
    // 99999999999999999999 exceeds int64, is read as the double 1e20, and fileKey becomes
    // juce::var's text for that double.
    EXPECT_TRUE (big.success);
    EXPECT_EQ (big.fileKey, juce::var (1e20).toString());
}

TEST (ServiceAnswers, DeepNestingIsRefusedBeforeParsing)
{
    // Deep enough to overflow the recursive parser's stack if it ever got this text.
    const auto deep = "{\"success\":true,\"x\":" + juce::String::repeatedString ("[", 2000000) + "}";
    // Two million '[' are refused by the depth check, so parseAnswerJson returns void and the
    // parser reports ok false.
    EXPECT_FALSE (parseUploadAnswer (deep).ok);
    EXPECT_TRUE (parseAnswerJson (deep).isVoid());

    // With the outer object counted, this text nests exactly maxAnswerNesting deep and parses. The
    // next text nests one level deeper and is refused.
    const auto atLimit = juce::String::repeatedString ("[", maxAnswerNesting - 1) +
                         juce::String::repeatedString ("]", maxAnswerNesting - 1);
    EXPECT_TRUE (parseAnswerJson ("{\"a\":" + atLimit + "}").isObject());
    const auto overLimit =
        juce::String::repeatedString ("[", maxAnswerNesting) + juce::String::repeatedString ("]", maxAnswerNesting);
    EXPECT_TRUE (parseAnswerJson ("{\"a\":" + overLimit + "}").isVoid());

    // Brackets inside strings do not count.
    const auto inString = "{\"success\":true,\"fileKey\":\"" + juce::String::repeatedString ("[{\\\"", 500) + "\"}";
    const auto answer = parseUploadAnswer (inString);
    EXPECT_TRUE (answer.ok);
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (answer.fileKey, juce::String::repeatedString ("[{\"", 500));
}
