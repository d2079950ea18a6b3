#pragma once

#include "LogStorage.h"
#include "MerkleTree.h"
#include "SignedNote.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvale
{

/** What is wrong with a stored log: the first leaf index concerned and what was found there. */
struct LogDamage
{
    std::uint64_t firstBadIndex = 0;
    std::string what;
};

/** The append-only Merkle tree of Zints (RFC 9162 hashing). Leaves are canonical JSON records; every perfect
    subtree's hash is stored once, keyed by (level, index), so any root or proof reads at most two nodes per
    level. It reaches its storage only through LogStorage; appends belong in the transaction that stores the
    Zint. */
class TransparencyLog
{
public:
    explicit TransparencyLog (LogStorage& storage);

    std::uint64_t size();

    /** Stores the leaf and the hashes of the subtrees it completes; returns its index. */
    std::uint64_t append (std::int64_t zintId, const std::string& record);

    merkle::Hash root (std::uint64_t size);
    std::vector<merkle::Hash> inclusionProof (std::uint64_t index, std::uint64_t size);
    std::vector<merkle::Hash> consistencyProof (std::uint64_t first, std::uint64_t second);

    std::optional<StoredLeaf> leaf (std::uint64_t index) { return storage.leaf (index); }
    std::optional<StoredLeaf> leafOfZint (std::int64_t zintId) { return storage.leafOfZint (zintId); }

    /** Whether the stored tree of `size` leaves extends the signed one: it has not shrunk, and a consistency
        proof built from the stored hashes leads from the signed root to this tree's root, given in `rootNow`.
        The cheap check made before every signature; says why not otherwise. */
    bool extends (const Checkpoint& signedBefore, std::uint64_t size, merkle::Hash& rootNow, std::string& why);

    /** The whole check: every leaf hashed again, every stored hash recomputed from the leaves, and the tree
        held against the latest checkpoint signed by `key`. Names the first leaf index that disagrees. */
    std::optional<LogDamage> audit (const NoteVerifier& key);

private:
    merkle::ProofBuilder builder();
    merkle::Hash storedNode (int level, std::uint64_t index);

    LogStorage& storage;
};

} // namespace corvale
