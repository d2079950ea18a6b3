#include "Codec.h"
#include "Crypto.h"
#include "LogService.h"
#include "MerkleTree.h"
#include "ServerFixture.h"
#include "SignedNote.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <sys/wait.h>

namespace corvale::testing
{
namespace
{
using nlohmann::json;

constexpr int zintCount = 17;

ZintRecord zintNumber (int i)
{
    auto r = songZint();
    r.fingerprint = Sha256::hex ("manifest " + std::to_string (i));
    r.manifestId = "QZ_Asset_Ableton_" + std::to_string (1700000000000 + i);
    r.manifestHash = Sha256::hex ("session " + std::to_string (i));
    r.accountId = "acc_1";
    r.accountsJson = R"({"accountIds":["acc_1"],"ownerAccounts":["acc_1"],"primaryAccounts":["acc_1"]})";
    r.fileSha256 = Sha256::hex ("file " + std::to_string (i));
    r.fileSize = 100 + i;
    r.fileSource = "upload";
    r.receivedMs = 1700000000000 + i;
    return r;
}

std::string manifest()
{
    const std::string content = "a session file made after the damage";
    return json{
        { "manifestId", "QZ_Asset_Ableton_1800000000000" },
        { "manifestHash", SessionHash::of (content) },
        { "projectPath", "/p" },
        { "projectName", "Song" },
        { "sessionFilePath", "/p/Song.als" },
        { "sessionFileBase64", encodeBase64 (content) },
        { "sessionFileName", "Song.als" },
        { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } }
    }.dump();
}

/** A running service with 17 Zints in its log, each signed for, and the receipt of Zint 3 taken then. */
class LogDamageFixture : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        for (int i = 1; i <= zintCount; ++i)
            server->log().recordZint (zintNumber (i), 0, {});
        key = *NoteVerifier::parse (server->logPublicKey());
        checkpointBefore = get ("/api/log/checkpoint")->body;
        receiptBefore = body (get ("/api/log/receipt/3"));
    }

public:
    /** Leaf `index` and its Zint row name another file. */
    void sqlUpdateFile (int index, const std::string& sha256)
    {
        const auto i = std::to_string (index);
        sql ("UPDATE zints SET file_sha256 = '" + sha256 +
             "' WHERE id = (SELECT zint_id FROM log_leaves WHERE idx = " + i + ")");
        sql ("UPDATE log_leaves SET record = json_set(record, '$.fileSha256', '" + sha256 + "') WHERE idx = " + i);
    }
    /** The leaves from `index` on are gone, with their Zints. */
    void sqlDeleteFrom (int index)
    {
        sql ("DELETE FROM log_leaves WHERE idx >= " + std::to_string (index));
        sql ("DELETE FROM zints WHERE id NOT IN (SELECT zint_id FROM log_leaves)");
    }
    void sqlDeleteLeafRow (int index) { sql ("DELETE FROM log_leaves WHERE idx = " + std::to_string (index)); }

    void sql (const std::string& statement)
    {
        server->store().withDatabase (
            [&] (sqlite3* db)
            {
                char* error = nullptr;
                EXPECT_EQ (sqlite3_exec (db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
                    << statement << ": " << (error ? error : "");
                sqlite3_free (error);
            });
    }

    std::int64_t count (const std::string& query)
    {
        std::int64_t n = -1;
        server->store().withDatabase (
            [&] (sqlite3* db)
            {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2 (db, query.c_str(), -1, &stmt, nullptr);
                if (sqlite3_step (stmt) == SQLITE_ROW)
                    n = sqlite3_column_int64 (stmt, 0);
                sqlite3_finalize (stmt);
            });
        return n;
    }

    /** What a forger with the database does after changing leaves: every stored hash made again from them. */
    void recomputeTree()
    {
        server->store().withDatabase (
            [] (sqlite3* db)
            {
                std::vector<merkle::Hash> level;
                sqlite3_stmt* leaves = nullptr;
                sqlite3_prepare_v2 (db, "SELECT record FROM log_leaves ORDER BY idx", -1, &leaves, nullptr);
                while (sqlite3_step (leaves) == SQLITE_ROW)
                    level.push_back (merkle::leafHash (
                        std::string (reinterpret_cast<const char*> (sqlite3_column_text (leaves, 0)))));
                sqlite3_finalize (leaves);
                sqlite3_exec (db, "DELETE FROM log_nodes", nullptr, nullptr, nullptr);
                sqlite3_stmt* insert = nullptr;
                sqlite3_prepare_v2 (db, "INSERT INTO log_nodes (level, idx, hash) VALUES (?, ?, ?)", -1, &insert,
                                    nullptr);
                for (int l = 0; ! level.empty(); ++l)
                {
                    std::vector<merkle::Hash> up;
                    for (std::size_t i = 0; i < level.size(); ++i)
                    {
                        sqlite3_reset (insert);
                        sqlite3_bind_int (insert, 1, l);
                        sqlite3_bind_int64 (insert, 2, sqlite3_int64 (i));
                        sqlite3_bind_blob (insert, 3, level[i].data(), int (level[i].size()), SQLITE_TRANSIENT);
                        sqlite3_step (insert);
                        if (i % 2 == 1)
                            up.push_back (merkle::nodeHash (level[i - 1], level[i]));
                    }
                    level = std::move (up);
                }
                sqlite3_finalize (insert);
            });
    }

    /** Every row a Zint writes, counted. */
    std::vector<std::int64_t> rowCounts()
    {
        std::vector<std::int64_t> out;
        for (const char* table : { "zints", "blobs", "log_leaves", "log_nodes", "log_checkpoints" })
            out.push_back (count (std::string ("SELECT COUNT(*) FROM ") + table));
        out.push_back (count ("SELECT COUNT(*) FROM log_latest_checkpoint WHERE note = " + std::string ("'") +
                              checkpointBefore + "'"));
        return out;
    }

    /** The receipt taken before the damage still proves its leaf against the checkpoint served now. */
    void expectOldReceiptStillVerifies()
    {
        const auto served = get ("/api/log/checkpoint");
        ASSERT_TRUE (served);
        EXPECT_EQ (served->body, checkpointBefore) << "a new checkpoint was signed over the damaged log";
        std::string why;
        const auto c = Checkpoint::parse (openNote (served->body, key, why).value_or (""));
        ASSERT_TRUE (c) << why;
        const auto& log = receiptBefore["log"];
        std::vector<merkle::Hash> proof;
        for (const auto& p : log["inclusionProof"])
        {
            const auto raw = decodeBase64 (p.get<std::string>()).value_or ("");
            merkle::Hash h{};
            std::copy (raw.begin(), raw.end(), h.begin());
            proof.push_back (h);
        }
        EXPECT_TRUE (merkle::verifyInclusion (log["index"].get<std::uint64_t>(), c->size,
                                              merkle::leafHash (log["leaf"].get<std::string>()), proof, c->root));
    }

    /** The service started again on the database as it is now refuses, naming the first damaged leaf. */
    void expectStartRefused (std::uint64_t firstBadIndex, const std::string& says)
    {
        server->stop();
        server.reset();
        CorvaleServer again (options);
        try
        {
            again.start ("127.0.0.1", 0);
            ADD_FAILURE() << "the service started on a damaged log";
        }
        catch (const LogDamaged& e)
        {
            const std::string message = e.what();
            EXPECT_EQ (e.damage.firstBadIndex, firstBadIndex) << message;
            EXPECT_NE (message.find ("damaged from leaf " + std::to_string (firstBadIndex) + " on"), std::string::npos)
                << message;
            EXPECT_NE (message.find (says), std::string::npos) << message;
            EXPECT_EQ (message.find ("constraint"), std::string::npos) << message;
        }
    }

    NoteVerifier key;
    std::string checkpointBefore;
    json receiptBefore;
};

struct DamageCase
{
    const char* name;
    std::function<void (LogDamageFixture&)> apply;
    std::uint64_t firstBadIndex;
    /** Found by the check before the next signature itself; otherwise by the catalog's check of its Zints. */
    bool foundBeforeSigning;
};

class LogDamage : public LogDamageFixture, public ::testing::WithParamInterface<DamageCase>
{
};

const DamageCase damageCases[] = {
    { "ForkOfTheSameSize",
      [] (LogDamageFixture& f)
      {
          // Leaf 5 and its Zint row name another file, and the stored tree is made again to match.
          const auto other = Sha256::hex ("another file");
          f.sqlUpdateFile (5, other);
          f.recomputeTree();
      },
      5, true },
    { "TruncatedFrom17To14",
      [] (LogDamageFixture& f)
      {
          f.sqlDeleteFrom (14);
          f.recomputeTree();
      },
      14, true },
    { "LastLeafRowDeleted", [] (LogDamageFixture& f) { f.sqlDeleteLeafRow (16); }, 16, true },
    { "MiddleLeafRowDeleted", [] (LogDamageFixture& f) { f.sqlDeleteLeafRow (9); }, 9, false },
    { "LeafChangedTreeKept", [] (LogDamageFixture& f) { f.sqlUpdateFile (3, Sha256::hex ("forged")); }, 3, false },
};

TEST_P (LogDamage, SignsNothingRefusesZintsShowsTheBannerAndRefusesToStart)
{
    const auto& c = GetParam();
    c.apply (*this);
    const auto index = std::to_string (c.firstBadIndex);
    if (! c.foundBeforeSigning)
        get ("/?code=ABC234");
    const auto rows = rowCounts();

    const auto refused = postJson ("/api/notarize", manifest());
    ASSERT_TRUE (refused);
    EXPECT_EQ (refused->status, 503) << refused->body;
    const auto error = body (refused).value ("error", "");
    EXPECT_NE (error.find ("damaged from leaf " + index + " on"), std::string::npos) << error;
    EXPECT_EQ (rowCounts(), rows) << "a refused Zint left rows behind";

    const auto catalog = get ("/?code=ABC234");
    ASSERT_TRUE (catalog);
    EXPECT_NE (catalog->body.find ("id=\"log-damaged\""), std::string::npos);
    EXPECT_NE (catalog->body.find ("The Zint log is damaged from leaf " + index + " on."), std::string::npos)
        << catalog->body.substr (0, 3000);
    // No proof is built from the damaged tree.
    for (const auto& path : { std::string ("/api/log/proof/consistency?from=3&to=17"),
                              "/api/log/lookup?sha256=" + Sha256::hex ("file 3") })
    {
        const auto answer = get (path);
        ASSERT_TRUE (answer);
        EXPECT_EQ (answer->status, 503) << path;
    }
    expectOldReceiptStillVerifies();
    expectStartRefused (c.firstBadIndex, "");
}

TEST_F (LogDamageFixture, AZintThatFailsLeavesTheStoreAsItWas)
{
    // The last step of a Zint, keeping its checkpoint, fails: nothing of the Zint may remain.
    sql ("CREATE TRIGGER refuse BEFORE INSERT ON log_checkpoints BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    const auto rows = rowCounts();
    const auto failed = postJson ("/api/notarize", manifest());
    ASSERT_TRUE (failed);
    EXPECT_EQ (failed->status, 500);
    EXPECT_FALSE (body (failed).value ("error", "").empty());
    EXPECT_EQ (rowCounts(), rows);

    sql ("DROP TRIGGER refuse");
    const auto next = postJson ("/api/notarize", manifest());
    ASSERT_TRUE (next);
    EXPECT_EQ (next->status, 200) << next->body;
    EXPECT_EQ (body (next).value ("zintNumber", 0), zintCount + 1);
    std::string why;
    const auto c = Checkpoint::parse (openNote (get ("/api/log/checkpoint")->body, key, why).value_or (""));
    ASSERT_TRUE (c) << why;
    EXPECT_EQ (c->size, std::uint64_t (zintCount + 1));
}

TEST_F (LogDamageFixture, TheProgramExitsAtStartSayingWhatIsDamaged)
{
    sqlUpdateFile (5, Sha256::hex ("another file"));
    recomputeTree();
    server->stop();
    server.reset();
    const auto command =
        std::string (CORVALE_DEV_PROGRAM) + " --quiet --listen 127.0.0.1:1 --data '" + options.dataDir + "' 2>&1";
    std::FILE* p = popen (command.c_str(), "r");
    ASSERT_NE (p, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets (buffer, sizeof (buffer), p) != nullptr)
        output += buffer;
    const int status = pclose (p);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << output;
    EXPECT_NE (output.find ("The Zint log is damaged from leaf 5 on: the log differs from the one the service signed"),
               std::string::npos)
        << output;
    EXPECT_EQ (output.find ("SQLITE"), std::string::npos) << output;
    EXPECT_EQ (output.find ("constraint"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P (Cases, LogDamage, ::testing::ValuesIn (damageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

struct StoredHashCase
{
    const char* name;
    const char* statement;
    std::uint64_t firstBadIndex;
    const char* says;
};

class StoredHashDamage : public LogDamageFixture, public ::testing::WithParamInterface<StoredHashCase>
{
};

// The leaves are intact and the tree still has the signed root; only stored hashes that proofs are built from
// are wrong. The check at start names the first leaf under the wrong hash.
const StoredHashCase storedHashCases[] = {
    { "InnerHashReplaced", "UPDATE log_nodes SET hash = zeroblob(32) WHERE level = 1 AND idx = 2", 4,
      "the stored hash of leaves 4 to 5 is not the hash of the two below it" },
    { "TopHashOfTheFirstSixteenReplaced", "UPDATE log_nodes SET hash = zeroblob(32) WHERE level = 4 AND idx = 0", 0,
      "the stored hash of leaves 0 to 15 is not the hash of the two below it" },
    { "LeafHashReplacedParentKept", "UPDATE log_nodes SET hash = zeroblob(32) WHERE level = 0 AND idx = 6", 6,
      "leaf 6 does not hash to its stored hash" },
    { "InnerHashMissing", "DELETE FROM log_nodes WHERE level = 2 AND idx = 1", 4,
      "the stored hash of leaves 4 to 7 is missing" },
};

TEST_P (StoredHashDamage, IsNamedAtStart)
{
    const auto& c = GetParam();
    sql (c.statement);
    expectStartRefused (c.firstBadIndex, c.says);
}

INSTANTIATE_TEST_SUITE_P (Cases, StoredHashDamage, ::testing::ValuesIn (storedHashCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace corvale::testing
