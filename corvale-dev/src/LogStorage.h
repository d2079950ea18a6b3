#pragma once

#include "MerkleTree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale
{

struct StoredLeaf
{
    std::uint64_t index = 0;
    std::int64_t zintId = 0;
    std::string record;                     // canonical JSON
    std::optional<merkle::Hash> storedHash; // the level-0 node the tree was built with
};

/** Where the Zint log keeps its leaves, the hashes of its perfect subtrees and the checkpoints it signed.
    The log asks for nothing else, so its code never sees how these are stored. */
class LogStorage
{
public:
    virtual ~LogStorage() = default;

    /** One past the highest leaf index stored (0 when there are none). */
    virtual std::uint64_t leafEnd() = 0;
    virtual std::optional<StoredLeaf> leaf (std::uint64_t index) = 0;
    virtual std::optional<StoredLeaf> leafOfZint (std::int64_t zintId) = 0;
    /** Indices of leaves whose record names this file SHA-256, lowest first. */
    virtual std::vector<std::uint64_t> leavesOfFile (const std::string& sha256, int limit) = 0;
    /** Leaves recorded without the file's bytes that name this session hash. */
    virtual std::vector<std::uint64_t> leavesOfSessionHashOnly (const std::string& sessionHash, int limit) = 0;
    /** The highest Zint id that has a leaf (0 when none). */
    virtual std::int64_t lastZintId() = 0;
    virtual void addLeaf (std::uint64_t index, std::int64_t zintId, const std::string& record) = 0;
    /** Every leaf in index order, until `f` returns false. */
    virtual void eachLeaf (const std::function<bool (std::uint64_t index, std::string_view record)>& f) = 0;

    /** The root of leaves [index << level, (index + 1) << level). */
    virtual std::optional<merkle::Hash> node (int level, std::uint64_t index) = 0;
    virtual void addNode (int level, std::uint64_t index, const merkle::Hash& hash) = 0;
    /** Every stored node ordered by level, then index, until `f` returns false. */
    virtual void eachNode (const std::function<bool (int level, std::uint64_t index, const merkle::Hash& hash)>& f) = 0;

    /** The latest signed checkpoint (a signed note), kept in a row of its own. */
    virtual std::optional<std::string> latestCheckpoint() = 0;
    /** Replaces the latest checkpoint only if it still is `expected` (nothing: there is none yet); false when
        someone else changed it first. */
    virtual bool replaceLatestCheckpoint (const std::optional<std::string>& expected, const std::string& note) = 0;
    /** Keeps a signed checkpoint for good. False when one of that size is already kept with another text. */
    virtual bool keepCheckpoint (std::uint64_t size, const std::string& note) = 0;
    virtual std::optional<std::string> checkpointOfSize (std::uint64_t size) = 0;
    /** The sizes of every kept checkpoint, smallest first. */
    virtual std::vector<std::uint64_t> checkpointSizes() = 0;
};

} // namespace corvale
