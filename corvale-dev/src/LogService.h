#pragma once

#include "SignedNote.h"
#include "Store.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace corvale
{

/** The signing side of the Zint log: the service's Ed25519 key, signed checkpoints, proofs and receipts.
    Answers are JSON with an HTTP status, so the server only has to send them. */
class LogService
{
public:
    /** Loads the key from `keyPath`, or creates it there (mode 0600) when the file does not exist. */
    LogService (Store& store, const std::string& keyPath);

    struct Answer
    {
        int status = 200;
        nlohmann::json body;
    };
    using Params = std::multimap<std::string, std::string>;

    const NoteSigner& signer() const { return key; }
    NoteVerifier verifier() const { return key.verifier(); }

    /** A signed checkpoint of the tree as it is now. */
    std::string checkpoint();

    /** The "log" part of a receipt: leaf record, index, inclusion proof, the signed checkpoint it proves
        against and the key. */
    nlohmann::json receiptPart (std::int64_t zintId);

    Answer keyAnswer() const;
    Answer inclusionAnswer (const Params& params);
    Answer consistencyAnswer (const Params& params);
    Answer leafAnswer (const std::string& indexText);
    /** Leaves whose record names this file SHA-256, each with a proof against the current checkpoint. */
    Answer lookupAnswer (const Params& params);

    /** Size, root and the checks of every Zint row against its leaf, for the catalog. */
    struct Health
    {
        std::uint64_t size = 0;
        merkle::Hash root{};
    };
    Health health();
    /** Empty when the Zint's row, its leaf record and the tree agree; otherwise what is wrong. */
    std::string problemWith (const ZintRecord& zint);
    std::optional<std::int64_t> indexOf (std::int64_t zintId);

private:
    Store& store;
    NoteSigner key;
};

} // namespace corvale
