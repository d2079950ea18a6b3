/*
 * Implements the log's storage on four tables of the shared SQLite database. Each method takes the
 * database lock before it prepares statements. log_leaves holds each leaf record by index, and its
 * unique zint_id gives a Zint at most one leaf. log_nodes holds subtree hashes keyed by (level,
 * index). log_checkpoints keeps every signed note by tree size. The CHECK on id limits
 * log_latest_checkpoint to one row. Reading a leaf joins its level-0 node so callers can compare
 * the record with the hash the tree was built with.
 */
#include "LogTables.h"

#include <algorithm>

namespace corvale
{
namespace
{
// Every statement uses IF NOT EXISTS, so building LogTables on a database that already has the log
// keeps its rows.
constexpr const char* logSchema = R"SQL(
CREATE TABLE IF NOT EXISTS log_leaves (
    idx INTEGER PRIMARY KEY,
    zint_id INTEGER NOT NULL UNIQUE REFERENCES zints (id),
    record TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS log_nodes (
    level INTEGER NOT NULL,
    idx INTEGER NOT NULL,
    hash BLOB NOT NULL,
    PRIMARY KEY (level, idx)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS log_checkpoints (
    size INTEGER PRIMARY KEY,
    note TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS log_latest_checkpoint (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    note TEXT NOT NULL);
)SQL";

// Only a blob of exactly the hash length becomes a hash. Callers treat the empty result as a
// missing hash.
std::optional<merkle::Hash> hashOf (std::string_view bytes)
{
    merkle::Hash h{};
    if (bytes.size() != h.size())
        return std::nullopt; // a stored hash of another length is no hash of this log
    std::copy (bytes.begin(), bytes.end(), reinterpret_cast<char*> (h.data()));
    return h;
}
} // namespace

LogTables::LogTables (Database& database)
    : db (database)
{
    auto lock = db.lock();
    db.exec (logSchema);
}

std::uint64_t LogTables::leafEnd()
{
    auto lock = db.lock();
    // COALESCE gives 0 for an empty table. The result counts from the highest index rather than
    // the row count, so leaves 0, 1 and 5 give 6.
    auto q = db.prepare ("SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves");
    q.step();
    return std::uint64_t (q.integer (0));
}

// `where` is a fixed SQL fragment with one placeholder, which is bound to `key`. Only the first
// row is read, and both callers filter on a unique column. The LEFT JOIN still returns a leaf that
// has no level-0 node, with storedHash empty.
std::optional<StoredLeaf> LogTables::readLeaf (const char* where, std::int64_t key)
{
    auto lock = db.lock();
    const auto sql = std::string ("SELECT l.idx, l.zint_id, l.record, n.hash FROM log_leaves l "
                                  "LEFT JOIN log_nodes n ON n.level = 0 AND n.idx = l.idx WHERE ") +
                     where;
    auto q = db.prepare (sql.c_str());
    q.bind (1, key);
    if (! q.step())
        return std::nullopt;
    StoredLeaf leaf;
    leaf.index = std::uint64_t (q.integer (0));
    leaf.zintId = q.integer (1);
    leaf.record = q.text (2);
    // A NULL blob and a blob of the wrong length both leave storedHash empty.
    leaf.storedHash = q.isNull (3) ? std::nullopt : hashOf (q.blob (3));
    return leaf;
}

std::optional<StoredLeaf> LogTables::leaf (std::uint64_t index)
{
    return readLeaf ("l.idx = ?", std::int64_t (index));
}

std::optional<StoredLeaf> LogTables::leafOfZint (std::int64_t zintId)
{
    return readLeaf ("l.zint_id = ?", zintId);
}

// json_valid comes first so a row whose record is not valid JSON is skipped instead of making
// json_extract fail the whole query. The fragment's placeholder is bound to `value`, and the
// second placeholder is bound to the limit.
std::vector<std::uint64_t> LogTables::leafIndices (const char* where, const std::string& value, int limit)
{
    auto lock = db.lock();
    const auto sql =
        "SELECT idx FROM log_leaves WHERE json_valid(record) AND " + std::string (where) + " ORDER BY idx LIMIT ?";
    auto q = db.prepare (sql.c_str());
    q.bind (1, value).bind (2, std::int64_t (limit));
    std::vector<std::uint64_t> out;
    while (q.step())
        out.push_back (std::uint64_t (q.integer (0)));
    return out;
}

std::vector<std::uint64_t> LogTables::leavesOfFile (const std::string& sha256, int limit)
{
    return leafIndices ("json_extract(record, '$.fileSha256') = ?", sha256, limit);
}

std::vector<std::uint64_t> LogTables::leavesOfSessionHashOnly (const std::string& sessionHash, int limit)
{
    // json_extract gives NULL when fileSha256 is absent or null, so only records without a file
    // hash match.
    return leafIndices ("json_extract(record, '$.sessionHash') = ? AND json_extract(record, '$.fileSha256') IS NULL",
                        sessionHash, limit);
}

std::int64_t LogTables::lastZintId()
{
    auto lock = db.lock();
    // Gives 0 when no leaf exists yet.
    auto q = db.prepare ("SELECT COALESCE(MAX(zint_id), 0) FROM log_leaves");
    q.step();
    return q.integer (0);
}

void LogTables::addLeaf (std::uint64_t index, std::int64_t zintId, const std::string& record)
{
    auto lock = db.lock();
    db.prepare ("INSERT INTO log_leaves (idx, zint_id, record) VALUES (?, ?, ?)")
        .bind (1, std::int64_t (index))
        .bind (2, zintId)
        .bind (3, record)
        .run();
}

void LogTables::eachLeaf (const std::function<bool (std::uint64_t, std::string_view)>& f)
{
    auto lock = db.lock();
    auto q = db.prepare ("SELECT idx, record FROM log_leaves ORDER BY idx");
    while (q.step())
        if (! f (std::uint64_t (q.integer (0)), q.textView (1)))
            return;
}

std::optional<merkle::Hash> LogTables::node (int level, std::uint64_t index)
{
    auto lock = db.lock();
    // Proofs read a node per level; one prepared statement serves them all.
    if (! nodeQuery)
        nodeQuery = std::make_unique<Database::Statement> (
            db.prepare ("SELECT hash FROM log_nodes WHERE level = ? AND idx = ?"));
    // The statement is reset before binding, to clear the previous lookup, and again after
    // reading, so it is not left mid-step between calls.
    auto& q = *nodeQuery;
    q.reset();
    q.bind (1, std::int64_t (level)).bind (2, std::int64_t (index));
    // A row whose blob has the wrong length reads the same as no row.
    const auto found = q.step() ? hashOf (q.blob (0)) : std::nullopt;
    q.reset();
    return found;
}

void LogTables::addNode (int level, std::uint64_t index, const merkle::Hash& hash)
{
    auto lock = db.lock();
    db.prepare ("INSERT INTO log_nodes (level, idx, hash) VALUES (?, ?, ?)")
        .bind (1, std::int64_t (level))
        .bind (2, std::int64_t (index))
        .bindBlob (3, hash.data(), hash.size())
        .run();
}

void LogTables::eachNode (const std::function<bool (int, std::uint64_t, const merkle::Hash&)>& f)
{
    auto lock = db.lock();
    auto q = db.prepare ("SELECT level, idx, hash FROM log_nodes ORDER BY level, idx");
    while (q.step())
    {
        // A malformed hash is passed on as one that matches nothing, so the log reports the node.
        const auto h = hashOf (q.blob (2)).value_or (merkle::Hash{});
        if (! f (int (q.integer (0)), std::uint64_t (q.integer (1)), h))
            return;
    }
}

std::optional<std::string> LogTables::latestCheckpoint()
{
    auto lock = db.lock();
    auto q = db.prepare ("SELECT note FROM log_latest_checkpoint WHERE id = 1");
    if (! q.step())
        return std::nullopt;
    return q.text (0);
}

bool LogTables::replaceLatestCheckpoint (const std::optional<std::string>& expected, const std::string& note)
{
    auto lock = db.lock();
    // This is a compare-and-swap. The UPDATE matches only while the row still holds `expected`,
    // and the INSERT does nothing when a row already exists. For example, if two callers both read
    // note A, the first changes it to B, and the second's UPDATE then matches no row.
    if (expected)
        db.prepare ("UPDATE log_latest_checkpoint SET note = ? WHERE id = 1 AND note = ?")
            .bind (1, note)
            .bind (2, *expected)
            .run();
    else
        db.prepare ("INSERT INTO log_latest_checkpoint (id, note) VALUES (1, ?) ON CONFLICT (id) DO NOTHING")
            .bind (1, note)
            .run();
    // One changed row means this call's note is now the latest. Zero means the row was not as
    // expected.
    return db.changes() == 1;
}

bool LogTables::keepCheckpoint (std::uint64_t size, const std::string& note)
{
    auto lock = db.lock();
    // A second insert of the same size is ignored rather than failing.
    db.prepare ("INSERT INTO log_checkpoints (size, note) VALUES (?, ?) ON CONFLICT (size) DO NOTHING")
        .bind (1, std::int64_t (size))
        .bind (2, note)
        .run();
    if (db.changes() == 1)
        return true;
    // On a conflict, keeping the same text again counts as success, while a different text under
    // that size gives false.
    return checkpointOfSize (size) == note;
}

std::optional<std::string> LogTables::checkpointOfSize (std::uint64_t size)
{
    auto lock = db.lock();
    auto q = db.prepare ("SELECT note FROM log_checkpoints WHERE size = ?");
    q.bind (1, std::int64_t (size));
    if (! q.step())
        return std::nullopt;
    return q.text (0);
}

std::vector<std::uint64_t> LogTables::checkpointSizes()
{
    auto lock = db.lock();
    auto q = db.prepare ("SELECT size FROM log_checkpoints ORDER BY size");
    std::vector<std::uint64_t> out;
    while (q.step())
        out.push_back (std::uint64_t (q.integer (0)));
    return out;
}

} // namespace corvale
