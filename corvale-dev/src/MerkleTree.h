#pragma once

#include "Crypto.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::merkle
{

using Hash = Digest;

/** SHA-256 (0x00 || data): the hash of one leaf. */
Hash leafHash (std::string_view data);
/** SHA-256 (0x01 || left || right). */
Hash nodeHash (const Hash& left, const Hash& right);
/** SHA-256 of nothing: the root of the empty tree. */
Hash emptyRoot();

/** Root of a tree held whole in memory (tests, small trees). */
Hash rootOf (const std::vector<Hash>& leafHashes);

/** Builds roots and proofs from the hashes of perfect subtrees: `node (level, index)` is the root of leaves
    [index << level, (index + 1) << level). Every range the proofs need splits into at most one such node per
    level, so a proof costs O(log n) node reads whatever the tree's size. */
class ProofBuilder
{
public:
    using NodeReader = std::function<Hash (int level, std::uint64_t index)>;
    explicit ProofBuilder (NodeReader reader)
        : node (std::move (reader))
    {
    }

    /** Root of the first `size` leaves. */
    Hash root (std::uint64_t size);
    /** Audit path of leaf `index` in the tree of `size` leaves (index < size). */
    std::vector<Hash> inclusion (std::uint64_t index, std::uint64_t size);
    /** Proof that the tree of `first` leaves is a prefix of the tree of `second` (0 < first <= second). */
    std::vector<Hash> consistency (std::uint64_t first, std::uint64_t second);

private:
    Hash range (std::uint64_t begin, std::uint64_t end);
    void path (std::uint64_t index, std::uint64_t begin, std::uint64_t end, std::vector<Hash>& out);
    void subproof (std::uint64_t m, std::uint64_t begin, std::uint64_t end, bool whole, std::vector<Hash>& out);

    NodeReader node;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Hash> memo;
};

/** Proofs over leaf hashes held in memory. */
std::vector<Hash> inclusionProof (const std::vector<Hash>& leafHashes, std::uint64_t index);
std::vector<Hash> consistencyProof (const std::vector<Hash>& leafHashes, std::uint64_t first);

bool verifyInclusion (std::uint64_t index, std::uint64_t size, const Hash& leaf, const std::vector<Hash>& proof,
                      const Hash& root);
bool verifyConsistency (std::uint64_t first, std::uint64_t second, const Hash& firstRoot, const Hash& secondRoot,
                        const std::vector<Hash>& proof);

} // namespace corvale::merkle
