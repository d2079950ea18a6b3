#include "Verifier.h"

#include "Codec.h"
#include "Crypto.h"
#include "MerkleTree.h"
#include "SignedNote.h"
#include "Text.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace corvale::verify
{
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace
{
constexpr const char* usage =
    "Usage: corvale-verify SESSION_FILE [RECEIPT ...] [--key FILE|HEX] [--json] [--online URL]\n"
    "Checks a session file against its Zint receipts (by default those in Vantorel/Drevo beside it).\n"
    "Exit status: 0 the file is the one a verified receipt records, 1 no receipt records this file,\n"
    "2 a receipt or proof is invalid, 3 usage or I/O error.\n";

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct FileDigest
{
    std::string sha256, sessionHash;
    std::uint64_t size = 0;
};

/** SHA-256 and the session hash in one pass; the session hash runs beside SHA-256 on a second thread. */
FileDigest digestFile (const fs::path& path, std::ostream& err, bool showProgress)
{
    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        throw UsageError ("cannot open " + path.string());
    std::error_code ec;
    const auto total = fs::file_size (path, ec);
    constexpr std::size_t chunk = std::size_t (4) << 20;
    std::vector<char> buffers[2] = { std::vector<char> (chunk), std::vector<char> (chunk) };
    Sha256 sha;
    SessionHash session;
    FileDigest d;
    std::future<void> sessionWork;
    int current = 0, lastPercent = -1;
    while (true)
    {
        auto& buffer = buffers[current];
        const auto n = std::fread (buffer.data(), 1, buffer.size(), f);
        if (n == 0)
            break;
        d.size += n;
        // The previous chunk's session hash must finish before this chunk's starts.
        if (sessionWork.valid())
            sessionWork.get();
        sessionWork = std::async (std::launch::async, [&session, &buffer, n] { session.update (buffer.data(), n); });
        sha.update (buffer.data(), n);
        current ^= 1;
        if (showProgress && total > 0)
        {
            const int percent = int (d.size * 100 / total);
            if (percent != lastPercent)
            {
                err << "\rcorvale-verify: hashing " << percent << "%" << std::flush;
                lastPercent = percent;
            }
        }
    }
    if (sessionWork.valid())
        sessionWork.get();
    const bool failed = std::ferror (f) != 0;
    std::fclose (f);
    if (showProgress && total > 0)
        err << "\r" << std::string (40, ' ') << "\r" << std::flush;
    if (failed)
        throw UsageError ("cannot read " + path.string());
    d.sha256 = sha.finishHex();
    d.sessionHash = session.finishHex();
    return d;
}

std::string readText (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw UsageError ("cannot read " + path.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<merkle::Hash> hashFromBase64 (const json& v)
{
    if (! v.is_string())
        return std::nullopt;
    const auto raw = decodeBase64 (v.get<std::string>());
    if (! raw || raw->size() != 32)
        return std::nullopt;
    merkle::Hash h{};
    std::copy (raw->begin(), raw->end(), h.begin());
    return h;
}

std::optional<std::vector<merkle::Hash>> proofFrom (const json& v)
{
    if (! v.is_array() || v.size() > 64)
        return std::nullopt;
    std::vector<merkle::Hash> out;
    for (const auto& item : v)
    {
        const auto h = hashFromBase64 (item);
        if (! h)
            return std::nullopt;
        out.push_back (*h);
    }
    return out;
}

/** The pinned key: a "name+id+key" line, or 64 hexadecimal digits of the raw public key, given directly or in a file.
 */
struct PinnedKey
{
    std::optional<NoteVerifier> full;
    std::string rawPublicKey;
};

PinnedKey parsePinnedKey (const std::string& arg)
{
    std::string text = arg;
    if (! (arg.size() == 64 && fromHex (arg)) && ! NoteVerifier::parse (arg))
    {
        text = readText (arg);
        while (! text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    PinnedKey k;
    if (auto v = NoteVerifier::parse (text))
    {
        k.full = v;
        k.rawPublicKey = v->publicKey;
        return k;
    }
    if (text.size() == 64)
        if (const auto raw = fromHex (text))
        {
            k.rawPublicKey = *raw;
            return k;
        }
    throw UsageError ("--key wants a key line \"name+id+key\" or 64 hexadecimal digits, directly or in a file");
}

struct Check
{
    fs::path path;
    bool valid = false;
    std::string problem;
    json record;
    std::string leaf;
    std::int64_t index = -1;
    Checkpoint checkpoint;
    NoteVerifier key;
    bool matches = false;
    std::string matchedBy; // "sha256" or "sessionHash"
    std::vector<std::string> notes;

    void fail (const std::string& why)
    {
        if (valid || problem.empty())
            problem = why;
        valid = false;
    }
};

void checkReceipt (Check& c, const std::optional<PinnedKey>& pinned, const FileDigest& file)
{
    const auto receipt = json::parse (readText (c.path), nullptr, false);
    if (! receipt.is_object())
        return c.fail ("the receipt is not a JSON object");
    if (! receipt.contains ("log") || ! receipt["log"].is_object())
        return c.fail ("the receipt carries no log proof");
    const auto& log = receipt["log"];
    if (! log.contains ("checkpoint") || ! log["checkpoint"].is_string() || ! log.contains ("leaf") ||
        ! log["leaf"].is_string() || ! log.contains ("index") || ! log["index"].is_number_unsigned())
        return c.fail ("the receipt's log part is incomplete");

    std::optional<NoteVerifier> receiptKey;
    if (log.contains ("publicKey") && log["publicKey"].is_string())
        receiptKey = NoteVerifier::parse (log["publicKey"].get<std::string>());
    if (pinned && pinned->full)
        c.key = *pinned->full;
    else if (pinned)
    {
        // Only the raw key is pinned: the name comes from the receipt, the key bytes never do.
        if (! receiptKey)
            return c.fail ("the receipt names no key");
        c.key = NoteVerifier::of (receiptKey->name, pinned->rawPublicKey);
    }
    else if (receiptKey)
        c.key = *receiptKey;
    else
        return c.fail ("the receipt's key is malformed");
    if (pinned && receiptKey && receiptKey->publicKey != c.key.publicKey)
        c.notes.push_back ("the receipt names another key than the pinned one");

    std::string why;
    const auto body = openNote (log["checkpoint"].get<std::string>(), c.key, why);
    if (! body)
        return c.fail ("checkpoint signature: " + why);
    const auto cp = Checkpoint::parse (*body);
    if (! cp)
        return c.fail ("the signed checkpoint is malformed");
    if (cp->origin != c.key.name)
        return c.fail ("the checkpoint is of another log (" + cp->origin + ")");
    c.checkpoint = *cp;

    c.leaf = log["leaf"].get<std::string>();
    c.index = log["index"].get<std::int64_t>();
    c.record = json::parse (c.leaf, nullptr, false);
    if (! c.record.is_object() || ! c.record.contains ("index") || c.record["index"] != c.index)
        return c.fail ("the leaf record is malformed or names another index");
    if (log.contains ("treeSize") && log["treeSize"] != cp->size)
        return c.fail ("the receipt's tree size differs from its checkpoint");
    const auto proof = log.contains ("inclusionProof") ? proofFrom (log["inclusionProof"]) : std::nullopt;
    if (! proof)
        return c.fail ("the inclusion proof is malformed");
    if (! merkle::verifyInclusion (std::uint64_t (c.index), cp->size, merkle::leafHash (c.leaf), *proof, cp->root))
        return c.fail ("the leaf record is not in the signed tree (inclusion proof fails)");

    // What a person reads in the receipt must be what the log signed.
    const std::pair<const char*, const char*> mirrored[] = {
        { "zintNumber", "zintNumber" }, { "fingerprintHash", "fingerprint" }, { "manifestHash", "sessionHash" },
        { "manifestId", "manifestId" }, { "fileSha256", "fileSha256" },       { "receivedAtMs", "time" }
    };
    for (const auto& [outer, inner] : mirrored)
        if (receipt.contains (outer) && (! c.record.contains (inner) || receipt[outer] != c.record[inner]))
            return c.fail (std::string ("the receipt's \"") + outer + "\" differs from its signed record");

    c.valid = true;
    const auto& sha = c.record.value ("fileSha256", json());
    if (sha.is_string())
    {
        c.matches = sha.get<std::string>() == file.sha256;
        c.matchedBy = "sha256";
    }
    else
    {
        c.matches = c.record.value ("sessionHash", std::string()) == file.sessionHash;
        c.matchedBy = "sessionHash";
    }
}

//==============================================================================================
struct Online
{
    std::string url;
    std::optional<Checkpoint> current;
    std::string problem;
};

json getJson (httplib::Client& client, const std::string& path)
{
    const auto res = client.Get (path);
    if (! res)
        throw UsageError ("the service does not answer: " + httplib::to_string (res.error()));
    auto body = json::parse (res->body, nullptr, false);
    if (! body.is_object())
        throw UsageError ("the service answered " + path + " with something other than JSON");
    body["_status"] = res->status;
    return body;
}

void checkOnline (Online& online, std::vector<Check>& checks, const std::optional<PinnedKey>& pinned)
{
    httplib::Client client (online.url);
    client.set_connection_timeout (10);
    client.set_read_timeout (30);
    const auto res = client.Get ("/api/log/checkpoint");
    if (! res)
        throw UsageError ("cannot reach " + online.url + ": " + httplib::to_string (res.error()));

    const Check* first = nullptr;
    for (const auto& c : checks)
        if (c.valid)
        {
            first = &c;
            break;
        }
    if (first == nullptr && ! (pinned && pinned->full))
        return; // nothing verified to compare the log against
    const auto key = pinned && pinned->full ? *pinned->full : first->key;
    std::string why;
    const auto body = res->status == 200 ? openNote (res->body, key, why) : std::nullopt;
    const auto cp = body ? Checkpoint::parse (*body) : std::nullopt;
    if (! cp)
    {
        online.problem =
            "the service's checkpoint is not signed by the receipts' key" + (why.empty() ? "" : ": " + why);
        for (auto& c : checks)
            c.fail (online.problem);
        return;
    }
    online.current = *cp;

    for (auto& c : checks)
    {
        if (! c.valid)
            continue;
        if (c.checkpoint.size > cp->size)
        {
            c.fail ("the log is smaller now than when this receipt was written");
            continue;
        }
        if (c.checkpoint.size == cp->size)
        {
            if (c.checkpoint.root != cp->root)
                c.fail ("the log rewrote history: same size, another root");
        }
        else
        {
            const auto answer =
                getJson (client, "/api/log/proof/consistency?from=" + std::to_string (c.checkpoint.size) +
                                     "&to=" + std::to_string (cp->size));
            const auto proof = answer.contains ("proof") ? proofFrom (answer["proof"]) : std::nullopt;
            if (! proof ||
                ! merkle::verifyConsistency (c.checkpoint.size, cp->size, c.checkpoint.root, cp->root, *proof))
            {
                c.fail ("the log rewrote history: the receipt's tree is not a prefix of today's");
                continue;
            }
        }
        const auto leaf = getJson (client, "/api/log/leaf/" + std::to_string (c.index));
        if (! leaf.contains ("record") || leaf["record"] != c.leaf)
        {
            c.fail ("the service now serves another record for log index " + std::to_string (c.index));
            continue;
        }
        if (leaf.contains ("zintDifferences") && leaf["zintDifferences"].is_array() &&
            ! leaf["zintDifferences"].empty())
        {
            std::string fields;
            for (const auto& f : leaf["zintDifferences"])
                fields += (fields.empty() ? "" : ", ") + f.get<std::string>();
            c.fail ("the service's Zint row was changed behind the log (" + fields + ")");
            continue;
        }
        const auto inclusion = getJson (client, "/api/log/proof/inclusion?index=" + std::to_string (c.index) +
                                                    "&size=" + std::to_string (cp->size));
        const auto proof = inclusion.contains ("proof") ? proofFrom (inclusion["proof"]) : std::nullopt;
        if (! proof ||
            ! merkle::verifyInclusion (std::uint64_t (c.index), cp->size, merkle::leafHash (c.leaf), *proof, cp->root))
            c.fail ("the record is not in the service's current tree");
    }
}

//==============================================================================================
std::string contributorsText (const json& record)
{
    std::string out;
    if (! record.contains ("contributors") || ! record["contributors"].is_array())
        return "none named";
    for (const auto& c : record["contributors"])
    {
        std::string name = c.value ("alias", json()).is_string() ? c["alias"].get<std::string>()
                                                                 : c.value ("accountId", std::string ("?"));
        std::string roles;
        if (c.contains ("roles") && c["roles"].is_array())
            for (const auto& r : c["roles"])
                if (r.is_string())
                    roles += (roles.empty() ? "" : ", ") + r.get<std::string>();
        out += (out.empty() ? "" : "; ") + name + (roles.empty() ? "" : " (" + roles + ")");
    }
    return out.empty() ? "none named" : out;
}

std::int64_t numberIn (const json& record, const char* key)
{
    const auto v = record.value (key, json());
    return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}
} // namespace

int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try
    {
        std::optional<std::string> file, keyArg, onlineUrl;
        std::vector<fs::path> receipts;
        bool asJson = false;
        for (std::size_t i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            auto value = [&]() -> std::string
            {
                if (i + 1 >= args.size())
                    throw UsageError (a + " needs a value");
                return args[++i];
            };
            if (a == "--help" || a == "-h")
            {
                out << usage;
                return matched;
            }
            if (a == "--json")
                asJson = true;
            else if (a == "--key")
                keyArg = value();
            else if (a == "--online")
                onlineUrl = value();
            else if (a.rfind ("--", 0) == 0)
                throw UsageError ("unknown option " + a);
            else if (! file)
                file = a;
            else
                receipts.emplace_back (a);
        }
        if (! file)
            throw UsageError ("name the session file to check");
        if (onlineUrl && onlineUrl->rfind ("http://", 0) != 0 && onlineUrl->rfind ("https://", 0) != 0)
            throw UsageError ("--online wants an http:// or https:// address");

        const fs::path sessionFile (*file);
        std::error_code ec;
        if (! fs::is_regular_file (sessionFile, ec))
            throw UsageError (sessionFile.string() + " is not a file");
        const auto pinned = keyArg ? std::optional<PinnedKey> (parsePinnedKey (*keyArg)) : std::nullopt;

        if (receipts.empty())
        {
            // The plug-in's receipt names: <stem>_zint<N>_drevo.json in Vantorel/Drevo beside the file.
            const auto folder = sessionFile.parent_path() / "Vantorel" / "Drevo";
            const auto prefix = sessionFile.stem().string() + "_zint";
            if (fs::is_directory (folder, ec))
                for (const auto& entry : fs::directory_iterator (folder, ec))
                {
                    const auto name = entry.path().filename().string();
                    const std::string suffix = "_drevo.json";
                    if (name.size() <= prefix.size() + suffix.size() || name.rfind (prefix, 0) != 0 ||
                        name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
                        continue;
                    const auto digits = name.substr (prefix.size(), name.size() - prefix.size() - suffix.size());
                    if (std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
                        receipts.push_back (entry.path());
                }
            std::sort (receipts.begin(), receipts.end());
        }

        const bool progress = ! asJson && ::isatty (STDERR_FILENO) != 0;
        const auto digest = digestFile (sessionFile, err, progress);

        std::vector<Check> checks;
        for (const auto& r : receipts)
        {
            Check c;
            c.path = r;
            checkReceipt (c, pinned, digest);
            checks.push_back (std::move (c));
        }

        Online online;
        if (onlineUrl)
        {
            online.url = *onlineUrl;
            while (! online.url.empty() && online.url.back() == '/')
                online.url.pop_back();
            checkOnline (online, checks, pinned);
        }

        std::sort (checks.begin(), checks.end(),
                   [] (const Check& a, const Check& b)
                   {
                       if (a.valid != b.valid)
                           return a.valid;
                       return a.index < b.index;
                   });

        const bool anyInvalid = std::any_of (checks.begin(), checks.end(), [] (const Check& c) { return ! c.valid; });
        const Check* latestMatch = nullptr;
        for (const auto& c : checks)
            if (c.valid && c.matches)
                latestMatch = &c;
        const int status = anyInvalid ? invalid : (latestMatch ? matched : noMatch);

        if (asJson)
        {
            json report{ { "file",
                           { { "path", sessionFile.string() },
                             { "size", digest.size },
                             { "sha256", digest.sha256 },
                             { "sessionHash", digest.sessionHash } } },
                         { "keyPinned", pinned.has_value() },
                         { "online", onlineUrl ? json (online.url) : json (nullptr) },
                         { "exitStatus", status } };
            report["result"] = status == matched ? "match" : status == noMatch ? "no match" : "invalid";
            if (latestMatch)
                report["matchedZint"] = numberIn (latestMatch->record, "zintNumber");
            json list = json::array();
            for (const auto& c : checks)
            {
                json item{ { "receipt", c.path.string() }, { "valid", c.valid } };
                if (! c.valid)
                    item["problem"] = c.problem;
                if (c.valid)
                {
                    item["zintNumber"] = numberIn (c.record, "zintNumber");
                    item["time"] = formatUtc (numberIn (c.record, "time"));
                    item["logIndex"] = c.index;
                    item["treeSize"] = c.checkpoint.size;
                    item["contributors"] = c.record.value ("contributors", json::array());
                    item["matchesFile"] = c.matches;
                    item["matchedBy"] = c.matchedBy;
                    item["publicKey"] = c.key.text();
                }
                if (! c.notes.empty())
                    item["notes"] = c.notes;
                list.push_back (item);
            }
            report["receipts"] = list;
            out << report.dump (2, ' ', false, json::error_handler_t::replace) << "\n";
            return status;
        }

        out << "File      " << sessionFile.string() << " (" << digest.size << " bytes)\n"
            << "SHA-256   " << digest.sha256 << "\n"
            << "Session   " << digest.sessionHash << "\n";
        if (pinned)
            out << "Key       pinned with --key\n";
        else if (! checks.empty())
            out << "Key       taken from the receipts, not pinned: anyone could have made a key; use --key with the "
                   "service's key to be sure who signed\n";
        if (online.current)
            out << "Online    " << online.url << ": log of " << online.current->size
                << " leaves, consistent with every verified receipt below unless marked\n";
        if (checks.empty())
            out << "No receipts found in " << (sessionFile.parent_path() / "Vantorel" / "Drevo").string() << "\n";
        else
            out << "\nTimeline\n";
        for (const auto& c : checks)
        {
            if (! c.valid)
            {
                out << "  INVALID  " << c.path.filename().string() << ": " << c.problem << "\n";
                continue;
            }
            out << "  Zint " << numberIn (c.record, "zintNumber") << "  " << formatUtc (numberIn (c.record, "time"))
                << "  log #" << c.index << "  verified  "
                << (c.matches ? (c.matchedBy == "sha256" ? "THIS FILE" : "this file (by session hash only)")
                              : "another version of the file")
                << "\n         contributors: " << contributorsText (c.record) << "\n";
            for (const auto& n : c.notes)
                out << "         note: " << n << "\n";
        }
        out << "\n";
        if (status == invalid)
            out << "Result: INVALID: at least one receipt or proof does not check out\n";
        else if (status == matched)
            out << "Result: this file is the one recorded by Zint " << numberIn (latestMatch->record, "zintNumber")
                << " (log index " << latestMatch->index << ")\n";
        else
            out << "Result: no match: no receipt records this exact file\n";
        return status;
    }
    catch (const UsageError& e)
    {
        err << "corvale-verify: " << e.what() << "\n" << usage;
        return usageOrIo;
    }
    catch (const std::exception& e)
    {
        err << "corvale-verify: " << e.what() << "\n";
        return usageOrIo;
    }
}

} // namespace corvale::verify
