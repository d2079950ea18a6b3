#pragma once

#include "Database.h"
#include "Records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace corvale
{

/** A stored file's row: the bytes live in a file named by their hash. */
struct BlobRow
{
    std::string sha256;
    std::int64_t size = 0;
    std::string fileName;
};

/** Everything the service remembers of sessions, accounts, pairings, files and Zints, in one SQLite database.
    Every change runs in a transaction. Thread-safe. It knows nothing of the log kept in the same database. */
class Store
{
public:
    explicit Store (const std::string& databasePath);
    ~Store();

    Store (const Store&) = delete;
    Store& operator= (const Store&) = delete;

    // Sessions
    void ensureSession (const std::string& code, std::int64_t nowMs);
    std::optional<Session> findSession (const std::string& code);
    std::vector<Session> listSessions (int limit);
    std::vector<Member> members (const std::string& code);
    /** False when the account was not a member. */
    bool removeMember (const std::string& code, const std::string& accountId);

    // Accounts
    Account createAccount (const std::string& alias, const std::string& displayName, std::int64_t nowMs);
    std::optional<Account> findAccount (const std::string& id);
    std::vector<Account> listAccounts (int limit);

    // Pairings
    Pairing createPairing (const std::string& sessionCode, const std::string& deviceName, std::int64_t nowMs);
    std::optional<Pairing> findPairing (const std::string& id);
    /** Pairings nobody has completed yet that were created at or after `sinceMs`, newest first. */
    std::vector<Pairing> openPairings (std::int64_t sinceMs, int limit);

    enum class ConnectOutcome
    {
        connected,
        unknownAccount,
        unknownPairing,
        pairingOfOtherSession,
        pairingCompleted,
        pairingExpired,
    };
    struct ConnectRequest
    {
        std::string sessionCode;
        std::optional<std::string> pairingId;
        std::optional<std::string> accountId; // an existing account, or
        std::string newAlias, newDisplayName; // a new one
        std::optional<std::vector<std::string>> contributorRoles;
        std::int64_t nowMs = 0;
        std::int64_t pairingLifetimeMs = 0;
    };
    struct ConnectResult
    {
        ConnectOutcome outcome = ConnectOutcome::connected;
        Account account;
        std::string role;
        bool alreadyMember = false;
    };
    /** Joins an account to a session (the first member becomes owner and primary) and completes the
        pairing, all in one transaction. */
    ConnectResult connect (const ConnectRequest& request);

    // Blobs (the bytes live in files named by their hash; the rows remember size and name)
    void addBlob (const std::string& sha256, std::int64_t size, const std::string& fileName, std::int64_t nowMs);
    std::optional<std::int64_t> blobSize (const std::string& sha256);

    // Zints
    /** Stores the record and the rows of its files; fills in id and zintNumber (counted per session file path),
        then runs `afterRow`, all in one transaction: if anything throws, nothing is stored. `numberAtLeast`
        raises the number when receipts already on disk say more Zints exist. */
    ZintRecord addZint (ZintRecord record, std::int64_t numberAtLeast = 0, const std::vector<BlobRow>& blobs = {},
                        const std::function<void (ZintRecord&)>& afterRow = {});
    void setReceiptName (std::int64_t zintId, const std::string& name);
    std::int64_t countZintsForFile (const std::string& sessionFilePath);
    std::optional<ZintRecord> findZint (std::int64_t id);
    std::vector<ZintRecord> zintsForSession (const std::string& code);
    std::vector<ZintRecord> zintsWithoutSession (int limit);
    /** Zints with an id above `id`, oldest first. */
    std::vector<ZintRecord> zintsAfter (std::int64_t id);

    // Pages, newest first. A page starts after a marker taken from the last page, so links stay stable
    // while new records arrive; 0 starts at the newest.
    std::vector<Session> sessionsPage (std::int64_t beforeOrder, int limit);
    std::vector<ZintRecord> zintsForSessionPage (const std::string& code, std::int64_t beforeId, int limit);
    std::int64_t countZintsForSession (const std::string& code);

    /** Runs `f` with the raw connection under the store's lock (tools and tests that need plain SQL). */
    void withDatabase (const std::function<void (sqlite3*)>& f);

    /** The connection the log keeps its own tables in, so a Zint and its leaf commit together. */
    Database& sharedDatabase() { return database; }

    /** "ok" when SQLite finds nothing wrong. */
    std::string integrityCheck();

private:
    Database database;
};

} // namespace corvale
