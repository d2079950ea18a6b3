#include "TransparencyLog.h"

#include "Store.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>

namespace corvale::tlog
{
using json = nlohmann::json;

namespace
{
class Query
{
public:
    Query (sqlite3* database, const char* sql)
        : db (database)
    {
        if (sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw StoreError (std::string ("prepare failed: ") + sqlite3_errmsg (db));
    }
    ~Query() { sqlite3_finalize (stmt); }
    Query (const Query&) = delete;
    Query& operator= (const Query&) = delete;

    Query& bind (int i, std::int64_t v)
    {
        sqlite3_bind_int64 (stmt, i, v);
        return *this;
    }
    Query& bind (int i, const std::string& v)
    {
        sqlite3_bind_text (stmt, i, v.data(), int (v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& bind (int i, const merkle::Hash& h)
    {
        sqlite3_bind_blob (stmt, i, h.data(), int (h.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step()
    {
        const auto rc = sqlite3_step (stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StoreError (std::string ("step failed: ") + sqlite3_errmsg (db));
    }
    void reset()
    {
        sqlite3_reset (stmt);
        sqlite3_clear_bindings (stmt);
    }
    std::int64_t integer (int c) { return sqlite3_column_int64 (stmt, c); }
    std::string text (int c)
    {
        const auto* p = sqlite3_column_text (stmt, c);
        return p ? std::string (reinterpret_cast<const char*> (p), std::size_t (sqlite3_column_bytes (stmt, c)))
                 : std::string();
    }
    merkle::Hash hash (int c)
    {
        merkle::Hash h{};
        if (sqlite3_column_bytes (stmt, c) != int (h.size()))
            throw StoreError ("a stored log hash has the wrong length");
        const auto* p = static_cast<const std::uint8_t*> (sqlite3_column_blob (stmt, c));
        std::copy (p, p + h.size(), h.begin());
        return h;
    }

private:
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

/** Reads stored perfect-subtree hashes with one prepared statement. */
class NodeTable
{
public:
    explicit NodeTable (sqlite3* db)
        : select (db, "SELECT hash FROM log_nodes WHERE level = ? AND idx = ?")
    {
    }
    merkle::Hash operator() (int level, std::uint64_t index)
    {
        select.reset();
        select.bind (1, std::int64_t (level)).bind (2, std::int64_t (index));
        if (! select.step())
            throw StoreError ("the log is missing a node");
        return select.hash (0);
    }

private:
    Query select;
};

merkle::ProofBuilder builder (NodeTable& nodes)
{
    return merkle::ProofBuilder ([&nodes] (int level, std::uint64_t index) { return nodes (level, index); });
}

json nullable (const std::optional<std::string>& s)
{
    return s ? json (*s) : json (nullptr);
}

std::vector<std::string> stringsOf (const json& object, const char* key)
{
    std::vector<std::string> out;
    if (object.is_object() && object.contains (key) && object[key].is_array())
        for (const auto& v : object[key])
            if (v.is_string())
                out.push_back (v.get<std::string>());
    return out;
}
} // namespace

void createSchema (sqlite3* db)
{
    char* error = nullptr;
    const auto rc = sqlite3_exec (db,
                                  "CREATE TABLE IF NOT EXISTS log_leaves ("
                                  " idx INTEGER PRIMARY KEY,"
                                  " zint_id INTEGER NOT NULL UNIQUE REFERENCES zints (id),"
                                  " record TEXT NOT NULL);"
                                  "CREATE TABLE IF NOT EXISTS log_nodes ("
                                  " level INTEGER NOT NULL,"
                                  " idx INTEGER NOT NULL,"
                                  " hash BLOB NOT NULL,"
                                  " PRIMARY KEY (level, idx)) WITHOUT ROWID;",
                                  nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
    {
        const std::string message = error ? error : "unknown error";
        sqlite3_free (error);
        throw StoreError (message);
    }
}

std::string leafRecord (sqlite3* db, const ZintRecord& z, std::int64_t index)
{
    const auto accounts = json::parse (z.accountsJson, nullptr, false);
    auto ids = stringsOf (accounts, "accountIds");
    if (ids.empty() && ! z.accountId.empty())
        ids.push_back (z.accountId);
    const auto owners = stringsOf (accounts, "ownerAccounts");
    const auto primaries = stringsOf (accounts, "primaryAccounts");

    Query member (db, "SELECT a.alias, m.contributor_roles FROM accounts a "
                      "LEFT JOIN members m ON m.account_id = a.id AND m.session_code = ? WHERE a.id = ?");
    json contributors = json::array();
    for (const auto& id : ids)
    {
        json roles = json::array();
        if (std::find (owners.begin(), owners.end(), id) != owners.end())
            roles.push_back ("owner");
        if (std::find (primaries.begin(), primaries.end(), id) != primaries.end())
            roles.push_back ("primary");
        if (roles.empty())
            roles.push_back ("contributor");
        json entry{ { "accountId", id }, { "alias", nullptr } };
        member.reset();
        member.bind (1, z.sessionCode.value_or (std::string())).bind (2, id);
        if (member.step())
        {
            entry["alias"] = member.text (0);
            const auto extra = json::parse (member.text (1), nullptr, false);
            if (extra.is_array())
                for (const auto& r : extra)
                    if (r.is_string())
                        roles.push_back (r);
        }
        entry["roles"] = roles;
        contributors.push_back (entry);
    }

    const json record{ { "index", index },
                       { "time", z.receivedMs },
                       { "fingerprint", z.fingerprint },
                       { "manifestId", z.manifestId },
                       { "sessionHash", z.manifestHash },
                       { "fileSha256", nullable (z.fileSha256) },
                       { "fileSize", z.fileSha256 ? json (z.fileSize) : json (nullptr) },
                       { "sessionCode", nullable (z.sessionCode) },
                       { "sessionFileName", z.sessionFileName },
                       { "zintNumber", z.zintNumber },
                       { "contributors", contributors } };
    // nlohmann keeps object keys sorted, and dump() without indent writes no spaces.
    return record.dump (-1, ' ', false, json::error_handler_t::replace);
}

std::int64_t append (sqlite3* db, const ZintRecord& zint)
{
    const auto index = std::int64_t (size (db));
    const auto record = leafRecord (db, zint, index);
    Query (db, "INSERT INTO log_leaves (idx, zint_id, record) VALUES (?, ?, ?)")
        .bind (1, index)
        .bind (2, zint.id)
        .bind (3, record)
        .step();

    Query insert (db, "INSERT INTO log_nodes (level, idx, hash) VALUES (?, ?, ?)");
    NodeTable nodes (db);
    auto h = merkle::leafHash (record);
    int level = 0;
    auto i = std::uint64_t (index);
    while (true)
    {
        insert.reset();
        insert.bind (1, std::int64_t (level)).bind (2, std::int64_t (i)).bind (3, h);
        insert.step();
        if ((i & 1) == 0)
            break;
        // A right child completes its parent.
        h = merkle::nodeHash (nodes (level, i - 1), h);
        ++level;
        i >>= 1;
    }
    return index;
}

std::uint64_t size (sqlite3* db)
{
    Query q (db, "SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves");
    q.step();
    return std::uint64_t (q.integer (0));
}

merkle::Hash root (sqlite3* db, std::uint64_t treeSize)
{
    NodeTable nodes (db);
    return builder (nodes).root (treeSize);
}

std::vector<merkle::Hash> inclusionProof (sqlite3* db, std::uint64_t index, std::uint64_t treeSize)
{
    NodeTable nodes (db);
    return builder (nodes).inclusion (index, treeSize);
}

std::vector<merkle::Hash> consistencyProof (sqlite3* db, std::uint64_t first, std::uint64_t second)
{
    NodeTable nodes (db);
    return builder (nodes).consistency (first, second);
}

namespace
{
std::optional<Leaf> readLeaf (sqlite3* db, const char* where, std::int64_t key)
{
    const auto sql = std::string ("SELECT l.idx, l.zint_id, l.record, n.hash FROM log_leaves l "
                                  "LEFT JOIN log_nodes n ON n.level = 0 AND n.idx = l.idx WHERE ") +
                     where;
    Query q (db, sql.c_str());
    q.bind (1, key);
    if (! q.step())
        return std::nullopt;
    Leaf leaf;
    leaf.index = q.integer (0);
    leaf.zintId = q.integer (1);
    leaf.record = q.text (2);
    leaf.storedHash = q.hash (3);
    return leaf;
}
} // namespace

std::optional<Leaf> leaf (sqlite3* db, std::int64_t index)
{
    return readLeaf (db, "l.idx = ?", index);
}

std::optional<Leaf> leafOfZint (sqlite3* db, std::int64_t zintId)
{
    return readLeaf (db, "l.zint_id = ?", zintId);
}

std::vector<std::string> differences (const std::string& recordText, const ZintRecord& z)
{
    std::vector<std::string> out;
    const auto r = json::parse (recordText, nullptr, false);
    if (! r.is_object())
        return { "record" };
    auto check = [&] (const char* key, const json& expected)
    {
        if (! r.contains (key) || r[key] != expected)
            out.push_back (key);
    };
    check ("time", z.receivedMs);
    check ("fingerprint", z.fingerprint);
    check ("manifestId", z.manifestId);
    check ("sessionHash", z.manifestHash);
    check ("fileSha256", nullable (z.fileSha256));
    check ("fileSize", z.fileSha256 ? json (z.fileSize) : json (nullptr));
    check ("sessionCode", nullable (z.sessionCode));
    check ("sessionFileName", z.sessionFileName);
    check ("zintNumber", z.zintNumber);
    return out;
}

} // namespace corvale::tlog
