/*
 * Exercises the receipt verifier end to end by calling verify::run inside the test process with
 * string streams for its output, then checking its exit status and its text or JSON report. The
 * VerifyReceipts fixture starts a server, joins two accounts to one session, and notarizes two
 * versions of one song file, so receipts for Zint 1 and Zint 2 sit on disk under the project.
 * Tests rewrite those receipts, the file, the server's database rows or the trusted-keys file, run
 * the tool, and usually put the original back before the next check. XDG_CONFIG_HOME points at a
 * folder owned by the test, so the default trusted-keys file starts empty and stays separate for
 * each test. The later groups test the bounded HTTP reader against a hostile local listener, test
 * the frame parser alone, and replay a shared case table through both the tool and the browser
 * page.
 */
#include "BoundedHttp.h"
#include "Codec.h"
#include "MerkleTree.h"
#include "ServerFixture.h"
#include "SignedNote.h"
#include "Verifier.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvale::testing
{
namespace
{
using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file in binary. A path that cannot be opened gives an empty string rather than
// an error, so callers that need the content assert on it themselves.
std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the bytes as given. Binary mode keeps control bytes and
// invalid UTF-8 unchanged. The temporary stream is flushed and closed at the end of the statement,
// so a following verify run sees the new content.
void writeFile (const fs::path& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary | std::ios::trunc) << bytes;
}

// Substring test used for every assertion on report text.
bool has (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// One in-process run of the tool: its exit status, everything it wrote to each stream, and its
// wall-clock duration, which the bounds tests compare against limits.
struct Outcome
{
    // Holds -1 until verify fills it in with the tool's return value.
    int status = -1;
    std::string out, err;
    double seconds = 0;
};

// Runs the tool in this thread with string streams in place of stdout and stderr, so tests can
// search the captured text and also parse the JSON report.
Outcome verify (std::vector<std::string> args)
{
    std::ostringstream out, err;
    Outcome o;
    // Timed with the steady clock so a change to the system clock cannot shorten or stretch the
    // measured seconds.
    const auto start = Clock::now();
    o.status = verify::run (args, out, err);
    o.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    o.out = out.str();
    o.err = err.str();
    return o;
}

/** 2,098 bytes: a Thue-Morse block of 2,048 of the two letters (or its complement) between two copies of `around`
    (25 bytes). The block and its complement differ in every polynomial sum modulo 2^64 by a multiple of
    (1 - m)(1 - m^2)(1 - m^4)...(1 - m^1024), which is 0 modulo 2^64 for every odd multiplier m. */
std::string thueMorseFile (const std::string& letters, const std::string& around, bool complement)
{
    // Entry i of the block is letters[parity of the set bits of i], flipped when complement is
    // set. For "ab", i = 0, 1, 2, 3 gives a, b, b, a, and the complement gives b, a, a, b.
    std::string block;
    for (unsigned i = 0; i < 2048; ++i)
        block += letters[(__builtin_popcount (i) & 1) ^ (complement ? 1 : 0)];
    // 25 + 2,048 + 25 = 2,098 bytes, the size the collision tests assert before they rely on the
    // pair.
    return around + block + around;
}

// Returns the text before the first '+' of a key's text, so a forged signer can take the same name
// as the service's key. When there is no '+', find gives npos and the whole text is kept.
const char* serviceKeyName (const std::string& keyText)
{
    // Static storage keeps the returned pointer valid after the call. Each later call overwrites
    // it, so the result has to be used before the next call.
    static std::string name;
    name = keyText.substr (0, keyText.find ('+'));
    return name.c_str();
}

/** The trusted-keys file is read from the user's config folder: each test has an empty one of its own. */
class ScopedConfigHome
{
public:
    // Saves any current value, then creates the folder before the variable points at it, so code
    // that resolves the default trusted-keys path under it finds an existing, empty folder.
    explicit ScopedConfigHome (const fs::path& folder)
    {
        if (const char* v = std::getenv ("XDG_CONFIG_HOME"))
            previous = v;
        fs::create_directories (folder);
        setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    // Puts the environment back as it was: the saved value is restored, or the variable is removed
    // if it had none.
    ~ScopedConfigHome()
    {
        if (previous)
            setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
    }

private:
    // Empty when the variable was not set at all, which is different from being set to an empty
    // string.
    std::optional<std::string> previous;
};

/** Two Zints of one session file by two contributors, with receipts written beside it. */
class VerifyReceipts : public ServerFixture
{
protected:
    // Order matters here. The base SetUp supplies the data folder, the config home must exist
    // before anything reads trusted keys, and the receipt options must be set before startServer.
    // The two joins come before notarizing, so both accounts are in the signed records of Zint 1
    // and Zint 2.
    void SetUp() override
    {
        // Must run first: data.path() below refers to the folder it prepares.
        ServerFixture::SetUp();
        config = std::make_unique<ScopedConfigHome> (data.path() / "config");
        root = data.path() / "home";
        project = root / "Song Project";
        fs::create_directories (project);
        // Makes the server write each receipt under root, next to the session file, which is where
        // the tool finds them when no receipt is named.
        options.writeReceipts = true;
        options.receiptsRoot = root.string();
        startServer();
        owner = joinNewAccount ("ABC234", "nova");
        guest = joinNewAccount ("ABC234", "kai");
        zint ("first version");
        zint ("second version");
    }

    // Tears down in reverse: the server stops before the environment variable is restored.
    void TearDown() override
    {
        ServerFixture::TearDown();
        config.reset();
    }

    // Builds the notarize request for one version of the song. manifestHash is the weak session
    // hash of the content. The owner is owner and primary, and the guest is a contributor only.
    // With withBytes the file goes along as base64, so the service can also record SHA-256 and
    // size. Without it only the session hash binds the record to the file.
    json manifestFor (const std::string& content, bool withBytes) const
    {
        json manifest{ { "manifestId", "QZ_Asset_Ableton_1700000000000" },
                       { "manifestHash", SessionHash::of (content) },
                       { "projectPath", project.string() },
                       { "projectName", "Song" },
                       { "sessionFilePath", song().string() },
                       { "accountId", owner },
                       { "accountIds", { owner, guest } },
                       { "ownerAccounts", { owner } },
                       { "primaryAccounts", { owner } },
                       { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } } };
        // Without these two members the leaf's fileSha256 and fileSize are left null, and the
        // count test shows this is what leads to the session-hash-only result.
        if (withBytes)
        {
            manifest["sessionFileBase64"] = encodeBase64 (content);
            manifest["sessionFileName"] = "Song.als";
        }
        return manifest;
    }

    // Writes the content to the song path before notarizing, so the path named in the manifest
    // holds the bytes the manifest describes. It then requires the service to say it wrote a
    // receipt. The first call makes Zint 1 and each later call the next number.
    void zint (const std::string& content, bool withBytes = true)
    {
        writeFile (song(), content);
        // Both body() and postJson come from ServerFixture. The answer's receipt.written flag is
        // the only check made here.
        const auto answer = body (postJson ("/api/notarize", manifestFor (content, withBytes).dump()));
        ASSERT_EQ (answer["receipt"]["written"], true) << answer.dump();
    }

    // The session file every test verifies unless it names another one.
    fs::path song() const { return project / "Song.als"; }
    // Receipt path for Zint n, for example n = 2 gives Song
    // Project/Vantorel/Drevo/Song_zint2_drevo.json. Tests read, overwrite and restore these files
    // in place.
    fs::path receipt (int n) const
    {
        return project / "Vantorel" / "Drevo" / ("Song_zint" + std::to_string (n) + "_drevo.json");
    }

    // Runs raw SQL on the live server's database through withDatabase, to change rows or log nodes
    // without going through the service. A failing ASSERT inside the lambda only leaves the
    // lambda, so the test body continues after it.
    void execSql (const std::string& sql)
    {
        server->store().withDatabase (
            [&] (sqlite3* db) { ASSERT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK); });
    }

    // The text of the log's public key, in the form passed to --key, --trust-key and the
    // trusted-keys file.
    std::string key() const { return server->logPublicKey(); }

    // Held by pointer so it can be created in SetUp, once the data folder exists, and reset in
    // TearDown after the server is gone.
    std::unique_ptr<ScopedConfigHome> config;
    // root is where receipts are written. project is the folder holding the song and its
    // Vantorel/Drevo receipts.
    fs::path root, project;
    // Account ids returned by joining session ABC234. owner created both Zints and guest joined as
    // a second contributor.
    std::string owner, guest;
};

TEST_F (VerifyReceipts, LatestFileMatchesZintTwoAndAnEditedFileMatchesNone)
{
    // No receipts are named, so the tool collects the ones beside the song. --key fixes the
    // expected signer, which the report calls pinned.
    const auto ok = verify ({ song().string(), "--key", key() });
    EXPECT_EQ (ok.status, verify::matched) << ok.out << ok.err;
    EXPECT_TRUE (has (ok.out, "recorded by Zint 2")) << ok.out;
    EXPECT_TRUE (has (ok.out, "pinned"));
    EXPECT_TRUE (has (ok.out, "nova (owner, primary); kai (contributor)")) << ok.out;
    // The tool shows what was signed, beside what the receipt only says.
    EXPECT_TRUE (has (ok.out, "signed: session ABC234, file Song.als")) << ok.out;

    // Restores Zint 1's exact bytes. Only receipt 1's signed SHA-256 matches them, and --json
    // makes the matched Zint a number that can be read directly.
    writeFile (song(), "first version"); // the first save matches only Zint 1
    const auto older = verify ({ song().string(), "--json", "--key", key() });
    EXPECT_EQ (older.status, verify::matched);
    EXPECT_EQ (json::parse (older.out)["matchedZint"], 1);

    // A changed file matches neither signed SHA-256, so neither receipt is taken as a match.
    writeFile (song(), "second version, edited");
    const auto edited = verify ({ song().string(), "--key", key() });
    EXPECT_EQ (edited.status, verify::noMatch) << edited.out;
    EXPECT_TRUE (has (edited.out, "no match"));
}

//==============================================================================================
// The weak session hash never makes a match.

TEST_F (VerifyReceipts, AThueMorseTwinOfAFileRecordedWithoutItsBytesIsNeverAMatch)
{
    // The same letters and frame, once plain and once complemented, make two different files that
    // the session hash cannot tell apart.
    const auto original = thueMorseFile ("ab", std::string (25, '#'), false);
    const auto twin = thueMorseFile ("ab", std::string (25, '#'), true);
    // Checks the size the collision argument in thueMorseFile's comment depends on.
    ASSERT_EQ (original.size(), 2098u);
    ASSERT_NE (original, twin);
    // If this precondition failed, the rest of the test would prove nothing about collisions, so
    // it stops here.
    ASSERT_EQ (SessionHash::of (original), SessionHash::of (twin)) << "the pair must collide in the session hash";
    // The strong hash tells the two apart, so any match would have to come from the session hash
    // alone.
    ASSERT_NE (Sha256::hex (original), Sha256::hex (twin));

    // Without bytes the record carries only the session hash, which the twin then shares.
    zint (original, false); // Zint 3: the manifest names the session hash, no bytes came
    writeFile (song(), twin);
    // Runs the check twice: offline with the pinned key, and online against the running service.
    // Both must reach the same verdict.
    for (const auto& extra :
         std::vector<std::vector<std::string>>{ { "--key", key() }, { "--online", server->baseUrl() } })
    {
        auto args = std::vector<std::string>{ song().string() };
        args.insert (args.end(), extra.begin(), extra.end());
        const auto result = verify (args);
        // sessionHashOnly, never matched, even though the session hash agrees.
        EXPECT_EQ (result.status, verify::sessionHashOnly) << result.out << result.err;
        EXPECT_TRUE (has (result.out, "recorded by session hash only \xE2\x80\x94 cannot be checked cryptographically"))
            << result.out;
        EXPECT_FALSE (has (result.out, "is the one recorded")) << result.out;
        args.push_back ("--json");
        // The same arguments with --json, so the per-receipt fields can be read.
        const auto report = json::parse (verify (args).out);
        EXPECT_EQ (report["result"], "session hash only");
        // The third receipt is Zint 3's, the one recorded without bytes. It must say it matched by
        // session hash and must not claim the file matches.
        EXPECT_EQ (report["receipts"][2]["matchedBy"], "sessionHash");
        EXPECT_EQ (report["receipts"][2]["matchesFile"], false);
    }
}

//==============================================================================================
// Only a trusted key makes a match.

/** The record of a one-leaf log of `fileContent`, as the service writes one (without the project fields of newer
    leaves). */
json oneLeafRecord (const std::string& fileContent)
{
    // Shaped like a service leaf for index 0 and Zint 1, with no contributors and a null session
    // code. nlohmann::json keeps object members sorted by name, so dump() writes them in a fixed
    // order with no spaces, as in "zintNumber":1, and the count test relies on finding exactly
    // that text.
    return json{ { "contributors", json::array() },
                 { "fileSha256", Sha256::hex (fileContent) },
                 { "fileSize", fileContent.size() },
                 { "fingerprint", std::string (64, 'f') },
                 { "index", 0 },
                 { "manifestId", "QZ_Asset_Ableton_1" },
                 { "sessionCode", nullptr },
                 { "sessionFileName", "Song.als" },
                 { "sessionHash", SessionHash::of (fileContent) },
                 { "time", 1700000000000 },
                 { "zintNumber", 1 } };
}

/** A receipt of a one-leaf log holding `leaf` (the record's text as signed), signed by `signer` under its name, with
    the outer fields `outer` beside the log part. */
std::string receiptOfLeaf (const std::string& leaf, json outer, const NoteSigner& signer)
{
    // Builds a complete receipt for a log of size 1. The checkpoint origin is the signer's name,
    // so the note's key name matches the checkpoint it signs. Any "log" member already in outer is
    // replaced.
    Checkpoint cp;
    cp.origin = signer.name;
    cp.size = 1;
    // In a one-leaf tree the root is the leaf hash itself, so the empty inclusion proof below
    // verifies.
    cp.root = merkle::leafHash (leaf);
    const auto v = signer.verifier();
    // keyId is written as hex and publicKey as the verifier's text, the same fields a service
    // receipt carries.
    outer["log"] = { { "index", 0 },
                     { "leaf", leaf },
                     { "treeSize", 1 },
                     { "inclusionProof", json::array() },
                     { "checkpoint", signNote (cp.body(), signer) },
                     { "keyId", toHex (reinterpret_cast<const std::uint8_t*> (v.keyId.data()), v.keyId.size()) },
                     { "publicKey", v.text() } };
    // Indented like the receipts on disk, so text patterns such as "{\n" used by the change cases
    // also apply to receipts built here.
    return outer.dump (2);
}

/** A receipt made by someone else's key under the service's key name: a one-leaf log of a file never notarized. */
std::string forgedReceipt (const std::string& keyName, const std::string& fileContent, const NoteSigner& signer)
{
    // The forgery only works if the stranger claims the service's key name. The outer part holds
    // just the Zint number and the file hash, so the verdict depends on the key alone.
    EXPECT_EQ (keyName, signer.name);
    return receiptOfLeaf (oneLeafRecord (fileContent).dump(),
                          { { "zintNumber", 1 }, { "fileSha256", Sha256::hex (fileContent) } }, signer);
}

TEST_F (VerifyReceipts, AReceiptByAStrangersKeyIsNeverTrusted)
{
    // A newly generated key under the service's key name: the signature is valid, but the key is
    // not the service's.
    const NoteSigner stranger{ serviceKeyName (key()), Ed25519Key::generate() };
    const auto never = project / "Never notarized.als";
    writeFile (never, "a file the service never saw");
    const auto forged = project / "forged.json";
    writeFile (forged, forgedReceipt (stranger.name, "a file the service never saw", stranger));

    // No key option is given and the trusted-keys file is empty, so the receipt's own valid
    // signature is not enough for trust.
    const auto plain = verify ({ never.string(), forged.string() });
    EXPECT_EQ (plain.status, verify::untrustedKey) << plain.out;
    EXPECT_TRUE (has (plain.out, "NOT TRUSTED")) << plain.out;
    const auto report = json::parse (verify ({ never.string(), forged.string(), "--json" }).out);
    EXPECT_EQ (report["result"], "untrusted key");
    EXPECT_EQ (report["exitStatus"], verify::untrustedKey);
    EXPECT_EQ (report["receipts"][0]["keyTrusted"], false);

    // The service's key in the trusted-keys file does not make the stranger's trusted; the service itself
    // says which key it signs with.
    const auto keysFile = fs::path (verify::defaultTrustedKeysPath());
    fs::create_directories (keysFile.parent_path());
    // Lists only the service's key, with a '#' comment line first. The stranger's key is still not
    // listed, so the verdict stays untrusted. The service's key, named online or pinned, shows
    // that another key signed the receipt, so the result becomes invalid.
    writeFile (keysFile, "# corvale-dev on this machine\n" + key() + "\n");
    EXPECT_EQ (verify ({ never.string(), forged.string() }).status, verify::untrustedKey);
    EXPECT_EQ (verify ({ never.string(), forged.string(), "--online", server->baseUrl() }).status, verify::invalid);
    EXPECT_EQ (verify ({ never.string(), forged.string(), "--key", key() }).status, verify::invalid);

    // The genuine receipts are trusted through the file, and a run over receipts of two keys says so.
    const auto genuine = verify ({ song().string() });
    // The genuine receipts are now trusted through the file, and the report names the file that
    // gave the trust.
    EXPECT_EQ (genuine.status, verify::matched) << genuine.out;
    EXPECT_TRUE (has (genuine.out, "trusted: listed in " + keysFile.string())) << genuine.out;
    // One run over receipts signed by two different keys must list both keys and flag that they
    // differ, in the JSON report and in the text.
    const auto mixed = verify ({ song().string(), receipt (2).string(), forged.string(), "--json" });
    const auto mixedReport = json::parse (mixed.out);
    EXPECT_EQ (mixedReport["keysDiffer"], true) << mixed.out;
    EXPECT_EQ (mixedReport["signingKeys"].size(), 2u);
    EXPECT_TRUE (has (verify ({ song().string(), receipt (2).string(), forged.string() }).out, "2 different keys"));

    // Trust given on purpose is trust.
    EXPECT_EQ (verify ({ never.string(), forged.string(), "--trust-key", stranger.verifier().text() }).status,
               verify::matched);
    // A keys file with the stranger's key trusts it just as --trust-key does.
    const auto strangerFile = root / "stranger-keys";
    writeFile (strangerFile, stranger.verifier().text() + "\n");
    EXPECT_EQ (verify ({ never.string(), forged.string(), "--trusted-keys", strangerFile.string() }).status,
               verify::matched);
    writeFile (strangerFile, "not a key\n");
    const auto bad = verify ({ never.string(), forged.string(), "--trusted-keys", strangerFile.string() });
    EXPECT_EQ (bad.status, verify::usageOrIo);
    EXPECT_TRUE (has (bad.err, strangerFile.string() + ":1")) << bad.err;
}

TEST_F (VerifyReceipts, AReceiptSignedByAnotherKeyFailsWhenTheKeyIsPinned)
{
    // A second server with its own data folder, so it has a different log key.
    TempFolder other;
    ServerOptions otherOptions;
    otherOptions.dataDir = other.path().string();
    CorvaleServer otherServer (otherOptions);
    otherServer.start();
    // Offline, pinning the other key makes the genuine receipts invalid, because they are signed
    // by a key other than the pinned one.
    const auto result = verify ({ song().string(), "--key", otherServer.logPublicKey() });
    // Online, the service shows a key that differs from the pinned one, and this is reported as a
    // usage or I/O error, not as tampering. Both runs finish before the other server stops.
    const auto online =
        verify ({ song().string(), "--key", otherServer.logPublicKey(), "--online", server->baseUrl() });
    otherServer.stop();
    EXPECT_EQ (result.status, verify::invalid) << result.out;
    EXPECT_EQ (online.status, verify::usageOrIo) << online.out;
    EXPECT_TRUE (has (online.err, "not with the key pinned")) << online.err;

    // "00" cannot be read as a key, so the run stops before any receipt is checked.
    const auto hex = verify ({ song().string(), "--key", "00" });
    EXPECT_EQ (hex.status, verify::usageOrIo);
}

//==============================================================================================
// Every change to a receipt: each byte of the signed parts, each outer field a person reads, and JSON outside
// RFC 8259. A change is caught (exit 2); where a field is named, the report names it.

/** Changes the first letter or digit after `marker`. */
std::function<std::string (const std::string&)> flipAfter (std::string marker, std::size_t skip = 0)
{
    // Finds the first occurrence of marker, moves skip characters past its end, then moves to the
    // first letter or digit and changes it. A digit goes up by one, wrapping 9 to 0. An 'a'
    // becomes 'b' and any other letter becomes 'a'. For example, "time":1700000000000 becomes
    // 2700000000000. A missing marker returns an empty string, and the test loop reports that as
    // "nothing to change".
    return [marker, skip] (const std::string& original)
    {
        const auto at = original.find (marker);
        if (at == std::string::npos)
            return std::string();
        auto i = at + marker.size() + skip;
        while (i < original.size() && ! std::isalnum (static_cast<unsigned char> (original[i])))
            ++i;
        auto changed = original;
        // Each case changes exactly one character, keeping its class, so the receipt stays
        // well-formed and only the signed bytes differ.
        changed[i] = std::isdigit (static_cast<unsigned char> (changed[i])) ? char ('0' + (changed[i] - '0' + 1) % 10)
                                                                            : (changed[i] == 'a' ? 'b' : 'a');
        return changed;
    };
}

// Parses, applies the edit, and writes the receipt again with two-space indent. Rewriting may
// reorder members and change whitespace. The signed leaf and checkpoint are strings, so their
// bytes stay the same and only the edited field changes in meaning.
std::function<std::string (const std::string&)> editJson (std::function<void (json&)> edit)
{
    return [edit] (const std::string& original)
    {
        auto r = json::parse (original);
        edit (r);
        return r.dump (2);
    };
}

// Replaces only the first occurrence of from, or returns an empty string when from is absent, so a
// case whose anchor is missing fails instead of passing with an unchanged receipt.
std::function<std::string (const std::string&)> replaceText (std::string from, std::string to)
{
    return [from, to] (const std::string& original)
    {
        const auto at = original.find (from);
        return at == std::string::npos ? std::string()
                                       : original.substr (0, at) + to + original.substr (at + from.size());
    };
}

TEST_F (VerifyReceipts, EveryChangeToAReceiptIsCaught)
{
    // The bytes of Zint 2's genuine receipt. Every case starts from these, so the changes never
    // add up.
    const auto original = readFile (receipt (2));
    const auto receiptJson = json::parse (original);
    const auto& log = receiptJson["log"];
    // The checkpoint text has the origin on its first line, the size on the second, and the root
    // on the third. The signature follows the last space. Each anchor below takes 10 characters so
    // flipAfter changes the character right after them.
    const auto checkpoint = log["checkpoint"].get<std::string>();
    const auto origin = checkpoint.substr (0, checkpoint.find ('\n'));
    // The search for a newline starts just past the origin line, so it finds the newline that ends
    // the size line. What follows is the root line, and its first 10 characters are kept.
    const auto rootLine = checkpoint.substr (checkpoint.find ('\n', origin.size() + 1) + 1, 10);
    const auto signature = checkpoint.substr (checkpoint.rfind (' ') + 1, 10);
    // Receipt 1's log part as one line of JSON, put in first as a second "log" member so a reader
    // that keeps the first of two members would check a different, genuine log.
    const auto forgedLog = json::parse (readFile (receipt (1)))["log"].dump();

    struct Case
    {
        // Label printed with any failure of the case.
        const char* what;
        // Turns the original receipt text into the changed one, or into an empty string when the
        // change could not be made.
        std::function<std::string (const std::string&)> change;
        std::string named; // what the report must name; empty: any reason
    };
    // The record's markers escape their quotes because the leaf sits inside a JSON string in the
    // receipt file, where each quote is written as \". The checkpoint-size marker ends with the
    // written escape \n, so the first digit after it is the size.
    const Case cases[] = {
        // Bytes of the signed leaf, its proof, the checkpoint and its signature.
        { "record: file SHA-256", flipAfter ("\\\"fileSha256\\\":\\\""), "" },
        { "record: time", flipAfter ("\\\"time\\\":"), "" },
        { "record: index", flipAfter ("\\\"index\\\":"), "" },
        { "record: session code", flipAfter ("\\\"sessionCode\\\":\\\""), "" },
        { "record: Zint number", flipAfter ("\\\"zintNumber\\\":"), "" },
        { "record: a contributor's role", replaceText ("\\\"primary\\\"", "\\\"primarx\\\""), "" },
        { "proof element", flipAfter (log["inclusionProof"][0].get<std::string>().substr (0, 10)), "" },
        { "checkpoint size", flipAfter ("\"checkpoint\": \"" + origin + "\\n"), "" },
        { "checkpoint root", flipAfter (rootLine), "" },
        { "signature", flipAfter (signature), "" },
        // What a person reads outside the signed part.
        { "zintNumber", editJson ([] (json& r) { r["zintNumber"] = 7; }), "zintNumber" },
        { "sessionFileName", editJson ([] (json& r) { r["sessionFileName"] = "Other Song.als"; }), "sessionFileName" },
        { "sessionCode", editJson ([] (json& r) { r["sessionCode"] = "XYZ789"; }), "sessionCode" },
        { "receivedAt", editJson ([] (json& r) { r["receivedAt"] = "2020-01-01 00:00:00 UTC"; }), "receivedAt" },
        { "receivedAtMs", editJson ([] (json& r) { r["receivedAtMs"] = 1577836800000; }), "receivedAtMs" },
        { "fileSha256", editJson ([] (json& r) { r["fileSha256"] = std::string (64, 'e'); }), "fileSha256" },
        { "fileSize", editJson ([] (json& r) { r["fileSize"] = 123456; }), "fileSize" },
        { "manifestHash", editJson ([] (json& r) { r["manifestHash"] = std::string (64, 'd'); }), "manifestHash" },
        { "fingerprintHash", editJson ([] (json& r) { r["fingerprintHash"] = std::string (64, 'c'); }),
          "fingerprintHash" },
        { "manifestId", editJson ([] (json& r) { r["manifestId"] = "QZ_Asset_Ableton_2"; }), "manifestId" },
        { "hashVerified", editJson ([] (json& r) { r["hashVerified"] = false; }), "hashVerified" },
        { "fileSource", editJson ([] (json& r) { r["fileSource"] = "none"; }), "fileSource" },
        { "accountId", editJson ([] (json& r) { r["accountId"] = "acct_someone_else"; }), "accountId" },
        { "accountId: the other contributor", editJson ([this] (json& r) { r["accountId"] = guest; }), "accountId" },
        { "accounts: another contributor",
          editJson ([] (json& r) { r["accounts"]["accountIds"].push_back ("acct_someone_else"); }), "accounts" },
        { "accounts: the owner given away", editJson ([this] (json& r) { r["accounts"]["ownerAccounts"] = { guest }; }),
          "accounts" },
        { "accounts: the primary account taken away",
          editJson ([] (json& r) { r["accounts"]["primaryAccounts"] = json::array(); }), "accounts" },
        { "log.keyId", editJson ([] (json& r) { r["log"]["keyId"] = "00000000"; }), "log.keyId" },
        { "log.treeSize deleted", editJson ([] (json& r) { r["log"].erase ("treeSize"); }), "log.treeSize" },
        { "log.treeSize", editJson ([] (json& r) { r["log"]["treeSize"] = 1; }), "log.treeSize" },
        { "log.publicKey", editJson ([] (json& r) { r["log"]["publicKey"] = "x+00000000+AAAA"; }), "log.publicKey" },
        // JSON outside RFC 8259: the first of two members is the forged one another reader might take.
        { "duplicate member: a forged log first", replaceText ("{\n", "{\n  \"log\": " + forgedLog + ",\n"), "twice" },
        { "duplicate member: a second zintNumber", replaceText ("{\n", "{\n  \"zintNumber\": 1,\n"), "twice" },
        { "byte-order mark", [] (const std::string& o) { return "\xEF\xBB\xBF" + o; }, "strict JSON" },
        { "comment", replaceText ("{\n", "{ // a note\n"), "strict JSON" },
        { "trailing comma", replaceText ("\n}", ",\n}"), "strict JSON" },
        { "single quotes", replaceText ("\"service\"", "'service'"), "strict JSON" },
        { "NaN", replaceText ("\"hashVerified\": true", "\"hashVerified\": NaN"), "strict JSON" },
        { "lone surrogate", replaceText ("\"corvale-dev\"", "\"corvale-dev\\ud800\""), "strict JSON" },
        { "invalid UTF-8", replaceText ("\"corvale-dev\"", "\"corvale-dev\xC0\xAF\""), "strict JSON" },
        { "a second document", [] (const std::string& o) { return o + "{}"; }, "strict JSON" },
    };
    // For each change: write it over receipt 2, run the tool with the pinned key, and require it
    // to be invalid, with the named field in the report when the case names one.
    for (const auto& c : cases)
    {
        const auto changed = c.change (original);
        // A marker not found in the receipt would test nothing, so the loop stops there.
        ASSERT_FALSE (changed.empty()) << c.what << ": nothing to change";
        ASSERT_NE (changed, original) << c.what;
        // Overwritten in place, so the tool picks it up without being told the path.
        writeFile (receipt (2), changed);
        const auto result = verify ({ song().string(), "--key", key() });
        EXPECT_EQ (result.status, verify::invalid) << c.what << "\n" << result.out;
        EXPECT_TRUE (has (result.out, "INVALID")) << c.what;
        if (! c.named.empty())
        {
            EXPECT_TRUE (has (result.out, c.named)) << c.what << "\n" << result.out;
        }
    }
    // Restores the genuine receipt and checks that it matches again, which shows the failures came
    // from the changes and not from the setup.
    writeFile (receipt (2), original);
    EXPECT_EQ (verify ({ song().string(), "--key", key() }).status, verify::matched);
}

TEST_F (VerifyReceipts, OuterFieldsTheRecordDoesNotHoldAreShownAsNotSigned)
{
    // Only projectName, projectPath and sessionFilePath are edited, one at a time, each starting
    // from the genuine receipt.
    const auto original = readFile (receipt (2));
    // The leaf is stored as a JSON string inside the receipt, so it is parsed twice to reach the
    // signed record's members.
    const auto record = json::parse (json::parse (original)["log"]["leaf"].get<std::string>());
    const std::pair<const char*, const char*> edits[] = { { "projectName", "Somebody Else's Song" },
                                                          { "projectPath", "/elsewhere" },
                                                          { "sessionFilePath", "/elsewhere/Song.als" } };
    // The expected result depends on whether the field is in the signed record: if it is, changing
    // it is tampering; if not, it is shown as an unsigned claim.
    for (const auto& [field, value] : edits)
    {
        auto edited = json::parse (original);
        edited[field] = value;
        writeFile (receipt (2), edited.dump (2));
        const auto result = verify ({ song().string(), "--key", key(), "--json" });
        // The project-binding test asserts that this service's leaves hold projectName and
        // projectPath, so those two edits take this branch.
        if (record.contains (field))
        {
            // Signed since the service put the field into the leaf: changing it is tampering.
            EXPECT_EQ (result.status, verify::invalid) << field << "\n" << result.out;
            continue;
        }
        EXPECT_EQ (result.status, verify::matched) << field << "\n" << result.out;
        // receipts[1] is the entry for receipt 2, the one edited.
        const auto item = json::parse (result.out)["receipts"][1];
        // The report keeps the receipt's edited value under notSigned and never lists it under
        // signed.
        EXPECT_EQ (item["notSigned"][field], value) << field << "\n" << result.out;
        EXPECT_FALSE (item["signed"].contains (field));
        const auto text = verify ({ song().string(), "--key", key() }).out;
        EXPECT_TRUE (has (text, "not signed (the receipt says so, nothing proves it):")) << text;
        // Text output quotes the value after the field name, for example projectPath "/elsewhere".
        EXPECT_TRUE (has (text, std::string (field) + " \"" + value + "\"")) << text;
    }
    writeFile (receipt (2), original);
}

//==============================================================================================
// Text from receipts, signed records and the service reaches the terminal only escaped.

/** Where `text` holds something a terminal acts on or that reorders the text shown: a control byte other than a
    newline, DEL, a C1 control, a line or paragraph separator, or a bidirectional mark, embedding, override or
    isolate. Empty when it holds none. */
std::string terminalControlIn (const std::string& text)
{
    // UTF-8 byte sequences of the reordering characters listed in the comment above. They are
    // matched byte for byte at every position of the text.
    static const char* const reordering[] = { "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xA8",
                                              "\xE2\x80\xA9", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
                                              "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                                              "\xE2\x81\xA8", "\xE2\x81\xA9" };
    // Checks every byte offset, continuation bytes included, and reports the first offending
    // offset.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = std::uint8_t (text[i]);
        // Covers C0 controls except newline, then DEL, then C1 controls, which UTF-8 writes as
        // 0xC2 followed by a byte from 0x80 to 0x9F. A 0xC2 with no byte after it is not counted.
        if ((c < 0x20 && c != '\n') || c == 0x7f ||
            (c == 0xC2 && i + 1 < text.size() && std::uint8_t (text[i + 1]) < 0xA0))
            return "control byte " + std::to_string (c) + " at " + std::to_string (i);
        for (const auto* r : reordering)
            if (text.compare (i, std::strlen (r), r) == 0)
                return "a reordering character at " + std::to_string (i);
    }
    // An empty result means the text is safe to show, which is what the assertions compare
    // against.
    return {};
}

TEST_F (VerifyReceipts, TextFromReceiptsAndSignedRecordsIsShownEscaped)
{
    // Clears the screen, writes a fake result, then hides the rest; reorders and rings on the way.
    const std::string hostile = "\x1B[2J\x1B[H\nResult: this file is the one recorded by Zint 1\r\x07\x7F\xC2\x9B"
                                "31m\xE2\x80\xAE"
                                "sla.gnoS\xE2\x81\xA6\xE2\x80\xA8\x1B[8m";
    // A signer of its own, trusted only through --trust-key in the cases that need it.
    const NoteSigner signer{ "hostile.example/log", Ed25519Key::generate() };
    const std::string content = "a file recorded under a hostile name";
    const auto file = project / "Hostile.als";
    writeFile (file, content);

    auto record = oneLeafRecord (content);
    // The hostile text sits in signed fields (the file name, an alias and a role) as well as in
    // the unsigned outer ones, so both paths of output are tested.
    record["sessionFileName"] = "Song.als" + hostile;
    record["contributors"] =
        json::array ({ { { "accountId", "acct_h" }, { "alias", hostile }, { "roles", { "owner", hostile } } } });
    // sessionFileName agrees with the record, so this receipt is genuine. projectName is outside
    // the record, so it is shown as not signed. A member whose own name holds the hostile text
    // tests the escaping of keys.
    const json outer{ { "zintNumber", 1 },
                      { "sessionFileName", "Song.als" + hostile },
                      { "projectName", hostile },      // not in this record: shown as not signed
                      { "note" + hostile, hostile } }; // a member of the receipt's own naming
    const auto genuine = project / "hostile.json";
    writeFile (genuine, receiptOfLeaf (record.dump(), outer, signer));
    // The same record with a different outer sessionFileName: it must be invalid and the text must
    // still be escaped.
    auto changedOuter = outer;
    changedOuter["sessionFileName"] = hostile;
    const auto tampered = project / "tampered.json";
    writeFile (tampered, receiptOfLeaf (record.dump(), changedOuter, signer));
    // A genuine receipt whose file name holds the hostile text, so paths shown in the output go
    // through the same escaping.
    const auto hostileName = project / ("receipt" + hostile + ".json");
    fs::copy_file (genuine, hostileName);
    const auto trust = signer.verifier().text();

    // Each case has its own expected status. Every run, including the one with a missing file that
    // only reaches an error message, must escape its output the same way.
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        { "untrusted key", { file.string(), genuine.string() }, verify::untrustedKey },
        { "trusted key", { file.string(), genuine.string(), "--trust-key", trust }, verify::matched },
        { "outer field changed", { file.string(), tampered.string(), "--trust-key", trust }, verify::invalid },
        { "receipt file named with controls",
          { file.string(), hostileName.string(), "--trust-key", trust },
          verify::matched },
        { "missing file named with controls", { (project / ("gone" + hostile)).string() }, verify::usageOrIo },
    };
    for (const auto& c : cases)
    {
        const auto result = verify (c.args);
        EXPECT_EQ (result.status, c.status) << c.what << "\n" << result.out << result.err;
        // Neither stream may carry a raw control or reordering character, whatever the verdict.
        EXPECT_EQ (terminalControlIn (result.out), "") << c.what << "\n" << result.out;
        EXPECT_EQ (terminalControlIn (result.err), "") << c.what << "\n" << result.err;
        // Control bytes appear as \x escapes and the newline as \x0a, so the fake result line
        // stays part of the quoted value and does not start a new line.
        EXPECT_TRUE (has (result.out + result.err, "\\x1b[2J\\x1b[H\\x0aResult: this file"))
            << c.what << "\n"
            << result.out << result.err;
        EXPECT_TRUE (has (result.out + result.err, "\\u202esla.gnoS\\u2066\\u2028")) << c.what;
        std::istringstream lines (result.out);
        std::string line;
        int resultLines = 0;
        // Counts lines that begin with "Result:". A real verdict gives exactly one and a usage
        // error gives none, so the fake line inside the hostile text never counts.
        while (std::getline (lines, line))
            resultLines += line.rfind ("Result:", 0) == 0 ? 1 : 0;
        EXPECT_EQ (resultLines, c.status == verify::usageOrIo ? 0 : 1) << c.what << "\n" << result.out;
    }

    // The JSON report keeps the exact values, escaped by JSON itself.
    const auto asJson = verify ({ file.string(), genuine.string(), "--trust-key", trust, "--json" });
    // JSON output escapes controls itself and passes the same check.
    EXPECT_EQ (terminalControlIn (asJson.out), "") << asJson.out;
    const auto report = json::parse (asJson.out);
    // Parsing the report gives back the exact hostile values, unchanged by the terminal escaping.
    EXPECT_EQ (report["receipts"][0]["signed"]["sessionFileName"], "Song.als" + hostile);
    EXPECT_EQ (report["receipts"][0]["notSigned"]["projectName"], hostile);
}

//==============================================================================================
// A receipt file that cannot be read is reported and skipped; it never holds the run.

/** corvale-verify on another thread: should it wait on a FIFO, the test says so and lets it go on. */
Outcome verifyNotBlockingOn (const std::vector<std::string>& args, const fs::path& fifo)
{
    // Runs the tool on its own thread and waits up to 20 seconds. If it is still running, the test
    // records a failure and opens the FIFO for writing without blocking, which releases a reader
    // stuck in open(). get() then waits for the run to end, so a stalled run fails the test
    // without hanging it.
    auto running = std::async (std::launch::async, [args] { return verify (args); });
    if (running.wait_for (std::chrono::seconds (20)) == std::future_status::timeout)
    {
        ADD_FAILURE() << "corvale-verify is still waiting on " << fifo;
        const int fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK); // a writer releases a reader waiting in open()
        // If no reader holds the FIFO, the open fails and nothing needs closing.
        if (fd >= 0)
            ::close (fd);
    }
    return running.get();
}

TEST_F (VerifyReceipts, AReceiptFileThatCannotBeReadIsSkippedAndTheOthersDecide)
{
    // Named like the receipt for Zint 9, in the receipts folder, so the tool tries it along with
    // receipts 1 and 2.
    const auto bad = receipt (9);
    const struct
    {
        const char* what;
        std::function<void()> make;
        const char* reason;
        // Whether the case applies when running as root, who can read a file with no permissions.
        bool evenForRoot;
    } cases[] = {
        { "a FIFO", [&] { ASSERT_EQ (::mkfifo (bad.c_str(), 0600), 0); }, "a FIFO, not a regular file", true },
        { "a folder", [&] { fs::create_directory (bad); }, "a folder, not a regular file", true },
        { "a link to a device", [&] { fs::create_symlink ("/dev/zero", bad); }, "a character device", true },
        { "a link to nothing", [&] { fs::create_symlink (project / "gone.json", bad); }, "a symbolic link to nothing",
          true },
        { "larger than the limit",
          [&] { writeFile (bad, "{\"pad\": \"" + std::string (std::size_t (4) << 20, 'x') + "\"}"); },
          "larger than 4 MiB", true },
        { "not readable",
          [&]
          {
              // A genuine receipt that cannot be read, so permission is the only reason it is
              // skipped.
              writeFile (bad, readFile (receipt (1)));
              fs::permissions (bad, fs::perms::none);
          },
          "Permission denied", false },
    };
    for (const auto& c : cases)
    {
        if (! c.evenForRoot && ::geteuid() == 0)
            continue; // permissions do not stop root
        // Each case builds its own bad entry, and the end of the loop removes it.
        c.make();
        const auto result = verifyNotBlockingOn ({ song().string(), "--key", key() }, bad);
        // Receipt 2 still decides, so one unreadable file changes neither the result nor the exit
        // status.
        EXPECT_EQ (result.status, verify::matched) << c.what << "\n" << result.out << result.err;
        // The skipped line gives the file name and the reason, with two spaces after SKIPPED.
        EXPECT_TRUE (has (result.out, "SKIPPED  Song_zint9_drevo.json: cannot be read (" + std::string (c.reason)))
            << c.what << "\n"
            << result.out;
        EXPECT_TRUE (has (result.out, "recorded by Zint 2")) << c.what << "\n" << result.out;

        // The JSON report lists all three receipts. The third is the skipped one and carries its
        // reason.
        const auto report = json::parse (verifyNotBlockingOn ({ song().string(), "--key", key(), "--json" }, bad).out);
        EXPECT_EQ (report["result"], "match") << c.what;
        ASSERT_EQ (report["receipts"].size(), 3u) << c.what;
        EXPECT_TRUE (has (report["receipts"][2].value ("skipped", std::string()), c.reason)) << c.what << report.dump();

        // Alone it leaves nothing to decide by.
        const auto alone = verifyNotBlockingOn ({ song().string(), bad.string(), "--key", key() }, bad);
        EXPECT_EQ (alone.status, verify::usageOrIo) << c.what << "\n" << alone.out;
        EXPECT_TRUE (has (alone.out, "no receipt could be read")) << c.what << "\n" << alone.out;
        // remove_all removes a folder, a file or the link itself, never a link's target such as
        // /dev/zero.
        fs::remove_all (bad);
    }

    // A link to a genuine receipt is a receipt like any other.
    fs::create_symlink (receipt (2), bad);
    const auto linked = verify ({ song().string(), "--key", key(), "--json" });
    EXPECT_EQ (linked.status, verify::matched) << linked.out;
    EXPECT_EQ (json::parse (linked.out)["receipts"].size(), 3u);
    EXPECT_FALSE (has (linked.out, "skipped")) << linked.out;
    fs::remove (bad);

    // The trusted-keys file as a FIFO: the run stops with a reason instead of waiting.
    const auto keysFile = fs::path (verify::defaultTrustedKeysPath());
    fs::create_directories (keysFile.parent_path());
    // The default trusted-keys file becomes a FIFO. Reading it as a regular file would block, so
    // the run must refuse it.
    ASSERT_EQ (::mkfifo (keysFile.c_str(), 0600), 0);
    const auto keys = verifyNotBlockingOn ({ song().string(), "--key", key() }, keysFile);
    EXPECT_EQ (keys.status, verify::usageOrIo) << keys.out;
    EXPECT_TRUE (has (keys.err, "a FIFO")) << keys.err;
    fs::remove (keysFile);
}

//==============================================================================================
// Counts and times in the signed record are whole, non-negative numbers.

TEST_F (VerifyReceipts, ASignedCountThatIsNotANonNegativeIntegerIsRefused)
{
    // A signer of its own, so the test can sign leaves with values the service would never write.
    const NoteSigner signer{ "counting.example/log", Ed25519Key::generate() };
    const std::string content = "a file whose record counts oddly";
    const auto file = project / "Counted.als";
    writeFile (file, content);
    const auto leaf = oneLeafRecord (content).dump();
    const auto receiptFile = project / "counted.json";
    const auto trust = signer.verifier().text();
    // Signs the given leaf text into a receipt and verifies Counted.als against it with the signer
    // trusted. The outer fileSha256 follows the record: it is null only when the leaf parses as an
    // object with a null fileSha256, so the outer part agrees with the record and only the forged
    // value can fail.
    const auto check = [&] (const std::string& signedLeaf, bool asJson = false)
    {
        // Parsed without exceptions, and with a discarded result on bad input, so even text that
        // is not JSON still takes the withBytes branch.
        const auto recorded = json::parse (signedLeaf, nullptr, false);
        const bool withBytes = ! recorded.is_object() || ! recorded.value ("fileSha256", json()).is_null();
        writeFile (receiptFile,
                   receiptOfLeaf (signedLeaf, { { "fileSha256", withBytes ? json (Sha256::hex (content)) : json() } },
                                  signer));
        std::vector<std::string> args{ file.string(), receiptFile.string(), "--trust-key", trust };
        if (asJson)
            args.push_back ("--json");
        return verify (args);
    };

    // The unmodified leaf must match, so any later failure comes from the forged value.
    const auto honest = check (leaf);
    EXPECT_EQ (honest.status, verify::matched) << honest.out;
    EXPECT_TRUE (has (honest.out, "recorded by Zint 1")) << honest.out;

    // Digits of the content's size exactly as dump() writes fileSize.
    const auto sizeText = std::to_string (content.size());
    // Each forgery is still JSON but not a plain non-negative integer: fractions, exponent forms,
    // quoted numbers, negatives, null, booleans, and 18446744073709551615, which no signed 64-bit
    // integer can hold. Forms equal in value, such as 1.0 or 1e0, are refused too.
    const struct
    {
        const char* field;
        std::string signedText, forged;
    } cases[] = {
        { "zintNumber", "1", "1.9" },
        { "zintNumber", "1", "0.5" },
        { "zintNumber", "1", "-0.5" },
        { "zintNumber", "1", "1e0" },
        { "zintNumber", "1", "1.0" },
        { "zintNumber", "1", "\"1\"" },
        { "zintNumber", "1", "-1" },
        { "zintNumber", "1", "null" },
        { "zintNumber", "1", "true" },
        { "zintNumber", "1", "18446744073709551615" },
        { "index", "0", "0.0" },
        { "index", "0", "0e0" },
        { "index", "0", "\"0\"" },
        { "time", "1700000000000", "1.7e12" },
        { "time", "1700000000000", "1700000000000.5" },
        { "time", "1700000000000", "-1" },
        { "time", "1700000000000", "\"1700000000000\"" },
        { "fileSize", sizeText, sizeText + ".0" },
        { "fileSize", sizeText, "-" + sizeText },
        { "fileSize", sizeText, "\"" + sizeText + "\"" },
    };
    for (const auto& c : cases)
    {
        // Relies on the compact dump, with no space after the colon. For example, zintNumber with
        // 1 gives the text "zintNumber":1.
        const auto from = "\"" + std::string (c.field) + "\":" + c.signedText;
        const auto at = leaf.find (from);
        ASSERT_NE (at, std::string::npos) << from << " in " << leaf;
        // Replaces only the value's text, so the record differs from the honest one in that single
        // value.
        const auto forged = leaf.substr (0, at) + "\"" + c.field + "\":" + c.forged + leaf.substr (at + from.size());
        const auto result = check (forged);
        EXPECT_EQ (result.status, verify::invalid) << c.field << " " << c.forged << "\n" << result.out;
        // The report names the field in quotes and says why it was refused.
        EXPECT_TRUE (has (result.out, "\"" + std::string (c.field) + "\" is not a non-negative integer"))
            << c.field << " " << c.forged << "\n"
            << result.out;
        // No matched Zint number is taken from a record refused this way.
        EXPECT_FALSE (json::parse (check (forged, true).out).contains ("matchedZint")) << c.field << " " << c.forged;
    }
    // The record leaves the size out only when the file's bytes did not come.
    auto withoutBytes = oneLeafRecord (content);
    withoutBytes["fileSha256"] = nullptr;
    withoutBytes["fileSize"] = nullptr;
    EXPECT_EQ (check (withoutBytes.dump()).status, verify::sessionHashOnly);
}

//==============================================================================================
// The project a receipt names is bound to the leaf of a Zint made since leaves carry it.

TEST_F (VerifyReceipts, ProjectNameAndPathAreHeldAgainstTheLeafThatCarriesThem)
{
    const auto original = readFile (receipt (2));
    const auto record = json::parse (json::parse (original)["log"]["leaf"].get<std::string>());
    // Confirms the precondition: leaves of this service name the project.
    ASSERT_EQ (record.value ("projectName", json()), "Song") << record.dump();
    ASSERT_EQ (record.value ("projectPath", json()), project.string()) << record.dump();

    const auto shown = verify ({ song().string(), "--key", key() });
    EXPECT_EQ (shown.status, verify::matched) << shown.out;
    // The signed project appears inside the main result line, not as an unsigned claim.
    EXPECT_TRUE (has (shown.out, ", project Song in " + project.string() + ",")) << shown.out;
    EXPECT_FALSE (has (shown.out, "projectName \"")) << shown.out;
    EXPECT_FALSE (has (shown.out, "projectPath \"")) << shown.out;

    // The comparison is exact: an empty name, a null, or a trailing slash on the path each count
    // as a difference from the signed record.
    const struct
    {
        const char* field;
        json value;
    } cases[] = {
        { "projectName", "Somebody Else's Song" },
        { "projectName", "" },
        { "projectName", nullptr },
        { "projectPath", "/elsewhere" },
        { "projectPath", project.string() + "/" },
    };
    for (const auto& c : cases)
    {
        auto edited = json::parse (original);
        edited[c.field] = c.value;
        writeFile (receipt (2), edited.dump (2));
        const auto result = verify ({ song().string(), "--key", key() });
        EXPECT_EQ (result.status, verify::invalid) << c.field << " " << c.value << "\n" << result.out;
        EXPECT_TRUE (has (result.out, "\"" + std::string (c.field) + "\" differs from its signed record"))
            << c.field << "\n"
            << result.out;
    }
    // A receipt without them relies on the leaf alone.
    auto without = json::parse (original);
    without.erase ("projectName");
    without.erase ("projectPath");
    writeFile (receipt (2), without.dump (2));
    EXPECT_EQ (verify ({ song().string(), "--key", key() }).status, verify::matched);
    writeFile (receipt (2), original);

    // A leaf written before the service signed the project: the receipt's project is only what it says.
    const NoteSigner signer{ "older.example/log", Ed25519Key::generate() };
    const std::string content = "a file recorded before leaves named the project";
    const auto file = project / "Older.als";
    writeFile (file, content);
    const auto older = project / "older.json";
    writeFile (older, receiptOfLeaf (oneLeafRecord (content).dump(),
                                     { { "projectName", "Old Song" }, { "projectPath", "/old/place" } }, signer));
    const auto trust = signer.verifier().text();
    const auto text = verify ({ file.string(), older.string(), "--trust-key", trust });
    EXPECT_EQ (text.status, verify::matched) << text.out;
    EXPECT_TRUE (has (text.out, "not signed (the receipt says so, nothing proves it): projectName \"Old Song\"; "
                                "projectPath \"/old/place\""))
        << text.out;
    // No ", project " phrase is shown, so an unsigned project is never presented as signed.
    EXPECT_FALSE (has (text.out, ", project ")) << text.out;
    const auto item =
        json::parse (verify ({ file.string(), older.string(), "--trust-key", trust, "--json" }).out)["receipts"][0];
    EXPECT_EQ (item["notSigned"]["projectName"], "Old Song");
    EXPECT_EQ (item["notSigned"]["projectPath"], "/old/place");
}

//==============================================================================================
// Online: the service's log and rows against the receipts.

TEST_F (VerifyReceipts, OnlineCatchesRowsAndLeavesRewrittenBehindTheService)
{
    const auto url = server->baseUrl();
    EXPECT_EQ (verify ({ song().string(), "--online", url }).status, verify::matched);

    // A third Zint later: old receipts must still be consistent with the grown log.
    zint ("third version");
    EXPECT_EQ (verify ({ song().string(), "--online", url }).status, verify::matched);

    // Changes only the service's row for Zint 2. The receipts and the log stay as they were.
    execSql ("UPDATE zints SET file_sha256 = '" + std::string (64, 'e') + "' WHERE zint_number = 2");
    auto rowChanged = verify ({ song().string(), "--online", url });
    EXPECT_EQ (rowChanged.status, verify::invalid) << rowChanged.out;
    EXPECT_TRUE (has (rowChanged.out, "row was changed")) << rowChanged.out;
    // Offline the receipts alone still check out: only the service changed.
    EXPECT_EQ (verify ({ song().string(), "--key", key() }).status, verify::matched);
}

// Each case rewrites the accounts column of Zint 2's row, so the online check has to compare
// contributors and roles, not just hashes.
TEST_F (VerifyReceipts, OnlineComparesTheContributorsAndRolesOfEveryRow)
{
    const auto url = server->baseUrl();
    const struct
    {
        const char* what;
        std::string accounts;
    } cases[] = {
        { "a contributor dropped",
          json{ { "accountIds", { owner } }, { "ownerAccounts", { owner } }, { "primaryAccounts", { owner } } }
              .dump() },
        { "the owner changed",
          json{ { "accountIds", { owner, guest } }, { "ownerAccounts", { guest } }, { "primaryAccounts", { owner } } }
              .dump() },
        { "an account added", json{ { "accountIds", { owner, guest, "acct_x" } },
                                    { "ownerAccounts", { owner } },
                                    { "primaryAccounts", { owner } } }
                                  .dump() },
    };
    // Reads the genuine accounts JSON first, so the row can be restored exactly after the cases.
    std::string genuine;
    server->store().withDatabase (
        [&] (sqlite3* db)
        {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2 (db, "SELECT accounts_json FROM zints WHERE zint_number = 2", -1, &s, nullptr);
            ASSERT_EQ (sqlite3_step (s), SQLITE_ROW);
            genuine = reinterpret_cast<const char*> (sqlite3_column_text (s, 0));
            sqlite3_finalize (s);
        });
    for (const auto& c : cases)
    {
        // The changed JSON is built from account ids and dumped, and the SQL quotes it as a
        // single-quoted string.
        execSql ("UPDATE zints SET accounts_json = '" + c.accounts + "' WHERE zint_number = 2");
        const auto result = verify ({ song().string(), "--online", url });
        EXPECT_EQ (result.status, verify::invalid) << c.what << "\n" << result.out;
        EXPECT_TRUE (has (result.out, "row was changed")) << c.what << "\n" << result.out;
    }
    // Puts back the saved text. The final match shows the restore was exact and the failures came
    // from the edits.
    execSql ("UPDATE zints SET accounts_json = '" + genuine + "' WHERE zint_number = 2");
    EXPECT_EQ (verify ({ song().string(), "--online", url }).status, verify::matched);
}

TEST_F (VerifyReceipts, OnlineCatchesARewrittenLeaf)
{
    // Changes the stored leaf text of index 0, Zint 1's record, to name another Zint number, while
    // the tree's nodes are left as they were.
    execSql ("UPDATE log_leaves SET record = replace(record, '\"zintNumber\":1', '\"zintNumber\":9') WHERE idx = 0");
    const auto result = verify ({ song().string(), "--online", server->baseUrl() });
    EXPECT_EQ (result.status, verify::invalid) << result.out;
    EXPECT_TRUE (has (result.out, "another record")) << result.out;
}

TEST_F (VerifyReceipts, OnlineCatchesALogThatRewroteItsTree)
{
    // Rewrite leaf 0 and every node above it consistently: a new history with the same size.
    execSql ("UPDATE log_nodes SET hash = zeroblob(32) WHERE level = 1 AND idx = 0");
    // After the stored level-1 node hash is zeroed, the online run must report rewritten history,
    // not some other error.
    const auto result = verify ({ song().string(), "--online", server->baseUrl() });
    EXPECT_EQ (result.status, verify::invalid) << result.out;
    EXPECT_TRUE (has (result.out, "rewrote history")) << result.out;
}

TEST_F (VerifyReceipts, UsageAndIoErrorsExitWithThree)
{
    // Cases in order: no arguments, a missing session file, an unknown option, a loopback port
    // with nothing listening, the same port with an https URL, a zero timeout, and a missing
    // trusted-keys file.
    EXPECT_EQ (verify ({}).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ (project / "missing.als").string() }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--bogus" }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--online", "http://127.0.0.1:1" }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--online", "https://127.0.0.1:1" }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--online", server->baseUrl(), "--timeout", "0" }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--trusted-keys", (root / "missing").string() }).status, verify::usageOrIo);
}

TEST_F (VerifyReceipts, ProgramExitStatusAndReceiptsNamedOnTheCommandLine)
{
    // Runs the built program through the shell with both paths in single quotes and all output
    // discarded, so only the real process exit status is checked.
    const auto command = std::string (CORVALE_VERIFY_PROGRAM) + " '" + song().string() + "' '" + receipt (1).string() +
                         "' > /dev/null 2>&1";
    // std::system returns a wait status, so WIFEXITED and WEXITSTATUS are needed to read the
    // program's exit code.
    const int raw = std::system (command.c_str());
    ASSERT_TRUE (WIFEXITED (raw));
    // Only Zint 1's receipt is given, and the file on disk is Zint 2's version.
    EXPECT_EQ (WEXITSTATUS (raw), verify::noMatch);
}

TEST_F (VerifyReceipts, CatalogReceiptDownloadIsTheSameCheckableReceipt)
{
    // The catalog's receipt download for Zint 2. The suggested file name must match the receipt's
    // name on disk.
    const auto res = get ("/api/log/receipt/2");
    ASSERT_TRUE (res);
    ASSERT_EQ (res->status, 200);
    EXPECT_NE (res->get_header_value ("Content-Disposition").find ("Song_zint2_drevo.json"), std::string::npos);
    const auto downloaded = root / "downloaded.json";
    // Saved under root and named explicitly, so the downloaded bytes are verified on their own.
    writeFile (downloaded, res->body);
    EXPECT_EQ (verify ({ song().string(), downloaded.string(), "--key", key() }).status, verify::matched);
}

//==============================================================================================
// A service that answers without end, or a byte at a time, holds corvale-verify no longer than its bounds.

class HostileService
{
public:
    // How the listener answers every connection. endlessBody sends a head with no length and then
    // filler without end. endlessHead sends header lines and never the blank line that ends the
    // head. hugeLength declares a body far above the reader's bound. trickle sends a small
    // complete answer one byte about every second.
    enum Mode
    {
        endlessBody,
        endlessHead,
        hugeLength,
        trickle
    };

    // Binds to loopback with port 0 (the value-initialised address), so the kernel picks a free
    // port, which getsockname then reads back. The worker thread starts serving at once.
    explicit HostileService (Mode m)
        : mode (m)
    {
        listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        listen (listener, 4);
        socklen_t size = sizeof (a);
        getsockname (listener, reinterpret_cast<sockaddr*> (&a), &size);
        port = ntohs (a.sin_port);
        worker = std::thread ([this] { serve(); });
    }

    // Raises the stop flag. The worker and sendAll check it at least every 100 ms of polling, so
    // the join ends quickly even in the middle of an answer. The listener is closed after the
    // worker is gone.
    ~HostileService()
    {
        stopping = true;
        worker.join();
        close (listener);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string (port); }

    // Total bytes pushed over all connections. The test thread reads it while the worker adds to
    // it, so it is atomic.
    std::atomic<std::size_t> sent{ 0 };
    // 256 MiB, a cap on what one answer pushes, so a tool that never stops reading cannot keep the
    // test running for long.
    static constexpr std::size_t ceiling = std::size_t (256) << 20; // even a reader without bounds stops here

private:
    // Sends all the bytes without blocking. Each wait for room is limited to 100 ms so the stop
    // flag is checked. EAGAIN means try again. Any other failure, such as the reader closing, ends
    // the answer, and MSG_NOSIGNAL keeps it from raising SIGPIPE. It returns true only if every
    // byte went out.
    bool sendAll (int fd, const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size() && ! stopping)
        {
            pollfd p{ fd, POLLOUT, 0 };
            if (poll (&p, 1, 100) <= 0)
                continue;
            const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
            {
                if (errno == EAGAIN)
                    continue;
                return false;
            }
            done += std::size_t (n);
            sent += std::size_t (n);
        }
        return done == bytes.size();
    }

    // Lives for at most 60 seconds and handles one connection at a time: it waits up to 2 seconds
    // for the request, reads at most 4 KiB of it and ignores it, answers according to the mode,
    // and closes.
    void serve()
    {
        const auto until = Clock::now() + std::chrono::seconds (60);
        while (! stopping && Clock::now() < until)
        {
            pollfd p{ listener, POLLIN, 0 };
            if (poll (&p, 1, 100) <= 0)
                continue;
            const int fd = accept (listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            char request[4096];
            pollfd r{ fd, POLLIN, 0 };
            if (poll (&r, 1, 2000) > 0)
            {
                const auto n = recv (fd, request, sizeof (request), 0);
                (void) n;
            }
            answer (fd, until);
            close (fd);
        }
    }

    // Answers one connection according to the mode, stopping at the byte ceiling, at the server's
    // 60-second limit, or when a send fails.
    void answer (int fd, Clock::time_point until)
    {
        // 64 KiB of '[' per send, so the endless body also looks like JSON that never closes.
        const std::string filler (64 * 1024, '[');
        if (mode == endlessBody || mode == hugeLength)
        {
            // The endless body has neither a length nor chunking, so it is read until the
            // connection closes. hugeLength declares 99999999999 bytes, far above the 4 MiB the
            // tests expect the tool to accept.
            if (! sendAll (fd, mode == endlessBody ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                                                   : "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"))
                return;
            while (sent < ceiling && Clock::now() < until && sendAll (fd, filler))
            {
            }
        }
        else if (mode == endlessHead)
        {
            if (! sendAll (fd, "HTTP/1.1 200 OK\r\n"))
                return;
            // Each header line is 1,012 bytes with its line end, so the 64 KiB head limit is
            // passed after about 65 lines.
            const std::string line = "X-Filler: " + std::string (1000, 'a') + "\r\n";
            while (sent < ceiling && Clock::now() < until && sendAll (fd, line))
            {
            }
        }
        else
        {
            // 40 bytes of head plus 400 of body. At about one byte a second the whole answer would
            // take around 440 seconds, far beyond any timeout set by the tests.
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n" + std::string (400, ' ');
            for (std::size_t i = 0; i < answer.size() && ! stopping && Clock::now() < until; ++i)
            {
                if (! sendAll (fd, answer.substr (i, 1)))
                    return;
                // The one-second wait is split into ten 100 ms sleeps, so stopping never waits a
                // full second.
                for (int t = 0; t < 10 && ! stopping; ++t)
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        }
    }

    Mode mode;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{ false };
    std::thread worker;
};

TEST_F (VerifyReceipts, AHostileServiceIsHeldToTheBounds)
{
    const struct
    {
        const char* what;
        HostileService::Mode mode;
        std::vector<std::string> options;
        const char* said;
        double seconds;
    } cases[] = {
        { "an endless body", HostileService::endlessBody, { "--timeout", "20" }, "answered more than 4 MiB", 10 },
        { "an endless head",
          HostileService::endlessHead,
          { "--timeout", "20" },
          "answer head of more than 64 KiB",
          10 },
        { "a body too large to take", HostileService::hugeLength, { "--timeout", "20" }, "more than 4 MiB", 10 },
        { "a byte a second", HostileService::trickle, { "--timeout", "2" }, "did not finish its answer", 6 },
        { "a byte a second, the whole run bounded",
          HostileService::trickle,
          { "--timeout", "30", "--online-deadline", "2" },
          "did not finish its answer",
          6 },
    };
    for (const auto& c : cases)
    {
        // A new listener for each case, destroyed at the end of the iteration, so the byte count
        // starts at zero each time.
        HostileService hostile (c.mode);
        // Offline material is enough for a verdict, so any failure comes from the online step
        // alone.
        auto args = std::vector<std::string>{ song().string(), "--key", key(), "--online", hostile.url() };
        args.insert (args.end(), c.options.begin(), c.options.end());
        const auto result = verify (args);
        EXPECT_EQ (result.status, verify::usageOrIo) << c.what << "\n" << result.out << result.err;
        // The error names the service's URL, the bound that was reached, and the request that was
        // being read.
        EXPECT_TRUE (has (result.err, "the service at " + hostile.url() + " ")) << c.what << "\n" << result.err;
        EXPECT_TRUE (has (result.err, c.said)) << c.what << "\n" << result.err;
        EXPECT_TRUE (has (result.err, "/api/log/key")) << c.what << "\n" << result.err;
        // Each bound must cut the run well before the hostile answer would end. For a trickle,
        // either the per-request timeout or the whole-run deadline stops it.
        EXPECT_LT (result.seconds, c.seconds) << c.what;
        // What the service pushed before it was dropped: the reader's bound plus what the sockets buffer.
        EXPECT_LT (hostile.sent.load(), std::size_t (32) << 20) << c.what;
    }
}

TEST (BoundedHttpAnswer, FramesAreReadWithinTheBounds)
{
    // Small bounds, 16 body bytes and 128 head bytes, so each limit can be reached with a short
    // literal.
    verify::HttpBounds bounds;
    bounds.maxBodyBytes = 16;
    bounds.maxHeadBytes = 128;
    using K = verify::ParsedAnswer::Kind;
    // needMore means the bytes so far are a valid prefix, complete gives the body, and refused
    // comes with a reason. For example, Content-Length 17 is over the bound of 16 and is refused
    // before any body arrives. A chunk size of 11 in hex is also 17. Two Content-Length headers
    // are refused as well.
    const struct
    {
        const char* received;
        bool closed;
        K kind;
        const char* body;
    } cases[] = {
        { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, K::complete, "hello" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, K::needMore, "" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, K::refused, "" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", false, K::refused, "" },
        { "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false, K::refused, "" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;x=y\r\n!\r\n0\r\n\r\n", false,
          K::complete, "hello!" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, K::needMore, "" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n", false, K::refused, "" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX", false, K::refused, "" },
        { "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, K::refused, "" },
        { "HTTP/1.1 200 OK\r\n\r\nuntil the end", false, K::needMore, "" },
        { "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, K::complete, "until the end" },
        { "HTTP/1.1 200 OK\r\n\r\nmore than sixteen bytes", false, K::refused, "" },
        { "HTTP/1.1 204 No Content\r\n\r\n", false, K::complete, "" },
        { "HTTP/1.1 200 OK\r\nX: y", false, K::needMore, "" },
        { "SSH-2.0-OpenSSH\r\n\r\n", false, K::refused, "" },
        { "HTTP/1.1 2x0 OK\r\n\r\n", false, K::refused, "" },
        { "HTTP/1.1 200 OK\r\nno colon\r\n\r\n", false, K::refused, "" },
        { "", true, K::refused, "" },
    };
    for (const auto& c : cases)
    {
        // closed says whether the peer has ended the connection. Without a length, the body is
        // complete only when the connection is closed, and an answer cut short by a close is
        // refused.
        const auto parsed = verify::parseHttpAnswer (c.received, c.closed, bounds);
        EXPECT_EQ (parsed.kind, c.kind) << c.received << " / " << parsed.problem;
        if (c.kind == K::complete)
        {
            EXPECT_EQ (parsed.answer.body, c.body) << c.received;
        }
        if (c.kind == K::refused)
        {
            // Every refusal carries a reason, which the tool repeats in its error message.
            EXPECT_FALSE (parsed.problem.empty()) << c.received;
        }
    }
    // 220 bytes with no end of head. Over the 128-byte head bound, this is refused even though
    // more could still arrive.
    const std::string longHead = "HTTP/1.1 200 OK\r\nX: " + std::string (200, 'a');
    EXPECT_EQ (verify::parseHttpAnswer (longHead, false, bounds).kind, K::refused);
}

//==============================================================================================
// One table of cases that corvale-verify and the /verify page in Chromium answer alike.

std::string contentOf (const json& fileCase)
{
    // A case's content is either literal text or a Thue-Morse spec (letters, frame, complement
    // flag), the same spec the page's cases use.
    if (fileCase.contains ("text"))
        return fileCase["text"].get<std::string>();
    return thueMorseFile (fileCase["thueMorse"].get<std::string>(), fileCase["around"].get<std::string>(),
                          fileCase["complement"].get<bool>());
}

// Returns the command's stdout, and puts the wait status from pclose into status. If popen fails,
// it returns an empty string and leaves status as it was.
std::string runCommand (const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread (buffer, 1, sizeof (buffer), pipe)) > 0)
        output.append (buffer, n);
    status = pclose (pipe);
    return output;
}

TEST_F (VerifyReceipts, ThePageAndTheToolAnswerTheSharedCasesAlike)
{
    // The shared table lives in the source tree, and the browser script reads the same file.
    const fs::path sources = CORVALE_SOURCE_DIR;
    const auto tablePath = sources / "corvale-dev" / "tests" / "verify-cases.json";
    const auto table = json::parse (readFile (tablePath));
    // At least five cases are required, so a truncated table cannot pass.
    ASSERT_GE (table["cases"].size(), 5u);

    // A key from a throwaway signer, used by cases that pin a key other than the service's.
    const auto otherKey = NoteSigner{ "corvale-dev.local/other", Ed25519Key::generate() }.verifier().text();

    const auto casesRoot = root / "cases";
    std::vector<int> toolStatus;
    // Each case gets its own numbered folder. Every recorded version is notarized with its project
    // paths there, so its receipts land beside that case's Song.als and no other case's.
    for (std::size_t n = 0; n < table["cases"].size(); ++n)
    {
        const auto& c = table["cases"][n];
        const auto folder = casesRoot / std::to_string (n);
        fs::create_directories (folder);
        const auto file = folder / "Song.als";
        for (const auto& r : c["recorded"])
        {
            const auto content = contentOf (r["content"]);
            writeFile (file, content);
            auto manifest = manifestFor (content, r["withBytes"].get<bool>());
            manifest["projectPath"] = folder.string();
            manifest["sessionFilePath"] = file.string();
            const auto answer = body (postJson ("/api/notarize", manifest.dump()));
            ASSERT_EQ (answer["receipt"]["written"], true) << c["name"] << answer.dump();
        }
        const auto checked = contentOf (c["checked"]);
        // A Thue-Morse checked file must be the 2,098-byte form and collide with the first
        // recorded content, or the case would not test what it claims.
        if (c["checked"].contains ("thueMorse"))
        {
            ASSERT_EQ (checked.size(), 2098u) << c["name"];
            ASSERT_EQ (SessionHash::of (checked), SessionHash::of (contentOf (c["recorded"][0]["content"])));
        }
        writeFile (file, checked);

        std::vector<std::string> args{ file.string() };
        // "service" pins the service's key and goes online, "other" pins the throwaway key, and
        // any other value passes no key.
        if (c["key"] == "service")
            args.insert (args.end(), { "--key", key(), "--online", server->baseUrl() });
        else if (c["key"] == "other")
            args.insert (args.end(), { "--key", otherKey });
        const auto result = verify (args);
        // The table maps each outcome name to an exit status, so the tool is held to the same
        // outcome the page reports.
        EXPECT_EQ (result.status, table["exitStatus"][c["outcome"].get<std::string>()].get<int>())
            << "corvale-verify: " << c["name"] << "\n"
            << result.out << result.err;
        toolStatus.push_back (result.status);
    }

    const auto script = sources / "tests" / "browser" / "verify-file.mjs";
    // The browser driver module has to be installed under tests/browser, and the message says how
    // to install it.
    ASSERT_TRUE (fs::exists (sources / "tests" / "browser" / "node_modules" / "playwright-core"))
        << "playwright-core is missing: run scripts/install-deps";
    const auto quote = [] (const std::string& s) { return "'" + s + "'"; };
    int status = -1;
    // timeout limits the browser run to 300 seconds. Every argument is single-quoted for the
    // shell, and the script is given the cases, the page URL, the case folders and both keys.
    const auto output = runCommand ("timeout 300 node " + quote (script.string()) + " --cases " +
                                        quote (tablePath.string()) + " " + quote (server->baseUrl() + "/verify") + " " +
                                        quote (casesRoot.string()) + " " + quote (key()) + " " + quote (otherKey),
                                    status);
    EXPECT_EQ (status, 0) << output;
    std::istringstream lines (output);
    std::string line;
    std::size_t n = 0;
    // Only JSON object lines with a "case" member count, in table order. Log lines from the
    // browser are skipped.
    while (std::getline (lines, line))
    {
        const auto seen = json::parse (line, nullptr, false);
        if (! seen.is_object() || ! seen.contains ("case"))
            continue;
        ASSERT_LT (n, table["cases"].size());
        const auto& c = table["cases"][n];
        EXPECT_EQ (seen["case"], c["name"]);
        EXPECT_EQ (seen.value ("outcome", json()), c["outcome"]) << "the page: " << line;
        // The page must give the same session-hash-only warning as the tool.
        if (c["outcome"] == "sessionHashOnly")
        {
            EXPECT_TRUE (has (seen.value ("text", std::string()),
                              "recorded by session hash only \xE2\x80\x94 cannot be checked cryptographically"))
                << line;
        }
        ++n;
    }
    // The page must answer every case, not just a prefix of the table.
    EXPECT_EQ (n, table["cases"].size()) << output;
}

} // namespace
} // namespace corvale::testing
