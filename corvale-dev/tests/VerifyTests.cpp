#include "Codec.h"
#include "ServerFixture.h"
#include "Verifier.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace corvale::testing
{
namespace
{
using nlohmann::json;
namespace fs = std::filesystem;

std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

void writeFile (const fs::path& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Outcome
{
    int status = -1;
    std::string out, err;
};

Outcome verify (std::vector<std::string> args)
{
    std::ostringstream out, err;
    Outcome o;
    o.status = verify::run (args, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

/** Two Zints of one session file, with receipts written beside it. */
class VerifyReceipts : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        root = data.path() / "home";
        project = root / "Song Project";
        fs::create_directories (project);
        options.writeReceipts = true;
        options.receiptsRoot = root.string();
        startServer();
        zint ("first version");
        zint ("second version");
    }

    void zint (const std::string& content)
    {
        writeFile (song(), content);
        const json manifest{ { "manifestId", "QZ_Asset_Ableton_1700000000000" },
                             { "manifestHash", SessionHash::of (content) },
                             { "projectPath", project.string() },
                             { "projectName", "Song" },
                             { "sessionFilePath", song().string() },
                             { "sessionFileBase64", encodeBase64 (content) },
                             { "sessionFileName", "Song.als" },
                             { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } } };
        const auto answer = body (postJson ("/api/notarize", manifest.dump()));
        ASSERT_EQ (answer["receipt"]["written"], true) << answer.dump();
    }

    fs::path song() const { return project / "Song.als"; }
    fs::path receipt (int n) const
    {
        return project / "Vantorel" / "Drevo" / ("Song_zint" + std::to_string (n) + "_drevo.json");
    }

    void execSql (const std::string& sql)
    {
        server->store().withDatabase (
            [&] (sqlite3* db) { ASSERT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK); });
    }

    fs::path root, project;
};

TEST_F (VerifyReceipts, LatestFileMatchesZintTwoAndAnEditedFileMatchesNone)
{
    const auto pinned = server->logPublicKey();
    const auto ok = verify ({ song().string(), "--key", pinned });
    EXPECT_EQ (ok.status, verify::matched) << ok.out << ok.err;
    EXPECT_NE (ok.out.find ("recorded by Zint 2"), std::string::npos) << ok.out;
    EXPECT_NE (ok.out.find ("pinned"), std::string::npos);

    const auto unpinned = verify ({ song().string() });
    EXPECT_EQ (unpinned.status, verify::matched);
    EXPECT_NE (unpinned.out.find ("not pinned"), std::string::npos) << unpinned.out;

    writeFile (song(), "first version"); // the first save matches only Zint 1
    const auto older = verify ({ song().string(), "--json" });
    EXPECT_EQ (older.status, verify::matched);
    EXPECT_EQ (json::parse (older.out)["matchedZint"], 1);

    writeFile (song(), "second version, edited");
    const auto edited = verify ({ song().string() });
    EXPECT_EQ (edited.status, verify::noMatch) << edited.out;
    EXPECT_NE (edited.out.find ("no match"), std::string::npos);
}

TEST_F (VerifyReceipts, ChangedReceiptsAreInvalid)
{
    const auto original = readFile (receipt (2));
    const auto receiptJson = json::parse (original);
    const auto& log = receiptJson["log"];
    struct Case
    {
        const char* what;
        std::string before; // the byte changed is the first letter or digit after this text
    };
    const auto checkpoint = log["checkpoint"].get<std::string>();
    const auto origin = checkpoint.substr (0, checkpoint.find ('\n'));
    const auto rootLine = checkpoint.substr (checkpoint.find ('\n', origin.size() + 1) + 1, 10);
    const auto signature = checkpoint.substr (checkpoint.rfind (' ') + 1, 10);
    const Case cases[] = {
        { "record: file SHA-256", "\\\"fileSha256\\\":\\\"" },
        { "record: time", "\\\"time\\\":" },
        { "record: session code", "\\\"sessionCode\\\":\\\"" },
        { "record: Zint number", "\\\"zintNumber\\\":" },
        { "proof element", log["inclusionProof"][0].get<std::string>().substr (0, 10) },
        { "checkpoint size", "\"checkpoint\": \"" + origin + "\\n" },
        { "checkpoint root", rootLine },
        { "signature", signature },
        { "receipt's own copy of the Zint number", "\"zintNumber\": " },
    };
    for (const auto& c : cases)
    {
        const auto at = original.find (c.before);
        ASSERT_NE (at, std::string::npos) << c.what << ": " << c.before;
        auto i = at + c.before.size();
        while (i < original.size() && ! std::isalnum (static_cast<unsigned char> (original[i])))
            ++i;
        ASSERT_LT (i, original.size()) << c.what;
        auto changed = original;
        changed[i] = std::isdigit (static_cast<unsigned char> (changed[i])) ? char ('0' + (changed[i] - '0' + 1) % 10)
                                                                            : (changed[i] == 'a' ? 'b' : 'a');
        writeFile (receipt (2), changed);
        const auto result = verify ({ song().string(), "--key", server->logPublicKey() });
        EXPECT_EQ (result.status, verify::invalid) << c.what << "\n" << result.out;
        EXPECT_NE (result.out.find ("INVALID"), std::string::npos) << c.what;
    }
    writeFile (receipt (2), original);
    EXPECT_EQ (verify ({ song().string() }).status, verify::matched);
}

TEST_F (VerifyReceipts, AReceiptSignedByAnotherKeyFailsWhenTheKeyIsPinned)
{
    TempFolder other;
    ServerOptions otherOptions;
    otherOptions.dataDir = other.path().string();
    CorvaleServer otherServer (otherOptions);
    otherServer.start();
    const auto result = verify ({ song().string(), "--key", otherServer.logPublicKey() });
    otherServer.stop();
    EXPECT_EQ (result.status, verify::invalid) << result.out;

    const auto hex = verify ({ song().string(), "--key", "00" });
    EXPECT_EQ (hex.status, verify::usageOrIo);
}

TEST_F (VerifyReceipts, OnlineCatchesRowsAndLeavesRewrittenBehindTheService)
{
    const auto url = server->baseUrl();
    EXPECT_EQ (verify ({ song().string(), "--online", url }).status, verify::matched);

    // A third Zint later: old receipts must still be consistent with the grown log.
    zint ("third version");
    EXPECT_EQ (verify ({ song().string(), "--online", url }).status, verify::matched);

    execSql ("UPDATE zints SET file_sha256 = '" + std::string (64, 'e') + "' WHERE zint_number = 2");
    auto rowChanged = verify ({ song().string(), "--online", url });
    EXPECT_EQ (rowChanged.status, verify::invalid) << rowChanged.out;
    EXPECT_NE (rowChanged.out.find ("row was changed"), std::string::npos) << rowChanged.out;
    // Offline the receipts alone still check out: only the service changed.
    EXPECT_EQ (verify ({ song().string() }).status, verify::matched);
}

TEST_F (VerifyReceipts, OnlineCatchesARewrittenLeaf)
{
    execSql ("UPDATE log_leaves SET record = replace(record, '\"zintNumber\":1', '\"zintNumber\":9') WHERE idx = 0");
    const auto result = verify ({ song().string(), "--online", server->baseUrl() });
    EXPECT_EQ (result.status, verify::invalid) << result.out;
    EXPECT_NE (result.out.find ("another record"), std::string::npos) << result.out;
}

TEST_F (VerifyReceipts, OnlineCatchesALogThatRewroteItsTree)
{
    // Rewrite leaf 0 and every node above it consistently: a new history with the same size.
    execSql ("UPDATE log_nodes SET hash = zeroblob(32) WHERE level = 1 AND idx = 0");
    const auto result = verify ({ song().string(), "--online", server->baseUrl() });
    EXPECT_EQ (result.status, verify::invalid) << result.out;
    EXPECT_NE (result.out.find ("rewrote history"), std::string::npos) << result.out;
}

TEST_F (VerifyReceipts, UsageAndIoErrorsExitWithThree)
{
    EXPECT_EQ (verify ({}).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ (project / "missing.als").string() }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--bogus" }).status, verify::usageOrIo);
    EXPECT_EQ (verify ({ song().string(), "--online", "http://127.0.0.1:1" }).status, verify::usageOrIo);
}

TEST_F (VerifyReceipts, ProgramExitStatusAndReceiptsNamedOnTheCommandLine)
{
    const auto command = std::string (CORVALE_VERIFY_PROGRAM) + " '" + song().string() + "' '" + receipt (1).string() +
                         "' > /dev/null 2>&1";
    const int raw = std::system (command.c_str());
    ASSERT_TRUE (WIFEXITED (raw));
    // Only Zint 1's receipt is given, and the file on disk is Zint 2's version.
    EXPECT_EQ (WEXITSTATUS (raw), verify::noMatch);
}

TEST_F (VerifyReceipts, CatalogReceiptDownloadIsTheSameCheckableReceipt)
{
    const auto res = get ("/api/log/receipt/2");
    ASSERT_TRUE (res);
    ASSERT_EQ (res->status, 200);
    EXPECT_NE (res->get_header_value ("Content-Disposition").find ("Song_zint2_drevo.json"), std::string::npos);
    const auto downloaded = root / "downloaded.json";
    writeFile (downloaded, res->body);
    EXPECT_EQ (verify ({ song().string(), downloaded.string(), "--key", server->logPublicKey() }).status,
               verify::matched);
}

} // namespace
} // namespace corvale::testing
