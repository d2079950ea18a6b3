/*
 * Keeps sessions, accounts, session memberships, device pairings, file rows and Zint records in
 * SQLite tables made by the schema below, keyed by code, id or hash. Most public methods take the
 * database lock for their whole body and run one or a few prepared statements. Multi-step changes
 * such as connect, createPairing, removeMember and addZint also open a Database::Transaction and
 * commit at the end. Several writers insert the session row with INSERT OR IGNORE, so a session
 * exists as soon as anything refers to it. Zint rows are read back through readZint, whose column
 * positions follow zintColumns.
 */
#include "Store.h"

#include "Text.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace corvale
{

namespace
{
// Every statement uses IF NOT EXISTS, so the constructor can run the whole schema on each start
// against an existing file. The zints table here has no contributors_json column; the constructor
// adds it afterwards, so fresh and older databases end with the same columns. zint_number is not
// filled in by SQLite; addZint computes it per session_file_path.
constexpr const char* schema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
    id TEXT PRIMARY KEY,
    alias TEXT NOT NULL,
    display_name TEXT NOT NULL,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
    code TEXT PRIMARY KEY,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS members (
    session_code TEXT NOT NULL REFERENCES sessions (code),
    account_id TEXT NOT NULL REFERENCES accounts (id),
    role TEXT NOT NULL,
    contributor_roles TEXT NOT NULL DEFAULT '[]',
    joined_ms INTEGER NOT NULL,
    PRIMARY KEY (session_code, account_id));
CREATE TABLE IF NOT EXISTS pairings (
    id TEXT PRIMARY KEY,
    session_code TEXT NOT NULL REFERENCES sessions (code),
    device_name TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    account_id TEXT REFERENCES accounts (id),
    completed_ms INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS blobs (
    sha256 TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    file_name TEXT NOT NULL,
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS zints (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fingerprint TEXT NOT NULL,
    manifest_id TEXT NOT NULL,
    manifest_hash TEXT NOT NULL,
    session_code TEXT,
    project_name TEXT NOT NULL,
    project_path TEXT NOT NULL,
    session_file_path TEXT NOT NULL,
    session_file_name TEXT NOT NULL,
    os_name TEXT NOT NULL,
    account_id TEXT NOT NULL,
    accounts_json TEXT NOT NULL,
    file_sha256 TEXT,
    file_size INTEGER NOT NULL,
    file_source TEXT NOT NULL,
    hash_verified INTEGER NOT NULL,
    zint_number INTEGER NOT NULL,
    received_ms INTEGER NOT NULL,
    receipt_name TEXT);
CREATE INDEX IF NOT EXISTS zints_by_session ON zints (session_code, id);
CREATE INDEX IF NOT EXISTS zints_by_file ON zints (session_file_path, zint_number);
)SQL";

// Shared column list for every Zint SELECT. readZint reads by position, so id is index 0 and
// contributors_json index 19; reordering here means reordering there too.
constexpr const char* zintColumns =
    "id, fingerprint, manifest_id, manifest_hash, session_code, project_name, project_path, session_file_path, "
    "session_file_name, os_name, account_id, accounts_json, file_sha256, file_size, file_source, hash_verified, "
    "zint_number, received_ms, receipt_name, contributors_json";

// Turns members.contributor_roles JSON text into a list, keeping only string elements: ["a",1,"b"]
// gives a and b.
std::vector<std::string> parseRoles (const std::string& json)
{
    std::vector<std::string> roles;
    // Parsing with exceptions off means malformed text gives a value that is not an array, so the
    // result is an empty list rather than a throw.
    const auto parsed = nlohmann::json::parse (json, nullptr, false);
    if (parsed.is_array())
        for (const auto& r : parsed)
            if (r.is_string())
                roles.push_back (r.get<std::string>());
    return roles;
}
} // namespace

// Opens the database at the given path, applies the schema and adds the missing column, all while
// holding the database lock.
Store::Store (const std::string& databasePath)
    : database (databasePath)
{
    auto lock = database.lock();
    database.exec (schema);
    // Zints made before the leaf's contributors were kept beside the row have none.
    bool hasContributors = false;
    // Each table_info row describes one column, with the column name at index 1.
    auto columns = database.prepare ("PRAGMA table_info(zints)");
    while (columns.step())
        hasContributors = hasContributors || columns.text (1) == "contributors_json";
    // A column added without a default is NULL in every existing row, which readZint returns as an
    // empty optional.
    if (! hasContributors)
        database.exec ("ALTER TABLE zints ADD COLUMN contributors_json TEXT");
}

Store::~Store() = default;

// Repeated calls change nothing: when the code already exists, its first created_ms is kept and
// now is dropped.
void Store::ensureSession (const std::string& code, std::int64_t now)
{
    auto lock = database.lock();
    database.prepare ("INSERT OR IGNORE INTO sessions (code, created_ms) VALUES (?, ?)")
        .bind (1, code)
        .bind (2, now)
        .run();
}

std::optional<Session> Store::findSession (const std::string& code)
{
    auto lock = database.lock();
    auto s = database.prepare ("SELECT code, created_ms FROM sessions WHERE code = ?");
    s.bind (1, code);
    if (! s.step())
        return std::nullopt;
    return Session{ s.text (0), s.integer (1) };
}

std::vector<Session> Store::listSessions (int limit)
{
    auto lock = database.lock();
    // Newest first; code breaks ties so rows with equal created_ms come out in a fixed order.
    // SQLite treats a negative LIMIT as no limit.
    auto s = database.prepare ("SELECT code, created_ms FROM sessions ORDER BY created_ms DESC, code LIMIT ?");
    s.bind (1, std::int64_t (limit));
    std::vector<Session> result;
    while (s.step())
        result.push_back ({ s.text (0), s.integer (1) });
    return result;
}

std::vector<Member> Store::members (const std::string& code)
{
    auto lock = database.lock();
    // The inner join leaves out any member row whose account has no accounts row. Members come in
    // joining order, with rowid settling equal joined_ms values.
    auto s = database.prepare ("SELECT m.account_id, a.alias, a.display_name, m.role, m.contributor_roles, m.joined_ms "
                               "FROM members m JOIN accounts a ON a.id = m.account_id "
                               "WHERE m.session_code = ? ORDER BY m.joined_ms, m.rowid");
    s.bind (1, code);
    std::vector<Member> result;
    while (s.step())
        result.push_back ({ s.text (0), s.text (1), s.text (2), s.text (3), parseRoles (s.text (4)), s.integer (5) });
    return result;
}

// Removing the last owner leaves the session without one, and the next account that connects
// becomes owner.
bool Store::removeMember (const std::string& code, const std::string& accountId)
{
    auto lock = database.lock();
    Database::Transaction t (database);
    database.prepare ("DELETE FROM members WHERE session_code = ? AND account_id = ?")
        .bind (1, code)
        .bind (2, accountId)
        .run();
    // changes() is read before commit so it counts this DELETE alone.
    const bool removed = database.changes() > 0;
    t.commit();
    return removed;
}

Account Store::createAccount (const std::string& alias, const std::string& displayName, std::int64_t now)
{
    auto lock = database.lock();
    // The id is "acc_" plus randomHex(8), the same form connect uses for new accounts; the
    // returned Account holds exactly the inserted values.
    Account account{ "acc_" + randomHex (8), alias, displayName, now };
    database.prepare ("INSERT INTO accounts (id, alias, display_name, created_ms) VALUES (?, ?, ?, ?)")
        .bind (1, account.id)
        .bind (2, alias)
        .bind (3, displayName)
        .bind (4, now)
        .run();
    return account;
}

std::optional<Account> Store::findAccount (const std::string& id)
{
    auto lock = database.lock();
    auto s = database.prepare ("SELECT id, alias, display_name, created_ms FROM accounts WHERE id = ?");
    s.bind (1, id);
    if (! s.step())
        return std::nullopt;
    return Account{ s.text (0), s.text (1), s.text (2), s.integer (3) };
}

std::vector<Account> Store::listAccounts (int limit)
{
    auto lock = database.lock();
    // Ordered by alias with id breaking ties, since the schema does not make aliases unique.
    auto s = database.prepare ("SELECT id, alias, display_name, created_ms FROM accounts ORDER BY alias, id LIMIT ?");
    s.bind (1, std::int64_t (limit));
    std::vector<Account> result;
    while (s.step())
        result.push_back ({ s.text (0), s.text (1), s.text (2), s.integer (3) });
    return result;
}

// Makes sure the session row exists, then inserts an open pairing whose id is randomHex(16).
// account_id stays NULL and completed_ms 0 until connect completes it. Both inserts share one
// transaction and commit together.
Pairing Store::createPairing (const std::string& sessionCode, const std::string& deviceName, std::int64_t now)
{
    auto lock = database.lock();
    Database::Transaction t (database);
    database.prepare ("INSERT OR IGNORE INTO sessions (code, created_ms) VALUES (?, ?)")
        .bind (1, sessionCode)
        .bind (2, now)
        .run();
    Pairing pairing{ randomHex (16), sessionCode, deviceName, now, std::nullopt, 0 };
    database.prepare ("INSERT INTO pairings (id, session_code, device_name, created_ms) VALUES (?, ?, ?, ?)")
        .bind (1, pairing.id)
        .bind (2, sessionCode)
        .bind (3, deviceName)
        .bind (4, now)
        .run();
    t.commit();
    return pairing;
}

std::optional<Pairing> Store::findPairing (const std::string& id)
{
    auto lock = database.lock();
    auto s =
        database.prepare ("SELECT id, session_code, device_name, created_ms, account_id, completed_ms FROM pairings "
                          "WHERE id = ?");
    s.bind (1, id);
    if (! s.step())
        return std::nullopt;
    // optionalText turns a NULL account_id into an empty optional, which is what tells an open
    // pairing from a completed one.
    return Pairing{ s.text (0), s.text (1), s.text (2), s.integer (3), s.optionalText (4), s.integer (5) };
}

std::vector<Pairing> Store::openPairings (std::int64_t sinceMs, int limit)
{
    auto lock = database.lock();
    auto s =
        database.prepare ("SELECT id, session_code, device_name, created_ms FROM pairings "
                          "WHERE account_id IS NULL AND created_ms >= ? ORDER BY created_ms DESC, rowid DESC LIMIT ?");
    s.bind (1, sinceMs);
    s.bind (2, std::int64_t (limit));
    std::vector<Pairing> result;
    while (s.step())
        result.push_back ({ s.text (0), s.text (1), s.text (2), s.integer (3), std::nullopt, 0 });
    return result;
}

// Checks run in a fixed order and the first failure returns its outcome: the pairing exists,
// belongs to this session, is not completed and is not expired, then the named account exists.
// Writes begin only after all checks pass: create the account if none was named, ensure the
// session, insert or update the membership, mark the pairing completed, then commit. Each early
// return leaves before commit() is reached.
Store::ConnectResult Store::connect (const ConnectRequest& request)
{
    auto lock = database.lock();
    Database::Transaction t (database);
    ConnectResult result;

    if (request.pairingId)
    {
        auto s = database.prepare ("SELECT session_code, created_ms, account_id FROM pairings WHERE id = ?");
        s.bind (1, *request.pairingId);
        if (! s.step())
            return { ConnectOutcome::unknownPairing, {}, {}, false };
        if (s.text (0) != request.sessionCode)
            return { ConnectOutcome::pairingOfOtherSession, {}, {}, false };
        if (s.optionalText (2))
            return { ConnectOutcome::pairingCompleted, {}, {}, false };
        // Expiry is strict. Created at 1000 with lifetime 60000: at now 61000 the age is 60000,
        // not above the lifetime, so the pairing is still valid; at 61001 it has expired.
        if (request.nowMs - s.integer (1) > request.pairingLifetimeMs)
            return { ConnectOutcome::pairingExpired, {}, {}, false };
    }

    if (request.accountId)
    {
        auto s = database.prepare ("SELECT id, alias, display_name, created_ms FROM accounts WHERE id = ?");
        s.bind (1, *request.accountId);
        if (! s.step())
            return { ConnectOutcome::unknownAccount, {}, {}, false };
        result.account = { s.text (0), s.text (1), s.text (2), s.integer (3) };
    }
    else
    {
        // With no accountId a new account is built from newAlias and newDisplayName, stamped with
        // nowMs.
        result.account = { "acc_" + randomHex (8), request.newAlias, request.newDisplayName, request.nowMs };
        database.prepare ("INSERT INTO accounts (id, alias, display_name, created_ms) VALUES (?, ?, ?, ?)")
            .bind (1, result.account.id)
            .bind (2, result.account.alias)
            .bind (3, result.account.displayName)
            .bind (4, request.nowMs)
            .run();
    }

    database.prepare ("INSERT OR IGNORE INTO sessions (code, created_ms) VALUES (?, ?)")
        .bind (1, request.sessionCode)
        .bind (2, request.nowMs)
        .run();

    {
        auto s = database.prepare ("SELECT role FROM members WHERE session_code = ? AND account_id = ?");
        s.bind (1, request.sessionCode).bind (2, result.account.id);
        // An existing membership keeps its stored role; connecting again never changes it, only
        // the contributor roles.
        if (s.step())
        {
            result.alreadyMember = true;
            result.role = s.text (0);
        }
    }

    // Stored as a JSON array. With no contributorRoles a new member gets "[]", and an existing
    // member's roles are left untouched.
    const std::string roles = request.contributorRoles ? nlohmann::json (*request.contributorRoles).dump() : "[]";
    if (result.alreadyMember)
    {
        if (request.contributorRoles)
            database.prepare ("UPDATE members SET contributor_roles = ? WHERE session_code = ? AND account_id = ?")
                .bind (1, roles)
                .bind (2, request.sessionCode)
                .bind (3, result.account.id)
                .run();
    }
    else
    {
        // The first account of a session (or the first after every owner left) owns it.
        auto s = database.prepare ("SELECT COUNT(*) FROM members WHERE session_code = ? AND instr(role, 'owner') > 0");
        s.bind (1, request.sessionCode);
        s.step();
        // instr finds "owner" anywhere in the role text, so "owner,primary" counts. Example: when
        // the session's members are all contributors the count is 0, and this account becomes
        // "owner,primary"; otherwise it becomes "contributor".
        result.role = s.integer (0) == 0 ? "owner,primary" : "contributor";
        database
            .prepare ("INSERT INTO members (session_code, account_id, role, contributor_roles, joined_ms) "
                      "VALUES (?, ?, ?, ?, ?)")
            .bind (1, request.sessionCode)
            .bind (2, result.account.id)
            .bind (3, result.role)
            .bind (4, roles)
            .bind (5, request.nowMs)
            .run();
    }

    // Setting account_id is what makes openPairings skip this pairing and later connects reject it
    // as pairingCompleted.
    if (request.pairingId)
        database.prepare ("UPDATE pairings SET account_id = ?, completed_ms = ? WHERE id = ?")
            .bind (1, result.account.id)
            .bind (2, request.nowMs)
            .bind (3, *request.pairingId)
            .run();

    t.commit();
    result.outcome = ConnectOutcome::connected;
    return result;
}

void Store::addBlob (const std::string& sha256, std::int64_t size, const std::string& fileName, std::int64_t now)
{
    auto lock = database.lock();
    // Keyed by hash: storing the same content again keeps the first row's size, name and time.
    database.prepare ("INSERT OR IGNORE INTO blobs (sha256, size, file_name, created_ms) VALUES (?, ?, ?, ?)")
        .bind (1, sha256)
        .bind (2, size)
        .bind (3, fileName)
        .bind (4, now)
        .run();
}

std::optional<std::int64_t> Store::blobSize (const std::string& sha256)
{
    auto lock = database.lock();
    auto s = database.prepare ("SELECT size FROM blobs WHERE sha256 = ?");
    s.bind (1, sha256);
    // No row for this hash gives an empty optional.
    if (! s.step())
        return std::nullopt;
    return s.integer (0);
}

// Records the blob rows, picks the next number for the session file path, ensures the session row
// when the Zint has a code, inserts the Zint, fills in its id and hands the stored record to
// afterRow, all before the single commit.
ZintRecord Store::addZint (ZintRecord r, std::int64_t numberAtLeast, const std::vector<BlobRow>& blobs,
                           const std::function<void (ZintRecord&)>& afterRow)
{
    Database::Transaction t (database);
    for (const auto& b : blobs)
        addBlob (b.sha256, b.size, b.fileName, r.receivedMs);
    {
        auto s = database.prepare ("SELECT COALESCE(MAX(zint_number), 0) FROM zints WHERE session_file_path = ?");
        s.bind (1, r.sessionFilePath);
        s.step();
        // One past the larger of the highest stored number for this path and numberAtLeast. A
        // stored maximum of 4 with numberAtLeast 6 gives 7; no stored rows with numberAtLeast 0
        // gives 1. Each path is numbered on its own.
        r.zintNumber = std::max (s.integer (0), numberAtLeast) + 1;
    }
    if (r.sessionCode)
        database.prepare ("INSERT OR IGNORE INTO sessions (code, created_ms) VALUES (?, ?)")
            .bind (1, *r.sessionCode)
            .bind (2, r.receivedMs)
            .run();
    database
        .prepare (
            "INSERT INTO zints (fingerprint, manifest_id, manifest_hash, session_code, project_name, project_path, "
            "session_file_path, session_file_name, os_name, account_id, accounts_json, file_sha256, file_size, "
            "file_source, hash_verified, zint_number, received_ms, receipt_name, contributors_json) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind (1, r.fingerprint)
        .bind (2, r.manifestId)
        .bind (3, r.manifestHash)
        .bind (4, r.sessionCode)
        .bind (5, r.projectName)
        .bind (6, r.projectPath)
        .bind (7, r.sessionFilePath)
        .bind (8, r.sessionFileName)
        .bind (9, r.osName)
        .bind (10, r.accountId)
        .bind (11, r.accountsJson)
        .bind (12, r.fileSha256)
        .bind (13, r.fileSize)
        .bind (14, r.fileSource)
        .bind (15, std::int64_t (r.hashVerified ? 1 : 0))
        .bind (16, r.zintNumber)
        .bind (17, r.receivedMs)
        .bind (18, r.receiptName)
        .bind (19, r.contributorsJson)
        .run();
    // Read before afterRow so the callback sees the new row's id.
    r.id = database.lastInsertId();
    // afterRow runs inside the open transaction on the same connection, so rows it writes commit
    // together with the Zint.
    if (afterRow)
        afterRow (r);
    t.commit();
    return r;
}

void Store::setReceiptName (std::int64_t zintId, const std::string& name)
{
    auto lock = database.lock();
    // An id that matches no row changes nothing and raises nothing.
    database.prepare ("UPDATE zints SET receipt_name = ? WHERE id = ?").bind (1, name).bind (2, zintId).run();
}

std::int64_t Store::countZintsForFile (const std::string& sessionFilePath)
{
    auto lock = database.lock();
    // This is a row count, which can be lower than the highest zint_number when numberAtLeast
    // raised the numbering.
    auto s = database.prepare ("SELECT COUNT(*) FROM zints WHERE session_file_path = ?");
    s.bind (1, sessionFilePath);
    s.step();
    return s.integer (0);
}

namespace
{
// Builds a ZintRecord from a row selected with zintColumns, reading each field by its position in
// that list. Nullable columns come back through optionalText, and any non-zero hash_verified
// counts as true.
template <typename Stmt>
ZintRecord readZint (Stmt& s)
{
    ZintRecord r;
    r.id = s.integer (0);
    r.fingerprint = s.text (1);
    r.manifestId = s.text (2);
    r.manifestHash = s.text (3);
    r.sessionCode = s.optionalText (4);
    r.projectName = s.text (5);
    r.projectPath = s.text (6);
    r.sessionFilePath = s.text (7);
    r.sessionFileName = s.text (8);
    r.osName = s.text (9);
    r.accountId = s.text (10);
    r.accountsJson = s.text (11);
    r.fileSha256 = s.optionalText (12);
    r.fileSize = s.integer (13);
    r.fileSource = s.text (14);
    r.hashVerified = s.integer (15) != 0;
    r.zintNumber = s.integer (16);
    r.receivedMs = s.integer (17);
    r.receiptName = s.optionalText (18);
    r.contributorsJson = s.optionalText (19);
    return r;
}

/** The Zints that meet `condition`, whose one parameter is `value`. */
template <typename Value>
std::vector<ZintRecord> zintsWhere (Database& database, const char* condition, const Value& value)
{
    auto lock = database.lock();
    // condition is pasted into the SQL text and may carry ORDER BY and LIMIT; only value is bound,
    // as parameter 1.
    const auto sql = std::string ("SELECT ") + zintColumns + " FROM zints WHERE " + condition;
    auto s = database.prepare (sql.c_str());
    s.bind (1, value);
    std::vector<ZintRecord> result;
    while (s.step())
        result.push_back (readZint (s));
    return result;
}
} // namespace

std::vector<ZintRecord> Store::zintsForSession (const std::string& code)
{
    // Every Zint of one session, oldest first, with no limit.
    return zintsWhere (database, "session_code = ? ORDER BY id", code);
}

std::vector<ZintRecord> Store::zintsWithoutSession (int limit)
{
    // Zints with no session code, newest first.
    return zintsWhere (database, "session_code IS NULL ORDER BY id DESC LIMIT ?", std::int64_t (limit));
}

std::vector<Session> Store::sessionsPage (std::int64_t beforeOrder, int limit)
{
    auto lock = database.lock();
    // The page marker is the sessions rowid, returned as the third Session field. A marker of 0 or
    // less starts at the newest row; otherwise only smaller rowids follow. Example: a page whose
    // last row has rowid 42 gives marker 42, and the next page starts at the largest rowid below
    // 42.
    auto s = database.prepare ("SELECT rowid, code, created_ms FROM sessions WHERE ?1 <= 0 OR rowid < ?1 "
                               "ORDER BY rowid DESC LIMIT ?2");
    s.bind (1, beforeOrder).bind (2, std::int64_t (limit));
    std::vector<Session> result;
    while (s.step())
        result.push_back ({ s.text (1), s.integer (2), s.integer (0) });
    return result;
}

std::vector<ZintRecord> Store::zintsForSessionPage (const std::string& code, std::int64_t beforeId, int limit)
{
    auto lock = database.lock();
    // Same scheme keyed by Zint id within one session: beforeId 0 gives the newest limit rows, and
    // the smallest id of a page gives the rows before it.
    const auto sql = std::string ("SELECT ") + zintColumns +
                     " FROM zints WHERE session_code = ?1 AND (?2 <= 0 OR id < ?2) ORDER BY id DESC LIMIT ?3";
    auto s = database.prepare (sql.c_str());
    s.bind (1, code).bind (2, beforeId).bind (3, std::int64_t (limit));
    std::vector<ZintRecord> result;
    while (s.step())
        result.push_back (readZint (s));
    return result;
}

std::int64_t Store::countZintsForSession (const std::string& code)
{
    auto lock = database.lock();
    auto s = database.prepare ("SELECT COUNT(*) FROM zints WHERE session_code = ?");
    s.bind (1, code);
    s.step();
    return s.integer (0);
}

std::string Store::integrityCheck()
{
    auto lock = database.lock();
    auto s = database.prepare ("PRAGMA integrity_check");
    std::string result;
    while (s.step())
    {
        if (! result.empty())
            result += "\n";
        result += s.text (0);
    }
    return result;
}

void Store::withDatabase (const std::function<void (sqlite3*)>& f)
{
    // Passes f straight to Database::withConnection and takes no lock in this method itself.
    database.withConnection (f);
}

std::optional<ZintRecord> Store::findZint (std::int64_t id)
{
    auto lock = database.lock();
    const auto sql = std::string ("SELECT ") + zintColumns + " FROM zints WHERE id = ?";
    auto s = database.prepare (sql.c_str());
    s.bind (1, id);
    // No row with this id gives an empty optional.
    if (! s.step())
        return std::nullopt;
    return readZint (s);
}

std::vector<ZintRecord> Store::zintsAfter (std::int64_t id)
{
    // With id 0 this returns every Zint; there is no limit.
    return zintsWhere (database, "id > ? ORDER BY id", id);
}

} // namespace corvale
