#pragma once

#include "LogTables.h"
#include "SignedNote.h"
#include "Store.h"
#include "TransparencyLog.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvale
{

/** Thrown when the log no longer agrees with what the service signed; the message says what is damaged. */
struct LogDamaged : std::runtime_error
{
    explicit LogDamaged (const LogDamage& d);
    LogDamage damage;
};

/** The signing side of the Zint log: the service's Ed25519 key, the checkpoints it signed, proofs and
    receipts. It keeps every checkpoint it signs and signs a new one only after proving, from the stored
    leaves, that the tree extends the last; once the log disagrees with what was signed it signs nothing
    more and records no Zints. Answers are JSON with an HTTP status, so the server only has to send them. */
class LogService
{
public:
    /** Loads the key from `keyPath`, or creates it there (mode 0600) when the file does not exist. */
    LogService (Store& store, const std::string& keyPath);

    /** Checks the whole stored log against the latest signed checkpoint; joins Zints of a database made
        before the log existed and signs a checkpoint when none covers the tree yet. Throws LogDamaged. */
    void open();

    /** Stores the Zint, its files' rows, its leaf and a new signed checkpoint in one transaction: when
        anything fails, nothing is stored. Throws LogDamaged when the log is damaged. */
    ZintRecord recordZint (ZintRecord zint, std::int64_t numberAtLeast, const std::vector<BlobRow>& blobs);

    /** Throws LogDamaged once damage has been found. */
    void refuseIfDamaged() const;
    std::optional<LogDamage> damage() const;

    struct Answer
    {
        int status = 200;
        nlohmann::json body;
    };
    using Params = std::multimap<std::string, std::string>;

    const NoteSigner& signer() const { return key; }
    NoteVerifier verifier() const { return key.verifier(); }

    /** The latest signed checkpoint, after the quick check of health(). */
    std::string checkpoint();

    /** The "log" part of a receipt: leaf record, index, inclusion proof, the signed checkpoint it proves
        against and the key. */
    nlohmann::json receiptPart (std::int64_t zintId);
    /** The whole receipt of a Zint: its details and the "log" part, as JSON text. */
    std::string receiptText (const ZintRecord& zint);

    Answer keyAnswer() const;
    Answer inclusionAnswer (const Params& params);
    Answer consistencyAnswer (const Params& params);
    Answer leafAnswer (const std::string& indexText);
    /** Leaves whose record names this file SHA-256, each with a proof against the latest checkpoint. */
    Answer lookupAnswer (const Params& params);

    /** The latest signed size and root, after a quick check that the stored tree still extends them. */
    struct Health
    {
        std::uint64_t size = 0;
        merkle::Hash root{};
        std::optional<LogDamage> damage;
    };
    Health health();
    /** Empty when the Zint's row, its leaf record and the signed tree agree; otherwise what is wrong. */
    std::string problemWith (const ZintRecord& zint);
    std::optional<std::int64_t> indexOf (std::int64_t zintId);

private:
    struct Signed
    {
        std::string note;
        Checkpoint checkpoint;
    };
    Signed latestSigned();
    void signNext();
    void joinOlderZints();
    std::string contributorsJsonOf (const ZintRecord& zint);
    /** Checks the whole log, keeps what is found and throws it; `fallback` when the check finds nothing. */
    [[noreturn]] void damaged (const LogDamage& fallback);
    void noticeDamage();

    Store& store;
    NoteSigner key;
    LogTables tables;
    TransparencyLog tree;

    mutable std::mutex stateMutex;
    std::optional<LogDamage> found;
    // The latest checkpoint as last signed or checked here: the same note needs no second check.
    std::optional<Signed> checked;
};

} // namespace corvale
