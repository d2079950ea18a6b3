/*
 * Keeps the append-only Zint log. Each stored Zint gets a leaf in the Merkle tree within the same
 * database transaction, and the service then signs a checkpoint for the new tree size. Proof,
 * lookup and receipt answers take their sizes from the latest checkpoint that latestSigned has
 * verified, cached in checked under stateMutex. Damage found by an audit or a failed check is kept
 * in found, and from then on refuseIfDamaged and damaged throw LogDamaged carrying that same
 * damage. open audits, brings in older Zints and signs within one transaction, so a checkpoint
 * exists before the answers ask for one.
 */
#include "LogService.h"

#include "Codec.h"
#include "LeafRecord.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvale
{
using json = nlohmann::json;

namespace
{
std::string b64 (const merkle::Hash& h)
{
    return encodeBase64 (std::string_view (reinterpret_cast<const char*> (h.data()), h.size()));
}

json hashList (const std::vector<merkle::Hash>& hashes)
{
    json out = json::array();
    for (const auto& h : hashes)
        out.push_back (b64 (h));
    return out;
}

std::string hexOf (const std::string& raw)
{
    return toHex (reinterpret_cast<const std::uint8_t*> (raw.data()), raw.size());
}

LogService::Answer error (int status, const std::string& message)
{
    return { status, json{ { "success", false }, { "error", message } } };
}

/** A decimal number without sign or leading zeros, below 2^53. */
std::optional<std::uint64_t> number (const std::string& text)
{
    if (text.empty() || text.size() > 15 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    for (auto c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::stoull (text);
}

std::optional<std::string> param (const LogService::Params& params, const char* name)
{
    const auto found = params.find (name);
    if (found == params.end())
        return std::nullopt;
    return found->second;
}

// O_EXCL means only the caller that creates the file writes a new key; every other caller reads
// the existing one. O_NOFOLLOW refuses a symbolic link at the path. A failed write or fsync
// removes the file, so a later start does not find a half-written key.
NoteSigner loadOrCreateKey (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        NoteSigner fresh{ "corvale-dev.local/" + randomHex (4), Ed25519Key::generate() };
        const auto text = fresh.text() + "\n";
        const bool ok = ::write (fd, text.data(), text.size()) == ssize_t (text.size()) && ::fsync (fd) == 0;
        ::close (fd);
        if (! ok)
        {
            ::unlink (path.c_str());
            throw std::runtime_error ("cannot write the log key " + path);
        }
        return fresh;
    }
    // Any failure other than the file already existing stops startup with the system's reason.
    if (errno != EEXIST)
        throw std::runtime_error ("cannot create the log key " + path + ": " + std::strerror (errno));

    struct stat st
    {
    };
    if (::lstat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
        throw std::runtime_error ("the log key " + path + " is not a regular file");
    if ((st.st_mode & 077) != 0)
        ::chmod (path.c_str(), 0600); // a key others can read is a key others can sign with
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    auto key = NoteSigner::parse (text.str());
    if (! key)
        throw std::runtime_error ("the log key " + path + " is not a key this service wrote");
    return *key;
}

std::string describe (const LogDamage& d)
{
    return "The Zint log is damaged from leaf " + std::to_string (d.firstBadIndex) + " on: " + d.what +
           ". The service signs nothing more and records no Zints until its database is restored from a backup.";
}
} // namespace

LogDamaged::LogDamaged (const LogDamage& d)
    : std::runtime_error (describe (d))
    , damage (d)
{
}

LogService::LogService (Store& s, const std::string& keyPath)
    : store (s)
    , key (loadOrCreateKey (keyPath))
    , tables (s.sharedDatabase())
    , tree (tables)
{
}

// everSigned is read before the audit, so a database that has never signed brings in its older
// Zints exactly once. signNext then signs the current size, or returns when the latest checkpoint
// already covers it. Damage throws before commit.
void LogService::open()
{
    Database::Transaction t (store.sharedDatabase());
    const bool everSigned = tables.latestCheckpoint() || ! tables.checkpointSizes().empty();
    if (const auto d = tree.audit (verifier()))
    {
        std::lock_guard hold (stateMutex);
        found = d;
        throw LogDamaged (*d);
    }
    // A database made before the log existed: its Zints join once, in the order they were made.
    if (! everSigned)
        joinOlderZints();
    signNext();
    t.commit();
}

// Zints after the last one with a leaf each take the next index. A missing contributorsJson is
// filled in only on this copy, so the leaf is built from it.
void LogService::joinOlderZints()
{
    for (auto z : store.zintsAfter (tables.lastZintId()))
    {
        if (! z.contributorsJson)
            z.contributorsJson = contributorsJsonOf (z);
        tree.append (z.id, leafRecord (z, tree.size()));
    }
}

// Member roles are looked up only for a Zint with a session code; if several members share an
// account, the last one found gives the roles.
std::string LogService::contributorsJsonOf (const ZintRecord& zint)
{
    std::vector<Member> members;
    if (zint.sessionCode)
        members = store.members (*zint.sessionCode);
    return contributorsOf (zint,
                           [&] (const std::string& id)
                           {
                               ContributorFacts facts;
                               if (const auto account = store.findAccount (id))
                                   facts.alias = account->alias;
                               for (const auto& m : members)
                                   if (m.accountId == id)
                                       facts.memberRoles = m.contributorRoles;
                               return facts;
                           });
}

void LogService::refuseIfDamaged() const
{
    std::lock_guard hold (stateMutex);
    if (found)
        throw LogDamaged (*found);
}

std::optional<LogDamage> LogService::damage() const
{
    std::lock_guard hold (stateMutex);
    return found;
}

// Always throws. A fresh audit is preferred to the caller's fallback, which is used only when the
// audit finds nothing. Damage already recorded by another thread meanwhile is kept.
void LogService::damaged (const LogDamage& fallback)
{
    // Damage once found stays what is reported; the whole log is not checked again for it.
    if (const auto known = damage())
        throw LogDamaged (*known);
    const auto d = tree.audit (verifier()).value_or (fallback);
    std::lock_guard hold (stateMutex);
    if (! found)
        found = d;
    throw LogDamaged (*found);
}

// Records damage without throwing, for checks that must still return their own message.
void LogService::noticeDamage()
{
    if (damage())
        return;
    if (const auto d = tree.audit (verifier()))
    {
        std::lock_guard hold (stateMutex);
        if (! found)
            found = d;
    }
}

// Refused once the log is known damaged. The callback adds the leaf at the current tree size,
// stores that index on the row and signs the new size, all inside this transaction, so any throw
// leaves nothing committed.
ZintRecord LogService::recordZint (ZintRecord zint, std::int64_t numberAtLeast, const std::vector<BlobRow>& blobs)
{
    refuseIfDamaged();
    Database::Transaction t (store.sharedDatabase());
    zint.contributorsJson = contributorsJsonOf (zint);
    zint = store.addZint (std::move (zint), numberAtLeast, blobs,
                          [this] (ZintRecord& r)
                          {
                              const auto index = tree.size();
                              try
                              {
                                  tree.append (r.id, leafRecord (r, index));
                              }
                              catch (const StoreError&)
                              {
                                  // A leaf or hash already stored where this one belongs.
                                  damaged ({ index, "leaf " + std::to_string (index) + " cannot be added" });
                              }
                              r.logIndex = std::int64_t (index);
                              signNext();
                          });
    t.commit();
    return zint;
}

// With no checkpoint stored, damaged throws, so the lines after it always have a note. A note
// equal to the cached one skips the signature check; otherwise it must verify with this service's
// key and carry its name as origin.
LogService::Signed LogService::latestSigned()
{
    const auto note = tables.latestCheckpoint();
    if (! note)
        damaged ({ 0, "no signed checkpoint is stored" });
    {
        std::lock_guard hold (stateMutex);
        if (checked && checked->note == *note)
            return *checked;
    }
    std::string why;
    const auto body = openNote (*note, verifier(), why);
    const auto c = body ? Checkpoint::parse (*body) : std::nullopt;
    if (! c || c->origin != key.name)
        damaged ({ 0, "the latest checkpoint does not carry this service's signature" });
    std::lock_guard hold (stateMutex);
    checked = Signed{ *note, *c };
    return *checked;
}

// An existing checkpoint must be a prefix of the current tree. For example, with 5 leaves signed
// and 6 in the tree, the first 5 are proven and size 6 is signed; a tree of 4 fails and reports
// damage from leaf min(4, 5) = 4. An equal size signs nothing.
void LogService::signNext()
{
    const auto size = tree.size();
    std::optional<std::string> before = tables.latestCheckpoint();
    merkle::Hash rootNow{};
    if (before)
    {
        const auto last = latestSigned();
        std::string why;
        if (! tree.extends (last.checkpoint, size, rootNow, why))
            damaged ({ std::min (size, last.checkpoint.size), why });
        if (last.checkpoint.size == size)
            return;
    }
    else
        rootNow = tree.root (size);

    const Checkpoint next{ key.name, size, rootNow };
    const auto note = signNote (next.body(), key);
    // A size may be signed only once; a second note for the same size would be a second view of
    // the log.
    if (! tables.keepCheckpoint (size, note))
        damaged ({ size, "another checkpoint of " + std::to_string (size) + " leaves was signed before" });
    // Only the one just proven may be replaced; a second process that signed meanwhile makes this one retry.
    if (! tables.replaceLatestCheckpoint (before, note))
        throw StoreError ("the latest checkpoint changed while a new one was signed; try again");
    std::lock_guard hold (stateMutex);
    checked = Signed{ note, next };
}

std::string LogService::checkpoint()
{
    // The last checkpoint signed stays true whatever happened since; the check only makes damage known.
    health();
    // The proof answers call refuseIfDamaged first; this one does not, so a damaged log still
    // serves its last valid note.
    auto lock = store.sharedDatabase().lock();
    return latestSigned().note;
}

json LogService::receiptPart (std::int64_t zintId)
{
    refuseIfDamaged();
    auto lock = store.sharedDatabase().lock();
    const auto leaf = tree.leafOfZint (zintId);
    if (! leaf)
        throw std::runtime_error ("a Zint has no leaf in the log");
    const auto s = latestSigned();
    // A leaf beyond the signed size has nothing to be proven against yet.
    if (leaf->index >= s.checkpoint.size)
        throw std::runtime_error ("a Zint's leaf is not covered by a signed checkpoint");
    const auto proof = tree.inclusionProof (leaf->index, s.checkpoint.size);
    const auto v = verifier();
    return json{ { "index", leaf->index },          { "leaf", leaf->record },
                 { "treeSize", s.checkpoint.size }, { "inclusionProof", hashList (proof) },
                 { "checkpoint", s.note },          { "keyId", hexOf (v.keyId) },
                 { "publicKey", v.text() } };
}

std::string LogService::receiptText (const ZintRecord& r)
{
    json receipt{ { "service", "corvale-dev" },
                  { "zintNumber", r.zintNumber },
                  { "zintId", r.id },
                  { "fingerprintHash", r.fingerprint },
                  { "manifestId", r.manifestId },
                  { "manifestHash", r.manifestHash },
                  { "hashVerified", r.hashVerified },
                  { "sessionCode", r.sessionCode ? json (*r.sessionCode) : json (nullptr) },
                  { "projectName", r.projectName },
                  { "projectPath", r.projectPath },
                  { "sessionFilePath", r.sessionFilePath },
                  { "sessionFileName", r.sessionFileName },
                  { "fileSha256", r.fileSha256 ? json (*r.fileSha256) : json (nullptr) },
                  { "fileSize", r.fileSize },
                  { "fileSource", r.fileSource },
                  { "accountId", r.accountId },
                  { "accounts", json::parse (r.accountsJson, nullptr, false) },
                  { "receivedAt", formatUtc (r.receivedMs) },
                  { "receivedAtMs", r.receivedMs } };
    // The part anyone can check offline: the signed leaf, its proof and the checkpoint it proves against.
    receipt["log"] = receiptPart (r.id);
    return receipt.dump (2, ' ', false, json::error_handler_t::replace);
}

LogService::Answer LogService::keyAnswer() const
{
    const auto v = verifier();
    return { 200, json{ { "success", true },
                        { "name", v.name },
                        { "keyId", hexOf (v.keyId) },
                        { "publicKey", v.text() },
                        { "publicKeyHex", hexOf (v.publicKey) } } };
}

LogService::Answer LogService::inclusionAnswer (const Params& params)
{
    const auto indexText = param (params, "index");
    if (! indexText)
        return error (400, "Missing \"index\"");
    const auto index = number (*indexText);
    if (! index)
        return error (400, "\"index\" must be a whole number");
    std::optional<std::uint64_t> size;
    if (const auto sizeText = param (params, "size"))
    {
        size = number (*sizeText);
        if (! size)
            return error (400, "\"size\" must be a whole number");
    }
    refuseIfDamaged();
    auto lock = store.sharedDatabase().lock();
    const auto treeSize = latestSigned().checkpoint.size;
    // size defaults to the signed size. An index outside a smaller, chosen size is the caller's
    // error (400), while an index past the whole signed tree may simply not exist yet (404). With
    // 10 leaves signed, size=4 and index=6 give 400, and index=12 alone gives 404.
    const auto s = size.value_or (treeSize);
    if (s > treeSize)
        return error (404, "The log has " + std::to_string (treeSize) + " leaves, not " + std::to_string (s));
    if (*index >= s)
        return error (s == treeSize ? 404 : 400,
                      "Leaf " + std::to_string (*index) + " is not in a tree of " + std::to_string (s) + " leaves");
    return { 200, json{ { "success", true },
                        { "index", *index },
                        { "treeSize", s },
                        { "proof", hashList (tree.inclusionProof (*index, s)) } } };
}

LogService::Answer LogService::consistencyAnswer (const Params& params)
{
    const auto fromText = param (params, "from");
    const auto toText = param (params, "to");
    if (! fromText || ! toText)
        return error (400, "Give \"from\" and \"to\"");
    const auto from = number (*fromText);
    const auto to = number (*toText);
    if (! from || ! to)
        return error (400, "\"from\" and \"to\" must be whole numbers");
    // A consistency proof starts from a tree of at least one leaf.
    if (*from == 0 || *from > *to)
        return error (400, "\"from\" must be at least 1 and not more than \"to\"");
    refuseIfDamaged();
    auto lock = store.sharedDatabase().lock();
    const auto treeSize = latestSigned().checkpoint.size;
    if (*to > treeSize)
        return error (404, "The log has " + std::to_string (treeSize) + " leaves, not " + std::to_string (*to));
    return { 200, json{ { "success", true },
                        { "from", *from },
                        { "to", *to },
                        { "proof", hashList (tree.consistencyProof (*from, *to)) } } };
}

LogService::Answer LogService::leafAnswer (const std::string& indexText)
{
    // Unlike the other answers this one does not refuse a damaged log or stop at the signed size.
    // It reports damage in the body instead, and shows both the recomputed and the stored leaf
    // hash so that a changed record is visible.
    const auto index = number (indexText);
    if (! index)
        return error (400, "The leaf index must be a whole number");
    const auto leaf = tree.leaf (*index);
    if (! leaf)
        return error (404, "The log has no leaf " + indexText);
    json body{ { "success", true },
               { "index", leaf->index },
               { "record", leaf->record },
               { "leafHash", toHex (merkle::leafHash (leaf->record)) },
               { "storedLeafHash", leaf->storedHash ? json (toHex (*leaf->storedHash)) : json (nullptr) } };
    // What the Zint's row says now, so a row changed behind the service's back shows.
    const auto zint = store.findZint (leaf->zintId);
    body["zintId"] = leaf->zintId;
    body["zintDifferences"] =
        zint ? leafDifferences (leaf->record, leaf->index, *zint) : std::vector<std::string>{ "missing" };
    if (const auto d = damage())
        body["logDamaged"] = describe (*d);
    return { 200, body };
}

LogService::Answer LogService::lookupAnswer (const Params& params)
{
    const auto sha = param (params, "sha256");
    if (! sha || ! isLowerHex (*sha, 64))
        return error (400, "\"sha256\" must be 64 lower-case hexadecimal digits");
    // With "sessionHash", also the Zints made without the file's bytes that name that session hash.
    const auto session = param (params, "sessionHash");
    if (session && ! isLowerHex (*session, 64))
        return error (400, "\"sessionHash\" must be 64 lower-case hexadecimal digits");
    refuseIfDamaged();
    auto lock = store.sharedDatabase().lock();
    const auto s = latestSigned();
    // Each query yields at most 200 leaves. Leaves past the signed size are left out because they
    // have no proof against the checkpoint returned.
    const auto proved = [&] (const std::vector<std::uint64_t>& indices)
    {
        json out = json::array();
        for (const auto i : indices)
        {
            if (i >= s.checkpoint.size)
                continue;
            const auto leaf = tree.leaf (i);
            out.push_back (json{ { "index", i },
                                 { "record", leaf->record },
                                 { "proof", hashList (tree.inclusionProof (i, s.checkpoint.size)) } });
        }
        return out;
    };
    json body{ { "success", true },
               { "treeSize", s.checkpoint.size },
               { "checkpoint", s.note },
               { "matches", proved (tables.leavesOfFile (*sha, 200)) } };
    if (session)
        body["sessionHashMatches"] = proved (tables.leavesOfSessionHashOnly (*session, 200));
    return { 200, body };
}

LogService::Health LogService::health()
{
    Health h;
    {
        auto lock = store.sharedDatabase().lock();
        // LogDamaged is swallowed so health always returns. size and root stay at their defaults
        // when no valid checkpoint exists, and the prefix check is skipped once damage is already
        // known.
        try
        {
            const auto s = latestSigned();
            h.size = s.checkpoint.size;
            h.root = s.checkpoint.root;
            merkle::Hash rootNow{};
            std::string why;
            if (! damage() && ! tree.extends (s.checkpoint, tree.size(), rootNow, why))
                damaged ({ std::min (tree.size(), s.checkpoint.size), why });
        }
        catch (const LogDamaged&)
        {
        }
    }
    h.damage = damage();
    return h;
}

std::optional<std::int64_t> LogService::indexOf (std::int64_t zintId)
{
    const auto leaf = tree.leafOfZint (zintId);
    return leaf ? std::optional<std::int64_t> (std::int64_t (leaf->index)) : std::nullopt;
}

// Checks in order: leaf present, stored hash matching the record, a valid checkpoint, inclusion in
// it, then the row against the leaf. It returns the first problem, or an empty string when all
// agree.
std::string LogService::problemWith (const ZintRecord& zint)
{
    auto lock = store.sharedDatabase().lock();
    const auto leaf = tree.leafOfZint (zint.id);
    if (! leaf)
    {
        // Every Zint gets its leaf in the transaction that stores it: one without is a leaf row deleted.
        if (zint.id <= tables.lastZintId())
            noticeDamage();
        return "not in the log";
    }
    const auto leafHash = merkle::leafHash (leaf->record);
    if (leaf->storedHash != leafHash)
    {
        noticeDamage();
        return "the leaf record was changed after it entered the log";
    }
    std::optional<Signed> s;
    try
    {
        s = latestSigned();
    }
    catch (const LogDamaged&)
    {
        return "the log's latest checkpoint is damaged";
    }
    // A leaf not yet covered by a signed checkpoint skips the proof; a proof that throws counts as
    // not proven.
    if (leaf->index < s->checkpoint.size)
    {
        bool proven = false;
        try
        {
            proven =
                merkle::verifyInclusion (leaf->index, s->checkpoint.size, leafHash,
                                         tree.inclusionProof (leaf->index, s->checkpoint.size), s->checkpoint.root);
        }
        catch (const std::exception&)
        {
        }
        if (! proven)
        {
            noticeDamage();
            return "the leaf is not in the tree the service signed";
        }
    }
    const auto diff = leafDifferences (leaf->record, leaf->index, zint);
    if (! diff.empty())
    {
        std::string fields;
        for (const auto& d : diff)
            fields += (fields.empty() ? "" : ", ") + d;
        return "the Zint's row differs from its leaf in the log (" + fields + ")";
    }
    return {};
}

} // namespace corvale
