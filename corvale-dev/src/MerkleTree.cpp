/*
 * Computes hashes of an append-only Merkle tree over leaf hashes, and builds and checks inclusion
 * and consistency proofs. ProofBuilder reads the hashes of aligned perfect subtrees through node()
 * and combines them for every other range, caching the combinations in memo. rootOf,
 * inclusionProof and consistencyProof wrap a builder around memoryReader, which recomputes
 * subtrees from leaves held in memory. The verifiers need no tree: they replay a proof from the
 * two sizes and compare the result with the given roots.
 */
#include "MerkleTree.h"

#include <stdexcept>

namespace corvale::merkle
{
namespace
{
// Gives the largest power of two strictly below n when n > 1, so 5 gives 4, 4 gives 2 and 2 gives
// 1. It gives 1 for n ≤ 2, because the loop never runs.
std::uint64_t largestPowerOfTwoBelow (std::uint64_t n)
{
    std::uint64_t k = 1;
    while (k << 1 < n)
        k <<= 1;
    return k;
}

bool isPowerOfTwo (std::uint64_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

int log2Of (std::uint64_t powerOfTwo)
{
    int l = 0;
    while ((std::uint64_t (1) << l) < powerOfTwo)
        ++l;
    return l;
}
} // namespace

Hash leafHash (std::string_view data)
{
    // The 0x00 prefix for leaves and the 0x01 prefix for inner nodes keep a leaf hash from ever
    // equalling a node hash of the same bytes.
    return sha256Of ({ std::string_view ("\0", 1), data });
}

Hash nodeHash (const Hash& left, const Hash& right)
{
    const auto view = [] (const Hash& h)
    { return std::string_view (reinterpret_cast<const char*> (h.data()), h.size()); };
    return sha256Of ({ std::string_view ("\x01", 1), view (left), view (right) });
}

Hash emptyRoot()
{
    return Sha256::of ({});
}

//==============================================================================================
Hash ProofBuilder::root (std::uint64_t size)
{
    return size == 0 ? emptyRoot() : range (0, size);
}

Hash ProofBuilder::range (std::uint64_t begin, std::uint64_t end)
{
    const auto n = end - begin;
    // An aligned power-of-two range is a stored subtree, so it is read directly. For example,
    // range(4, 6) is node(1, 2). Callers must pass end > begin.
    if (isPowerOfTwo (n) && begin % n == 0)
        return node (log2Of (n), begin / n);
    const auto key = std::make_pair (begin, end);
    if (const auto found = memo.find (key); found != memo.end())
        return found->second;
    // For other ranges the left part is the largest power of two below the length. range(0, 6),
    // for example, is nodeHash(node(2, 0), node(1, 2)).
    const auto k = largestPowerOfTwoBelow (n);
    const auto h = nodeHash (range (begin, begin + k), range (begin + k, end));
    memo.emplace (key, h);
    return h;
}

std::vector<Hash> ProofBuilder::inclusion (std::uint64_t index, std::uint64_t size)
{
    if (index >= size)
        throw std::out_of_range ("leaf index outside the tree");
    std::vector<Hash> out;
    path (index, 0, size, out);
    return out;
}

// Collects siblings from the leaf upward: it recurses into the half holding the index, then
// appends the other half. For index 5 and size 6 this gives [leaf 4, range(0, 4)].
void ProofBuilder::path (std::uint64_t index, std::uint64_t begin, std::uint64_t end, std::vector<Hash>& out)
{
    const auto n = end - begin;
    if (n <= 1)
        return;
    const auto k = largestPowerOfTwoBelow (n);
    if (index - begin < k)
    {
        path (index, begin, begin + k, out);
        out.push_back (range (begin + k, end));
    }
    else
    {
        path (index, begin + k, end, out);
        out.push_back (range (begin, begin + k));
    }
}

std::vector<Hash> ProofBuilder::consistency (std::uint64_t first, std::uint64_t second)
{
    if (first == 0 || first > second)
        throw std::out_of_range ("no consistency proof between these sizes");
    std::vector<Hash> out;
    subproof (first, 0, second, true, out);
    return out;
}

// `whole` stays true while the range is a prefix of the old tree. When m reaches n on that path,
// nothing is added, because the verifier already has the old root. For sizes 4 and 6 the proof is
// just [range(4, 6)].
void ProofBuilder::subproof (std::uint64_t m, std::uint64_t begin, std::uint64_t end, bool whole,
                             std::vector<Hash>& out)
{
    const auto n = end - begin;
    if (m == n)
    {
        if (! whole)
            out.push_back (range (begin, end));
        return;
    }
    const auto k = largestPowerOfTwoBelow (n);
    if (m <= k)
    {
        subproof (m, begin, begin + k, whole, out);
        out.push_back (range (begin + k, end));
    }
    else
    {
        subproof (m - k, begin + k, end, false, out);
        out.push_back (range (begin, begin + k));
    }
}

//==============================================================================================
namespace
{
/** Perfect subtree hashes of leaves held in memory, computed on demand. */
ProofBuilder::NodeReader memoryReader (const std::vector<Hash>& leaves)
{
    // The reader captures `leaves` by reference, so the vector must outlive the builder. Level 2,
    // index 1 hashes leaves 4 to 7 pairwise, and the row size is a power of two, so every pair is
    // full.
    return [&leaves] (int level, std::uint64_t index)
    {
        std::vector<Hash> row (leaves.begin() + std::ptrdiff_t (index << level),
                               leaves.begin() + std::ptrdiff_t ((index + 1) << level));
        while (row.size() > 1)
        {
            std::vector<Hash> up;
            for (std::size_t i = 0; i + 1 < row.size(); i += 2)
                up.push_back (nodeHash (row[i], row[i + 1]));
            row = std::move (up);
        }
        return row.front();
    };
}
} // namespace

Hash rootOf (const std::vector<Hash>& leafHashes)
{
    return ProofBuilder (memoryReader (leafHashes)).root (leafHashes.size());
}

std::vector<Hash> inclusionProof (const std::vector<Hash>& leafHashes, std::uint64_t index)
{
    return ProofBuilder (memoryReader (leafHashes)).inclusion (index, leafHashes.size());
}

std::vector<Hash> consistencyProof (const std::vector<Hash>& leafHashes, std::uint64_t first)
{
    return ProofBuilder (memoryReader (leafHashes)).consistency (first, leafHashes.size());
}

bool verifyInclusion (std::uint64_t index, std::uint64_t size, const Hash& leaf, const std::vector<Hash>& proof,
                      const Hash& root)
{
    if (index >= size)
        return false;
    // fn is the node's position on its level and sn is the last position on that level. For
    // example, index 5 and size 6 start at fn = 5, sn = 5.
    auto fn = index, sn = size - 1;
    auto r = leaf;
    for (const auto& p : proof)
    {
        if (sn == 0)
            return false;
        // An odd fn is a right child. When fn == sn the node has no right sibling, so it rises
        // through the levels unchanged until it becomes a right child. With index 5 and size 6,
        // the second proof hash meets fn = sn = 2, which climbs to 1 before being hashed as the
        // right side.
        if ((fn & 1) != 0 || fn == sn)
        {
            r = nodeHash (p, r);
            if ((fn & 1) == 0)
                while ((fn & 1) == 0 && fn != 0)
                {
                    fn >>= 1;
                    sn >>= 1;
                }
        }
        else
            r = nodeHash (r, p);
        fn >>= 1;
        sn >>= 1;
    }
    // The proof must use up exactly the levels up to the root, which is what sn == 0 checks.
    return sn == 0 && r == root;
}

bool verifyConsistency (std::uint64_t first, std::uint64_t second, const Hash& firstRoot, const Hash& secondRoot,
                        const std::vector<Hash>& proof)
{
    if (first > second)
        return false;
    if (first == second)
        return proof.empty() && firstRoot == secondRoot;
    if (first == 0)
        return proof.empty();
    if (proof.empty())
        return false;

    std::vector<Hash> path;
    // When the old size is a power of two, the old root is itself the first node of the path, so
    // it is put in front of the proof.
    if (isPowerOfTwo (first))
        path.push_back (firstRoot);
    path.insert (path.end(), proof.begin(), proof.end());

    auto fn = first - 1, sn = second - 1;
    // Skips the levels where the old tree's last node is a right child, since the proof starts at
    // the node above them.
    while ((fn & 1) != 0)
    {
        fn >>= 1;
        sn >>= 1;
    }
    // fr rebuilds the old root from the left-hand nodes only, and sr rebuilds the new root from
    // every node. Both must match for the proof to hold.
    auto fr = path.front(), sr = path.front();
    for (std::size_t i = 1; i < path.size(); ++i)
    {
        const auto& c = path[i];
        if (sn == 0)
            return false;
        if ((fn & 1) != 0 || fn == sn)
        {
            fr = nodeHash (c, fr);
            sr = nodeHash (c, sr);
            if ((fn & 1) == 0)
                while ((fn & 1) == 0 && fn != 0)
                {
                    fn >>= 1;
                    sn >>= 1;
                }
        }
        else
            sr = nodeHash (sr, c);
        fn >>= 1;
        sn >>= 1;
    }
    return fr == firstRoot && sr == secondRoot && sn == 0;
}

} // namespace corvale::merkle
