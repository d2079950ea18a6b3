#pragma once

#include "MerkleTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace corvale
{

struct ZintRecord;

/** The append-only Merkle tree of Zints, kept in the service's SQLite database beside the Zints.
    Leaves are canonical JSON records (keys sorted, no spaces). Every perfect subtree's hash is stored once,
    keyed by (level, index), so any root or proof reads at most two nodes per level.
    All functions expect the caller to hold the database (Store::withDatabase); append() must run inside
    the transaction that stores the Zint. */
namespace tlog
{
void createSchema (sqlite3* db);

/** Builds the Zint's leaf record, stores it and the hashes it completes; returns the leaf's index. */
std::int64_t append (sqlite3* db, const ZintRecord& zint);

std::uint64_t size (sqlite3* db);
merkle::Hash root (sqlite3* db, std::uint64_t size);
std::vector<merkle::Hash> inclusionProof (sqlite3* db, std::uint64_t index, std::uint64_t size);
std::vector<merkle::Hash> consistencyProof (sqlite3* db, std::uint64_t first, std::uint64_t second);

struct Leaf
{
    std::int64_t index = 0, zintId = 0;
    std::string record;      // canonical JSON
    merkle::Hash storedHash; // the level-0 node the tree was built with
};
std::optional<Leaf> leaf (sqlite3* db, std::int64_t index);
std::optional<Leaf> leafOfZint (sqlite3* db, std::int64_t zintId);

/** The leaf record of a Zint, as append() writes it (contributors read from the database). */
std::string leafRecord (sqlite3* db, const ZintRecord& zint, std::int64_t index);

/** Names the fields where a Zint row and its leaf record disagree; empty when they agree. */
std::vector<std::string> differences (const std::string& record, const ZintRecord& zint);
} // namespace tlog

} // namespace corvale
