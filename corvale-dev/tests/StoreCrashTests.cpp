#include "LogService.h"
#include "LogTables.h"
#include "ServerFixture.h"
#include "Store.h"
#include "TransparencyLog.h"

#include <sqlite3.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace corvale::testing
{
namespace
{
ZintRecord sampleZint (int i)
{
    auto r = songZint();
    r.fingerprint = std::string (64, 'f');
    r.manifestId = "QZ_Asset_Ableton_" + std::to_string (i);
    r.manifestHash = std::string (64, '0');
    r.receivedMs = i;
    return r;
}

/** Counts straight from the file, before the service opens it again. */
std::int64_t count (const std::string& databasePath, const char* sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ (sqlite3_open_v2 (databasePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ (sqlite3_step (stmt), SQLITE_ROW);
    const auto n = sqlite3_column_int64 (stmt, 0);
    sqlite3_finalize (stmt);
    sqlite3_close (db);
    return n;
}

/** Runs a writer in a child process and kills it once it has committed at least `commits` times. */
void killWriterMidway (const std::string& databasePath, int commits)
{
    int progress[2];
    ASSERT_EQ (pipe (progress), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        close (progress[0]);
        try
        {
            Store store (databasePath);
            LogService log (store, databasePath + ".key");
            log.open();
            for (int i = 0;; ++i)
            {
                log.recordZint (sampleZint (i), 0, {});
                store.createPairing ("ABC234", "device " + std::to_string (i), i);
                const char tick = 1;
                if (write (progress[1], &tick, 1) != 1)
                    _exit (3);
            }
        }
        catch (...)
        {
            _exit (2);
        }
    }
    close (progress[1]);
    int seen = 0;
    char tick;
    while (seen < commits && read (progress[0], &tick, 1) == 1)
        ++seen;
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    close (progress[0]);
    EXPECT_EQ (seen, commits) << "the writer stopped early";
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
}

TEST (StoreCrash, DatabaseSurvivesAWriterKilledMidWrite)
{
    TempFolder folder;
    const auto path = (folder.path() / "corvale.sqlite3").string();
    for (int round = 1; round <= 3; ++round)
    {
        killWriterMidway (path, 40 * round);

        // The log and the Zints agree: every Zint has its leaf, every leaf its Zint, in the same order.
        EXPECT_EQ (count (path, "SELECT COUNT(*) FROM zints WHERE id NOT IN (SELECT zint_id FROM log_leaves)"), 0);
        EXPECT_EQ (count (path, "SELECT COUNT(*) FROM log_leaves WHERE zint_id NOT IN (SELECT id FROM zints)"), 0);
        EXPECT_EQ (count (path, "SELECT COUNT(*) FROM log_leaves a JOIN log_leaves b ON a.idx < b.idx "
                                "WHERE a.zint_id > b.zint_id"),
                   0);
        EXPECT_EQ (count (path, "SELECT COUNT(*) FROM log_nodes WHERE level = 0"),
                   count (path, "SELECT COUNT(*) FROM zints"));

        Store reopened (path);
        EXPECT_EQ (reopened.integrityCheck(), "ok");
        // The whole log still agrees with the last checkpoint it signed.
        LogService log (reopened, path + ".key");
        EXPECT_NO_THROW (log.open());
        // Each Zint's number was counted in the same transaction that stored it: no gaps, no repeats.
        const auto zints = reopened.zintsForSession ("ABC234");
        ASSERT_GE (zints.size(), std::size_t (40 * round * (round + 1) / 2));
        for (std::size_t i = 0; i < zints.size(); ++i)
            ASSERT_EQ (zints[i].zintNumber, std::int64_t (i + 1));
        // Every stored node is the hash of its children: proofs built from them check out.
        LogTables tables (reopened.sharedDatabase());
        TransparencyLog tree (tables);
        const auto size = tree.size();
        const auto root = tree.root (size);
        for (std::uint64_t i = 0; i < size; i += 7)
            ASSERT_TRUE (merkle::verifyInclusion (i, size, merkle::leafHash (tree.leaf (i)->record),
                                                  tree.inclusionProof (i, size), root));
        // And it still takes writes.
        EXPECT_EQ (log.recordZint (sampleZint (-1), 0, {}).zintNumber, std::int64_t (zints.size() + 1));
    }
}
} // namespace
} // namespace corvale::testing
