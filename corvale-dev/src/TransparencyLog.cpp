/*
 * Keeps an append-only Merkle tree over a LogStorage. append stores each leaf row and the hash of
 * every perfect subtree it completes. Root and proof requests read those stored hashes through a
 * ProofBuilder whose callback throws when a hash is missing. extends is the quick check that the
 * stored tree still leads from a signed checkpoint to its current root. audit is the slow check:
 * it rehashes every leaf row, rebuilds every perfect subtree in memory, compares each stored hash
 * against them and then tests the tree against the checkpoints verified with the given key,
 * reporting only the lowest leaf index found.
 */
#include "TransparencyLog.h"

#include <algorithm>
#include <stdexcept>

namespace corvale
{
namespace
{
// Names the half-open range [first, end) by its last included index: (4, 8) gives "leaves 4 to 7"
// and (4, 5) gives "leaf 4".
std::string leaves (std::uint64_t first, std::uint64_t end)
{
    return end - first == 1 ? "leaf " + std::to_string (first)
                            : "leaves " + std::to_string (first) + " to " + std::to_string (end - 1);
}
} // namespace

TransparencyLog::TransparencyLog (LogStorage& s)
    : storage (s)
{
}

std::uint64_t TransparencyLog::size()
{
    return storage.leafEnd();
}

// The node at (level, index) covers leaves index << level up to (index + 1) << level, so level 2,
// index 1 is leaves 4 to 7. A missing node throws, so any root or proof that needs it fails
// instead of going on without it.
merkle::Hash TransparencyLog::storedNode (int level, std::uint64_t index)
{
    const auto h = storage.node (level, index);
    if (! h)
        throw std::runtime_error ("the stored hash of " + leaves (index << level, (index + 1) << level) +
                                  " is missing");
    return *h;
}

// The builder reads stored nodes on demand, so root, inclusion and consistency answers rest only
// on what append stored.
merkle::ProofBuilder TransparencyLog::builder()
{
    return merkle::ProofBuilder ([this] (int level, std::uint64_t index) { return storedNode (level, index); });
}

// The leaf row is stored before its hashes. Climbing continues only while the new node is a right
// child, because only then is its parent's subtree complete. Index 5 (binary 101) stores (0,5),
// then (1,2) from (0,4) and itself; 2 is even, so it stops. Index 7 stores (0,7), (1,3), (2,1) and
// (3,0), the root of the first eight leaves.
std::uint64_t TransparencyLog::append (std::int64_t zintId, const std::string& record)
{
    const auto index = size();
    storage.addLeaf (index, zintId, record);
    auto h = merkle::leafHash (record);
    int level = 0;
    auto i = index;
    while (true)
    {
        storage.addNode (level, i, h);
        if ((i & 1) == 0)
            break;
        // A right child completes its parent.
        h = merkle::nodeHash (storedNode (level, i - 1), h);
        ++level;
        i >>= 1;
    }
    return index;
}

merkle::Hash TransparencyLog::root (std::uint64_t treeSize)
{
    return builder().root (treeSize);
}

std::vector<merkle::Hash> TransparencyLog::inclusionProof (std::uint64_t index, std::uint64_t treeSize)
{
    return builder().inclusion (index, treeSize);
}

std::vector<merkle::Hash> TransparencyLog::consistencyProof (std::uint64_t first, std::uint64_t second)
{
    return builder().consistency (first, second);
}

bool TransparencyLog::extends (const Checkpoint& before, std::uint64_t treeSize, merkle::Hash& rootNow,
                               std::string& why)
{
    if (treeSize < before.size)
    {
        why = "the log holds " + std::to_string (treeSize) + " leaves, but a checkpoint of " +
              std::to_string (before.size) + " leaves was signed";
        return false;
    }
    try
    {
        // rootNow is written before any comparison, so it holds the current root whenever the
        // answer is true.
        rootNow = root (treeSize);
        // A checkpoint of size 0 has nothing to prove, so any tree that has not shrunk extends it.
        if (before.size == 0)
            return true;
        // Equal sizes need no stored proof nodes, so an empty proof is handed to the verifier
        // instead of one built from storage.
        const auto proof =
            before.size == treeSize ? std::vector<merkle::Hash>() : consistencyProof (before.size, treeSize);
        if (merkle::verifyConsistency (before.size, treeSize, before.root, rootNow, proof))
            return true;
        why = "the stored tree no longer has the root signed for its first " + std::to_string (before.size) + " leaves";
    }
    catch (const std::exception& e)
    {
        // A missing stored node, whether met by root or by the proof, lands here, and its message
        // becomes the reason.
        why = e.what();
    }
    return false;
}

std::optional<LogDamage> TransparencyLog::audit (const NoteVerifier& key)
{
    std::optional<LogDamage> first;
    // Keeps the report with the lowest leaf index. On a tie the earlier report stays, because only
    // a strictly lower index replaces it.
    auto found = [&first] (std::uint64_t index, std::string what)
    {
        if (! first || index < first->firstBadIndex)
            first = LogDamage{ index, std::move (what) };
    };

    // Leaves: one row for every index from 0, each hashed again.
    std::vector<std::vector<merkle::Hash>> levels (1);
    // Leaf rows are expected in index order from 0. The callback returns false at the first gap,
    // so n below counts only the unbroken run of rows from leaf 0.
    storage.eachLeaf (
        [&] (std::uint64_t index, std::string_view record)
        {
            const auto expected = std::uint64_t (levels[0].size());
            if (index != expected)
            {
                found (expected, "the row of leaf " + std::to_string (expected) + " is missing");
                return false;
            }
            levels[0].push_back (merkle::leafHash (record));
            return true;
        });
    const auto n = std::uint64_t (levels[0].size());
    // Each level keeps only complete pairs, so an odd last node is dropped and every entry is a
    // perfect subtree, the same set append stores. Five leaves give levels of 5, 2 and 1 entries.
    // No leaves end the loop at once.
    while (levels.back().size() > 1)
    {
        const auto& below = levels.back();
        std::vector<merkle::Hash> up (below.size() / 2);
        for (std::size_t j = 0; j < up.size(); ++j)
            up[j] = merkle::nodeHash (below[2 * j], below[2 * j + 1]);
        levels.push_back (std::move (up));
    }

    // Stored hashes: none missing, none beyond the last leaf row, each leaf's the hash of its record and each
    // higher one the hash of the two stored below it, so a wrong hash is named where it first goes wrong.
    std::vector<std::optional<merkle::Hash>> below, current;
    int currentLevel = 0;
    std::uint64_t nextIndex = 0;
    // Reports only the first expected node at this level that no stored hash reached, because
    // nextIndex is one past the last stored index seen.
    auto finishLevel = [&] (int level)
    {
        const auto expected = std::size_t (level) < levels.size() ? levels[std::size_t (level)].size() : 0;
        if (nextIndex < expected)
            found (nextIndex << level,
                   "the stored hash of " + leaves (nextIndex << level, (nextIndex + 1) << level) + " is missing");
    };
    storage.eachNode (
        [&] (int level, std::uint64_t index, const merkle::Hash& hash)
        {
            // Moving up closes every level passed. A level with no stored node at all therefore
            // still gets its missing-hash report, and the finished level becomes the row of
            // children for the next.
            while (currentLevel < level)
            {
                finishLevel (currentLevel++);
                below = std::move (current);
                current.clear();
                nextIndex = 0;
            }
            const auto begin = index << level, end = (index + 1) << level;
            const auto l = std::size_t (level);
            // A stored node with no recomputed counterpart covers leaves past the unbroken run, so
            // it is reported at n. It is not recorded, so its parent treats it as absent.
            if (l >= levels.size() || index >= levels[l].size())
            {
                found (n, "the rows of the leaves from " + std::to_string (n) +
                              " on are missing, though hashes of them are stored");
                return true;
            }
            if (index > nextIndex)
                found (nextIndex << level,
                       "the stored hash of " + leaves (nextIndex << level, (nextIndex + 1) << level) + " is missing");
            nextIndex = index + 1;
            // Gaps stay as empty optionals, so a parent over a missing child skips its hash check;
            // the gap was already reported.
            current.resize (std::size_t (index) + 1);
            current[std::size_t (index)] = hash;
            if (level == 0)
            {
                if (hash != levels[0][index])
                    found (index, "leaf " + std::to_string (index) + " does not hash to its stored hash");
            }
            else if (2 * index + 1 < below.size() && below[2 * index] && below[2 * index + 1])
            {
                // Two stored children that equal the recomputed ones hash to the recomputed parent, which is
                // known already: only a damaged tree costs a hash here.
                const auto& left = *below[2 * index];
                const auto& right = *below[2 * index + 1];
                const auto& recomputed = levels[l - 1];
                // A parent is compared with the hash of its stored children. A parent built on a
                // wrong child therefore still passes, and only the child is named.
                const auto expected = left == recomputed[2 * index] && right == recomputed[2 * index + 1]
                                          ? levels[l][index]
                                          : merkle::nodeHash (left, right);
                if (hash != expected)
                    found (begin, "the stored hash of " + leaves (begin, end) + " is not the hash of the two below it");
            }
            return true;
        });
    // Closes the highest stored level. Any level above it that should hold hashes lacks all of
    // them, and its first node is named: four leaves stored only up to level 1 report leaves 0 to
    // 3.
    finishLevel (currentLevel);
    for (auto l = std::size_t (currentLevel) + 1; l < levels.size(); ++l)
        if (! levels[l].empty())
            found (0, "the stored hash of " + leaves (0, std::uint64_t (1) << l) + " is missing");
    // The stored-node rows are freed here, because the checkpoint checks need only the recomputed
    // levels.
    below.clear();
    current.clear();

    // The tree against what the service signed.
    const auto latestNote = storage.latestCheckpoint();
    const auto sizes = storage.checkpointSizes();
    if (! latestNote)
    {
        if (! sizes.empty())
            found (0, "the row of the latest signed checkpoint is missing");
        return first;
    }
    // A note counts only if it opens under the key, parses as a checkpoint and names the key's
    // origin. Any failure gives nullopt without saying which step failed.
    auto opened = [&key] (const std::optional<std::string>& note) -> std::optional<Checkpoint>
    {
        std::string why;
        const auto body = note ? openNote (*note, key, why) : std::nullopt;
        auto c = body ? Checkpoint::parse (*body) : std::nullopt;
        if (c && c->origin != key.name)
            return std::nullopt;
        return c;
    };
    const auto latest = opened (latestNote);
    if (! latest)
    {
        found (0, "the latest checkpoint does not carry this service's signature");
        return first;
    }
    // The last stored size must be the latest checkpoint's, and its stored note must be the latest
    // note. The report index is capped at n so it never points past the rows present.
    if (sizes.empty() || sizes.back() != latest->size || storage.checkpointOfSize (latest->size) != latestNote)
        found (std::min (n, latest->size), "the latest checkpoint is not the last one the service kept");

    // Roots come from the recomputed levels, not from storage. The callback indexes levels
    // unchecked, so it may only be given sizes up to n.
    auto rootOf = [&levels] (std::uint64_t s)
    {
        merkle::ProofBuilder b ([&levels] (int level, std::uint64_t index)
                                { return levels[std::size_t (level)][std::size_t (index)]; });
        return b.root (s);
    };
    auto agrees = [&] (std::uint64_t s)
    {
        const auto c = s == latest->size ? latest : opened (storage.checkpointOfSize (s));
        // s <= n is tested before rootOf, which keeps rootOf within the recomputed rows.
        return c && c->size == s && s <= n && rootOf (s) == c->root;
    };
    // When the latest checkpoint matches, the older ones are not examined.
    if (agrees (latest->size))
        return first;

    // Every checkpoint was proven to extend the one before, so they agree with the tree up to the first leaf
    // that changed and disagree after it: the first disagreeing one is found by halving.
    std::vector<std::uint64_t> candidates;
    // Only sizes the tree can reach and that are no larger than the latest checkpoint are
    // searched; size 0 has nothing to compare.
    for (const auto s : sizes)
        if (s > 0 && s <= std::min (n, latest->size))
            candidates.push_back (s);
    std::size_t lo = 0, hi = candidates.size(); // the first disagreeing candidate lies in [lo, hi]
    while (lo < hi)
    {
        const auto mid = lo + (hi - lo) / 2;
        if (agrees (candidates[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Candidates 3, 8 and 12 with only 3 agreeing end with lo 1, so damage is reported at leaf 3
    // against the checkpoint of 8 leaves. When every candidate agrees, either the latest size
    // exceeds n, so rows are missing, or the latest checkpoint is itself the first to disagree.
    const auto lastAgreeing = lo == 0 ? std::uint64_t (0) : candidates[lo - 1];
    if (lo == candidates.size() && latest->size > n)
        found (n, "the log ends after " + std::to_string (n) + " leaves, but the service signed a checkpoint of " +
                      std::to_string (latest->size) + " leaves");
    else
        found (lastAgreeing, "the log differs from the one the service signed: its checkpoint of " +
                                 std::to_string (lo == candidates.size() ? latest->size : candidates[lo]) +
                                 " leaves has another root");
    return first;
}

} // namespace corvale
