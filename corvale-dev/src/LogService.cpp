#include "LogService.h"

#include "Codec.h"
#include "Text.h"
#include "TransparencyLog.h"

#include <sqlite3.h>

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
} // namespace

LogService::LogService (Store& s, const std::string& keyPath)
    : store (s)
    , key (loadOrCreateKey (keyPath))
{
}

std::string LogService::checkpoint()
{
    Checkpoint c;
    c.origin = key.name;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            c.size = tlog::size (db);
            c.root = tlog::root (db, c.size);
        });
    return signNote (c.body(), key);
}

json LogService::receiptPart (std::int64_t zintId)
{
    std::optional<tlog::Leaf> leaf;
    Checkpoint c;
    c.origin = key.name;
    std::vector<merkle::Hash> proof;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            leaf = tlog::leafOfZint (db, zintId);
            if (! leaf)
                return;
            c.size = tlog::size (db);
            c.root = tlog::root (db, c.size);
            proof = tlog::inclusionProof (db, std::uint64_t (leaf->index), c.size);
        });
    if (! leaf)
        throw std::runtime_error ("a Zint has no leaf in the log");
    const auto v = verifier();
    return json{ { "index", leaf->index },
                 { "leaf", leaf->record },
                 { "treeSize", c.size },
                 { "inclusionProof", hashList (proof) },
                 { "checkpoint", signNote (c.body(), key) },
                 { "keyId", hexOf (v.keyId) },
                 { "publicKey", v.text() } };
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
    Answer answer;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            const auto treeSize = tlog::size (db);
            const auto s = size.value_or (treeSize);
            if (s > treeSize)
                answer = error (404, "The log has " + std::to_string (treeSize) + " leaves, not " + std::to_string (s));
            else if (*index >= s)
                answer = error (s == treeSize ? 404 : 400, "Leaf " + std::to_string (*index) + " is not in a tree of " +
                                                               std::to_string (s) + " leaves");
            else
                answer = { 200, json{ { "success", true },
                                      { "index", *index },
                                      { "treeSize", s },
                                      { "proof", hashList (tlog::inclusionProof (db, *index, s)) } } };
        });
    return answer;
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
    if (*from == 0 || *from > *to)
        return error (400, "\"from\" must be at least 1 and not more than \"to\"");
    Answer answer;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            const auto treeSize = tlog::size (db);
            if (*to > treeSize)
                answer =
                    error (404, "The log has " + std::to_string (treeSize) + " leaves, not " + std::to_string (*to));
            else
                answer = { 200, json{ { "success", true },
                                      { "from", *from },
                                      { "to", *to },
                                      { "proof", hashList (tlog::consistencyProof (db, *from, *to)) } } };
        });
    return answer;
}

LogService::Answer LogService::leafAnswer (const std::string& indexText)
{
    const auto index = number (indexText);
    if (! index)
        return error (400, "The leaf index must be a whole number");
    std::optional<tlog::Leaf> leaf;
    store.withDatabase ([&] (sqlite3* db) { leaf = tlog::leaf (db, std::int64_t (*index)); });
    if (! leaf)
        return error (404, "The log has no leaf " + indexText);
    json body{ { "success", true },
               { "index", leaf->index },
               { "record", leaf->record },
               { "leafHash", toHex (merkle::leafHash (leaf->record)) },
               { "storedLeafHash", toHex (leaf->storedHash) } };
    // What the Zint's row says now, so a row changed behind the service's back shows.
    const auto zint = store.findZint (leaf->zintId);
    body["zintId"] = leaf->zintId;
    body["zintDifferences"] = zint ? tlog::differences (leaf->record, *zint) : std::vector<std::string>{ "missing" };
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
    json matches = json::array(), sessionMatches = json::array();
    std::uint64_t treeSize = 0;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            treeSize = tlog::size (db);
            const auto collect = [&] (const char* sql, const std::string& value, json& into)
            {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr);
                sqlite3_bind_text (stmt, 1, value.data(), int (value.size()), SQLITE_TRANSIENT);
                std::vector<std::int64_t> indices;
                while (sqlite3_step (stmt) == SQLITE_ROW)
                    indices.push_back (sqlite3_column_int64 (stmt, 0));
                sqlite3_finalize (stmt);
                for (const auto i : indices)
                {
                    const auto leaf = tlog::leaf (db, i);
                    into.push_back (
                        json{ { "index", i },
                              { "record", leaf->record },
                              { "proof", hashList (tlog::inclusionProof (db, std::uint64_t (i), treeSize)) } });
                }
            };
            collect ("SELECT idx FROM log_leaves WHERE json_extract(record, '$.fileSha256') = ? ORDER BY idx LIMIT 200",
                     *sha, matches);
            if (session)
                collect ("SELECT idx FROM log_leaves WHERE json_extract(record, '$.sessionHash') = ? AND "
                         "json_extract(record, '$.fileSha256') IS NULL ORDER BY idx LIMIT 200",
                         *session, sessionMatches);
        });
    Checkpoint c;
    c.origin = key.name;
    c.size = treeSize;
    store.withDatabase ([&] (sqlite3* db) { c.root = tlog::root (db, c.size); });
    json body{ { "success", true },
               { "treeSize", treeSize },
               { "checkpoint", signNote (c.body(), key) },
               { "matches", matches } };
    if (session)
        body["sessionHashMatches"] = sessionMatches;
    return { 200, body };
}

LogService::Health LogService::health()
{
    Health h;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            h.size = tlog::size (db);
            h.root = tlog::root (db, h.size);
        });
    return h;
}

std::optional<std::int64_t> LogService::indexOf (std::int64_t zintId)
{
    std::optional<std::int64_t> index;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            if (const auto leaf = tlog::leafOfZint (db, zintId))
                index = leaf->index;
        });
    return index;
}

std::string LogService::problemWith (const ZintRecord& zint)
{
    std::optional<tlog::Leaf> leaf;
    bool proven = false;
    store.withDatabase (
        [&] (sqlite3* db)
        {
            leaf = tlog::leafOfZint (db, zint.id);
            if (! leaf)
                return;
            const auto size = tlog::size (db);
            proven = merkle::verifyInclusion (std::uint64_t (leaf->index), size, merkle::leafHash (leaf->record),
                                              tlog::inclusionProof (db, std::uint64_t (leaf->index), size),
                                              tlog::root (db, size));
        });
    if (! leaf)
        return "not in the log";
    if (! proven || merkle::leafHash (leaf->record) != leaf->storedHash)
        return "the leaf record was changed after it entered the log";
    const auto diff = tlog::differences (leaf->record, zint);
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
