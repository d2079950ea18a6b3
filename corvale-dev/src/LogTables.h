/*
 * Presents the log's storage as tables of the service's SQLite database, so a leaf can be written
 * in the same transaction as its Zint. Each method maps to a query on the tables that the
 * constructor creates.
 */
#pragma once

#include "Database.h"
#include "LogStorage.h"

#include <memory>

namespace corvale
{

/** The log's storage as tables of the service's SQLite database, so a Zint's row and its leaf commit in one
    transaction. Callers that write hold a Database::Transaction. */
class LogTables : public LogStorage
{
public:
    /** Creates the tables when missing. */
    explicit LogTables (Database& database);

    std::uint64_t leafEnd() override;
    std::optional<StoredLeaf> leaf (std::uint64_t index) override;
    std::optional<StoredLeaf> leafOfZint (std::int64_t zintId) override;
    std::vector<std::uint64_t> leavesOfFile (const std::string& sha256, int limit) override;
    std::vector<std::uint64_t> leavesOfSessionHashOnly (const std::string& sessionHash, int limit) override;
    std::int64_t lastZintId() override;
    void addLeaf (std::uint64_t index, std::int64_t zintId, const std::string& record) override;
    void eachLeaf (const std::function<bool (std::uint64_t, std::string_view)>& f) override;

    std::optional<merkle::Hash> node (int level, std::uint64_t index) override;
    void addNode (int level, std::uint64_t index, const merkle::Hash& hash) override;
    void eachNode (const std::function<bool (int, std::uint64_t, const merkle::Hash&)>& f) override;

    std::optional<std::string> latestCheckpoint() override;
    bool replaceLatestCheckpoint (const std::optional<std::string>& expected, const std::string& note) override;
    bool keepCheckpoint (std::uint64_t size, const std::string& note) override;
    std::optional<std::string> checkpointOfSize (std::uint64_t size) override;
    std::vector<std::uint64_t> checkpointSizes() override;

private:
    // Shared by leaf() and leafOfZint(). `where` must be a literal condition with exactly one
    // placeholder.
    std::optional<StoredLeaf> readLeaf (const char* where, std::int64_t key);
    // Shared by the file and session-hash lookups. `where` carries one placeholder for `value`,
    // and results come in index order up to `limit`.
    std::vector<std::uint64_t> leafIndices (const char* where, const std::string& value, int limit);

    Database& db;
    // Created on the first node() call and reused for every later lookup.
    std::unique_ptr<Database::Statement> nodeQuery;
};

} // namespace corvale
