#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace corvale
{

struct StoreError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Account
{
    std::string id, alias, displayName;
    std::int64_t createdMs = 0;
};

struct Member
{
    std::string accountId, alias, displayName, role;
    std::vector<std::string> contributorRoles;
    std::int64_t joinedMs = 0;
};

struct Session
{
    std::string code;
    std::int64_t createdMs = 0;
    std::int64_t order = 0; // rises with each new session; marks a place in the paged list
};

struct Pairing
{
    std::string id, sessionCode, deviceName;
    std::int64_t createdMs = 0;
    std::optional<std::string> accountId; // set once completed
    std::int64_t completedMs = 0;
};

/** One Zint as the service keeps it. */
struct ZintRecord
{
    std::int64_t id = 0;
    std::string fingerprint, manifestId, manifestHash;
    std::optional<std::string> sessionCode;
    std::string projectName, projectPath, sessionFilePath, sessionFileName, osName;
    std::string accountId;
    std::string accountsJson; // accountIds, primaryAccounts, ownerAccounts, contributorRoles as sent
    std::optional<std::string> fileSha256;
    std::int64_t fileSize = 0;
    std::string fileSource; // "upload", "embedded" or "none"
    bool hashVerified = false;
    std::int64_t zintNumber = 0; // 1 for the first Zint of this session file path
    std::int64_t receivedMs = 0;
    std::optional<std::string> receiptName;
    std::int64_t logIndex = -1; // the Zint's leaf in the log, set by addZint
};

/** Everything the service remembers, in one SQLite database (WAL mode). Every change runs in a
    transaction; every value from a client is bound to a prepared statement. Thread-safe. */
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
    /** Stores the record; fills in id and zintNumber (counted per session file path, in the same transaction).
        `numberAtLeast` raises the number when receipts already on disk say more Zints exist. */
    ZintRecord addZint (ZintRecord record, std::int64_t numberAtLeast = 0);
    void setReceiptName (std::int64_t zintId, const std::string& name);
    std::int64_t countZintsForFile (const std::string& sessionFilePath);
    std::optional<ZintRecord> findZint (std::int64_t id);
    std::vector<ZintRecord> zintsForSession (const std::string& code);
    std::vector<ZintRecord> zintsWithoutSession (int limit);

    // Pages, newest first. A page starts after a marker taken from the last page, so links stay stable
    // while new records arrive; 0 starts at the newest.
    std::vector<Session> sessionsPage (std::int64_t beforeOrder, int limit);
    std::vector<ZintRecord> zintsForSessionPage (const std::string& code, std::int64_t beforeId, int limit);
    std::int64_t countZintsForSession (const std::string& code);

    /** Runs `f` with the database under the store's lock, for the log's own queries. */
    void withDatabase (const std::function<void (sqlite3*)>& f);

    /** "ok" when SQLite finds nothing wrong. */
    std::string integrityCheck();

private:
    class Statement;
    class Transaction;

    void exec (const char* sql);
    void addMissingLogLeaves();
    Statement prepare (const char* sql);

    sqlite3* db = nullptr;
    std::recursive_mutex mutex;
};

} // namespace corvale
