/*
 * Checks a session file against its signed receipts and reports, as text or JSON, whether a
 * receipt signed by a trusted key records the file, returning the exit status the usage text
 * lists. run parses the arguments, builds a Trust from --key, the trusted-keys files and
 * --trust-key, looks for receipts beside the file when none are named, fetches the service's key
 * when --online is given, hashes the file, and runs checkReceipt on every receipt. checkReceipt
 * verifies the checkpoint, the inclusion proof and that the receipt's outer fields say what the
 * signed record says; checkOnline then holds each verified receipt against the service's current
 * log. The checks are sorted, reduced to one status and printed with every outside value escaped.
 */
#include "Verifier.h"

#include "BoundedHttp.h"
#include "BoundedJson.h"
#include "Codec.h"
#include "Crypto.h"
#include "MerkleTree.h"
#include "SignedNote.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvale::verify
{
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// Printed for --help and after every usage error.
constexpr const char* usage =
    "Usage: corvale-verify SESSION_FILE [RECEIPT ...] [--key KEY] [--trust-key KEY] [--trusted-keys FILE]\n"
    "                      [--json] [--online URL [--timeout SECONDS] [--online-deadline SECONDS]]\n"
    "Checks a session file against its Zint receipts (by default those in Vantorel/Drevo beside it).\n"
    "A key is trusted when pinned with --key, added with --trust-key, listed in a trusted-keys file (one key a\n"
    "line; by default $XDG_CONFIG_HOME/corvale-verify/trusted-keys or ~/.config/corvale-verify/trusted-keys),\n"
    "or fetched with --online from the service named.\n"
    "Exit status: 0 the file is the one a receipt signed by a trusted key records (by SHA-256),\n"
    "1 no receipt records this file, 2 a receipt, proof, field or log does not check out,\n"
    "3 usage or I/O error, or the --online service cannot be reached or misbehaves,\n"
    "4 recorded by session hash only (a Zint made without the file's bytes), 5 the key that signed is not trusted.\n"
    "A receipt file that cannot be read (not a regular file, too large, unreadable) is reported as skipped and\n"
    "takes no part in the result; when no receipt could be read, the exit status is 3.\n";

constexpr const char* sessionHashOnlyText =
    "recorded by session hash only \xE2\x80\x94 cannot be checked cryptographically";
// Receipts larger than 4 MiB are skipped, not parsed.
constexpr std::size_t maxReceiptBytes = std::size_t (4) << 20;

/** Characters a terminal acts on or that reorder the text around them: C0 and C1 controls, DEL, the line and
    paragraph separators, and the bidirectional marks, embeddings, overrides and isolates. */
bool actsOnTerminal (std::uint32_t cp)
{
    // ESC (0x1b) and U+202E fall in these ranges and are escaped; U+00E9 does not and is printed
    // as it is.
    return cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
           cp == 0x2028 || cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

struct Escaping
{
    bool backslash = false; // "\\" for a backslash, so an escape shown can only come from an escaped character
    bool quote = false;     // "\"" for a quote, inside a quoted value
    bool newline = false;   // keep newlines: only for the finished report, whose lines are our own
};

/** Text from a receipt, a signed record, the service or the command line, made safe to print on a terminal:
    every control or reordering character and every byte that is not UTF-8 is written out as \xNN or \uNNNN. */
std::string visible (std::string_view text, Escaping how)
{
    // Walks the text one UTF-8 character at a time; a zero length from decodeUtf8 is taken as a
    // byte that starts no valid character, so only that byte is escaped and decoding resumes at
    // the next.
    std::string out;
    out.reserve (text.size());
    char escaped[8];
    for (std::size_t p = 0; p < text.size();)
    {
        std::uint32_t cp = 0;
        const auto n = decodeUtf8 (text, p, cp);
        if (n == 0)
        {
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", unsigned (std::uint8_t (text[p])));
            out += escaped;
            ++p;
            continue;
        }
        if (cp == '\n' && how.newline)
            out += '\n';
        else if (actsOnTerminal (cp))
        {
            std::snprintf (escaped, sizeof (escaped), cp < 0x80 ? "\\x%02x" : "\\u%04x", unsigned (cp));
            out += escaped;
        }
        else if ((cp == '\\' && how.backslash) || (cp == '"' && how.quote))
            out += std::string ("\\") + char (cp);
        else
            out.append (text.substr (p, n));
        p += n;
    }
    return out;
}

/** An outside value shown as it is, escaped where it would act on the terminal. */
std::string safe (std::string_view text)
{
    // Backslashes are doubled, so a literal "\x1b" in a value prints as "\\x1b" and cannot pass
    // for an escaped control.
    return visible (text, { true, false, false });
}

/** A message that may quote outside values (already quoted or not): controls escaped, the rest as it is. */
std::string safeMessage (std::string_view text)
{
    // Backslashes are not doubled here, so a value already escaped by safe() or describe() and
    // quoted in the message is not escaped a second time.
    return visible (text, {});
}

// Errors in the command line or in a file the user named: run prints the message with the usage
// text and returns usageOrIo.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Both hashes as hex text and the number of bytes read.
struct FileDigest
{
    std::string sha256, sessionHash;
    std::uint64_t size = 0;
};

using FileStatus = struct stat;

/** SHA-256 and the session hash in one pass; the session hash runs beside SHA-256 on a second thread. */
FileDigest digestFile (const fs::path& path, std::ostream& err, bool showProgress)
{
    // Never blocks on a FIFO swapped in after the check that the name is a regular file.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The open descriptor is checked with fstat, so what is hashed is the regular file actually
    // opened.
    FileStatus opened{};
    if (fd >= 0 && (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode)))
    {
        ::close (fd);
        throw UsageError (path.string() + " is not a file");
    }
    // fdopen takes over fd; after that, fclose closes it.
    std::FILE* f = fd >= 0 ? ::fdopen (fd, "rb") : nullptr;
    if (f == nullptr)
    {
        if (fd >= 0)
            ::close (fd);
        throw UsageError ("cannot open " + path.string());
    }
    std::error_code ec;
    // Used only for the progress percentage.
    const auto total = fs::file_size (path, ec);
    constexpr std::size_t chunk = std::size_t (4) << 20;
    // Two buffers alternate: one chunk's session hash runs on its own thread while the next chunk
    // is read into the other buffer.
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
        // The task reads buffer by reference, so that vector may not be refilled until its future
        // has been waited on.
        sessionWork = std::async (std::launch::async, [&session, &buffer, n] { session.update (buffer.data(), n); });
        sha.update (buffer.data(), n);
        // Chunk k+1 goes into the buffer of chunk k-1, whose session work was waited for before
        // chunk k's began, so fread never overwrites bytes still being hashed.
        current ^= 1;
        if (showProgress && total > 0)
        {
            // Percent of the bytes read so far, printed only when it changes; 3 MiB of a 12 MiB
            // file prints 25%.
            const int percent = int (d.size * 100 / total);
            if (percent != lastPercent)
            {
                err << "\rcorvale-verify: hashing " << percent << "%" << std::flush;
                lastPercent = percent;
            }
        }
    }
    // The last chunk's session hash must finish before finishHex and before the buffers go out of
    // scope.
    if (sessionWork.valid())
        sessionWork.get();
    // The stream's error flag is read before closing; a read error ends the loop like end of file,
    // since fread then returns 0.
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

// The kind of a non-regular file, for messages.
const char* kindOf (mode_t mode)
{
    return S_ISDIR (mode)    ? "a folder"
           : S_ISFIFO (mode) ? "a FIFO"
           : S_ISSOCK (mode) ? "a socket"
           : S_ISCHR (mode)  ? "a character device"
           : S_ISBLK (mode)  ? "a block device"
                             : "not a regular file";
}

// Whole MiB from 1 MiB up, otherwise whole KiB: 4 << 20 gives "4 MiB", 64 * 1024 gives "64 KiB".
std::string sizeText (std::size_t bytes)
{
    return bytes >= (std::size_t (1) << 20) ? std::to_string (bytes >> 20) + " MiB"
                                            : std::to_string (bytes >> 10) + " KiB";
}

/** Reads a whole regular file of at most `limit` bytes; the reason it cannot is left in `why`. A symbolic link is
    followed (what it names is checked like anything else), but a FIFO, device, socket or folder is never opened
    for reading: opening a FIFO waits for a writer for ever, and opening a device can act on it. */
std::optional<std::string> readRegularFile (const fs::path& path, std::size_t limit, std::string& why)
{
    // stat follows symbolic links, so the kind checked is that of the link's target.
    FileStatus before{};
    if (::stat (path.c_str(), &before) != 0)
    {
        FileStatus link{};
        // stat failing with ENOENT while lstat finds the name means a link whose target does not
        // exist.
        why = errno == ENOENT && ::lstat (path.c_str(), &link) == 0 ? "a symbolic link to nothing"
                                                                    : std::string (std::strerror (errno));
        return std::nullopt;
    }
    if (! S_ISREG (before.st_mode))
    {
        why = std::string (kindOf (before.st_mode)) + ", not a regular file";
        return std::nullopt;
    }
    // O_NONBLOCK: should the name have been swapped for a FIFO since stat(), open() still returns at once.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        why = std::strerror (errno);
        return std::nullopt;
    }
    std::string text;
    FileStatus opened{};
    // Checked again on the descriptor, since the name may have changed between stat and open.
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
        why = std::string (kindOf (opened.st_mode)) + ", not a regular file";
    else if (std::uint64_t (opened.st_size) > limit)
        why = "larger than " + sizeText (limit);
    else
    {
        // One byte more than the limit is read, so growth after fstat is noticed: with a 4 MiB
        // limit, getting 4 MiB + 1 bytes means the file grew.
        text.resize (limit + 1);
        std::size_t done = 0;
        while (done < text.size())
        {
            // read may return fewer bytes than asked; the loop ends at end of file, on a full
            // buffer or on an error.
            const auto n = ::read (fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                why = std::strerror (errno);
                break;
            }
            if (n == 0)
                break;
            done += std::size_t (n);
        }
        text.resize (done);
        if (why.empty() && done > limit)
            why = "larger than " + sizeText (limit); // it grew while being read
    }
    ::close (fd);
    // Any reason in why means nothing is returned, even after some bytes were read.
    if (! why.empty())
        return std::nullopt;
    return text;
}

/** A file the user named (a key, a trusted-keys file): when it cannot be read, the run cannot go on. */
std::string readText (const fs::path& path, std::size_t limit)
{
    // Any reason becomes a UsageError naming the file, which ends the run.
    std::string why;
    auto text = readRegularFile (path, limit, why);
    if (! text)
        throw UsageError ("cannot read " + path.string() + ": " + why);
    return std::move (*text);
}

/** RFC 8259 and nothing else: one object, no repeated member names, bounded depth and size. */
std::optional<json> strictObject (std::string_view text, std::string& why)
{
    JsonLimits limits;
    // Repeated member names are refused, so a reader and this check cannot each take a different
    // copy of the same member.
    limits.refuseDuplicateNames = true;
    return parseBoundedObject (text, limits, why);
}

// A Merkle hash is a base64 string that decodes to exactly 32 bytes.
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

// A proof is an array of at most 64 hashes; one bad element refuses the whole proof.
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

// Hex of raw bytes as toHex writes it, compared with log.keyId.
std::string hexOf (const std::string& raw)
{
    return toHex (reinterpret_cast<const std::uint8_t*> (raw.data()), raw.size());
}

// The same key means the same log name and the same public key bytes; the key id is not compared.
bool sameKey (const NoteVerifier& a, const NoteVerifier& b)
{
    return a.name == b.name && a.publicKey == b.publicKey;
}

// Drops trailing CR, LF, spaces and tabs and leading spaces and tabs, so a key file with a line
// end or CRLF still parses.
std::string trimmedLine (std::string text)
{
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.substr (start);
}

/** The pinned key: a "name+id+key" line, or 64 hexadecimal digits of the raw public key, given directly or in a file.
 */
struct PinnedKey
{
    // Set when a whole key line is pinned; empty when only raw key bytes are.
    std::optional<NoteVerifier> full;
    std::string rawPublicKey;
};

// The argument is read as a file name, of at most 64 KiB, only when it is neither 64 hex digits
// nor a key line; the file's trimmed text must then be one of the two.
PinnedKey parsePinnedKey (const std::string& arg)
{
    std::string text = arg;
    if (! (arg.size() == 64 && fromHex (arg)) && ! NoteVerifier::parse (arg))
        text = trimmedLine (readText (arg, 64 * 1024));
    PinnedKey k;
    if (auto v = NoteVerifier::parse (text))
    {
        // A full key line pins the log name as well as the key bytes.
        k.full = v;
        k.rawPublicKey = v->publicKey;
        return k;
    }
    if (text.size() == 64)
        if (const auto raw = fromHex (text))
        {
            // Only the raw bytes: checkReceipt takes the log name from each receipt.
            k.rawPublicKey = *raw;
            return k;
        }
    throw UsageError ("--key wants a key line \"name+id+key\" or 64 hexadecimal digits, directly or in a file");
}

//==============================================================================================
struct TrustedKey
{
    // The key with its log name, as NoteVerifier::parse read it.
    NoteVerifier key;
    std::string source; // said in the report: where the trust comes from
};

// pinned, from --key, decides the key in checkReceipt; keys holds every other trusted key with the
// source the report names.
struct Trust
{
    std::optional<PinnedKey> pinned;
    std::vector<TrustedKey> keys;

    // The first entry with the same name and key bytes, or null; duplicates are kept and the first
    // one's source is shown.
    const TrustedKey* find (const NoteVerifier& k) const
    {
        for (const auto& t : keys)
            if (sameKey (t.key, k))
                return &t;
        return nullptr;
    }

    // A missing default file is allowed, while a file named with --trusted-keys must exist. Each
    // line holds one key; blank lines and lines starting with '#' are skipped, and any other line
    // that is not a key ends the run with its file and line number.
    void addFile (const fs::path& path, bool mustExist)
    {
        std::error_code ec;
        if (! fs::exists (path, ec))
        {
            if (mustExist)
                throw UsageError ("no trusted-keys file " + path.string());
            return;
        }
        // At most 1 MiB is read.
        std::istringstream lines (readText (path, 1 << 20));
        std::string line;
        int number = 0;
        while (std::getline (lines, line))
        {
            // Counted before any line is skipped, so the number in messages is the line's place in
            // the file.
            ++number;
            line = trimmedLine (line);
            if (line.empty() || line[0] == '#')
                continue;
            const auto key = NoteVerifier::parse (line);
            if (! key)
                throw UsageError (path.string() + ":" + std::to_string (number) + " is not a key line \"name+id+key\"");
            keys.push_back ({ *key, "listed in " + path.string() });
        }
    }
};

//==============================================================================================
enum class MatchKind
{
    // No match, including a record whose fileSha256 differs even when its session hash agrees.
    none,
    // The signed fileSha256 equals the file's SHA-256.
    sha256,
    // The record holds no fileSha256 string and its sessionHash equals the file's session hash.
    sessionHash
};

// One receipt's outcome: filled by checkReceipt, possibly failed later by checkOnline, then read
// by the sort, the status and the report.
struct Check
{
    fs::path path;
    bool valid = false;
    std::string problem;
    json receipt; // the outer object as read
    json record;  // the signed leaf record
    // The leaf record's exact text; the proofs cover its hash.
    std::string leaf;
    // -1 until the receipt's log index is read; sorts the timeline.
    std::int64_t index = -1;
    Checkpoint checkpoint;
    NoteVerifier key;
    std::string trustedBy; // empty when the key is not trusted
    MatchKind match = MatchKind::none;
    std::vector<std::string> notSigned; // outer fields the signed record does not hold
    std::vector<std::string> notes;
    std::string skipped; // why the file could not be read; such a file is reported and takes no part in the result

    // Keeps the first problem of an invalid check but replaces everything on a valid one; a
    // skipped check is never failed and stays out of the result. When checkOnline fails every
    // check after a bad service checkpoint, a receipt that already failed keeps its own reason.
    void fail (const std::string& why)
    {
        if (! skipped.empty())
            return;
        if (valid || problem.empty())
            problem = why;
        valid = false;
    }
    bool trusted() const { return ! trustedBy.empty(); }
};

// Strings of the array member name. A missing member gives an empty list; a non-array member or a
// non-string element clears wellFormed, which the caller sets to true beforehand.
std::vector<std::string> stringsIn (const json& object, const char* name, bool& wellFormed)
{
    std::vector<std::string> out;
    if (! object.is_object() || ! object.contains (name))
        return out;
    const auto& v = object[name];
    if (! v.is_array())
    {
        wellFormed = false;
        return out;
    }
    for (const auto& item : v)
    {
        if (! item.is_string())
            wellFormed = false;
        else
            out.push_back (item.get<std::string>());
    }
    return out;
}

bool contains (const std::vector<std::string>& list, const std::string& item)
{
    return std::find (list.begin(), list.end(), item) != list.end();
}

/** The first of "accountId" and "accounts" that says something the signed contributors do not. The record names
    each contributor with the roles the service gave: "owner", "primary" (or "contributor" for neither) first,
    then the roles the account chose when it joined. */
std::string contributorsDisagree (const json& outer, const json& record, std::vector<std::string>& notSigned)
{
    // An empty result means agreement. With neither outer field present there is nothing to
    // compare.
    const bool hasAccountId = outer.contains ("accountId");
    const bool hasAccounts = outer.contains ("accounts");
    if (! hasAccountId && ! hasAccounts)
        return {};
    // An outer field is present but no contributors array backs it: the field shown is reported.
    if (! record.contains ("contributors") || ! record["contributors"].is_array())
        return hasAccounts ? "accounts" : "accountId";
    std::vector<std::string> signedIds;
    for (const auto& c : record["contributors"])
    {
        if (! c.is_object() || ! c.contains ("accountId") || ! c["accountId"].is_string())
            return hasAccounts ? "accounts" : "accountId";
        signedIds.push_back (c["accountId"].get<std::string>());
    }

    std::string accountId;
    if (hasAccountId)
    {
        if (! outer["accountId"].is_string())
            return "accountId";
        accountId = outer["accountId"].get<std::string>();
    }
    // A missing accounts member is treated as an empty object, so only accountId is then compared.
    const json accounts = hasAccounts ? outer["accounts"] : json::object();
    if (! accounts.is_object())
        return "accounts";
    bool wellFormed = true;
    auto ids = stringsIn (accounts, "accountIds", wellFormed);
    const auto owners = stringsIn (accounts, "ownerAccounts", wellFormed);
    const auto primaries = stringsIn (accounts, "primaryAccounts", wellFormed);
    if (! wellFormed)
        return "accounts";
    // When accountIds is missing or empty, the single accountId stands for the whole list.
    const bool idsFromList = ! ids.empty();
    if (ids.empty() && ! accountId.empty())
        ids.push_back (accountId);
    // Order counts: ["a","b"] against signed ["b","a"] disagrees.
    if (ids != signedIds)
        return idsFromList ? "accounts" : "accountId";
    // The account that made the Zint is the first one named (the plug-in sends it so).
    if (! accountId.empty() && (signedIds.empty() || signedIds.front() != accountId))
        return "accountId";
    // Every owner and primary account named outside must be a signed contributor.
    for (const auto& id : owners)
        if (! contains (signedIds, id))
            return "accounts";
    for (const auto& id : primaries)
        if (! contains (signedIds, id))
            return "accounts";
    // Each contributor's roles must begin with those the lists give, and the account's chosen
    // roles may follow. An account in both lists needs ["owner", "primary", ...]; one in neither
    // needs ["contributor", ...].
    for (const auto& c : record["contributors"])
    {
        const auto id = c["accountId"].get<std::string>();
        std::vector<std::string> expected;
        if (contains (owners, id))
            expected.push_back ("owner");
        if (contains (primaries, id))
            expected.push_back ("primary");
        if (expected.empty())
            expected.push_back ("contributor");
        // A missing "roles" gives null, which fails is_array.
        const auto roles = c.value ("roles", json());
        if (! roles.is_array() || roles.size() < expected.size())
            return "accounts";
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (roles[i] != expected[i])
                return "accounts";
        // An owner who is not also the primary account has no "primary" right after "owner".
        if (expected.size() == 1 && expected[0] == "owner" && roles.size() > 1 && roles[1] == "primary")
            return "accounts";
    }
    // Other members of accounts are not signed and are listed, except empty arrays.
    for (const auto& [name, value] : accounts.items())
        if (name != "accountIds" && name != "ownerAccounts" && name != "primaryAccounts" &&
            ! (value.is_array() && value.empty()))
            notSigned.push_back ("accounts." + name);
    return {};
}

/** Compares what a person reads in a receipt's outer fields with the signed record; returns the first field that
    disagrees (empty when none does) and collects the fields the record does not hold. */
std::string outerDisagrees (const json& outer, const json& record, std::vector<std::string>& notSigned)
{
    // bound holds every outer name compared or handled here; "log" is checked by checkReceipt.
    std::set<std::string> bound{ "log" };
    std::string first;
    // Marks name as bound and, when the receipt has it, compares it with the signed value; only
    // the first disagreement is kept, and a signed value that is missing compares as null.
    auto compare = [&] (const char* name, const json& signedValue)
    {
        bound.insert (name);
        if (first.empty() && outer.contains (name) && outer[name] != signedValue)
            first = name;
    };
    const auto signedField = [&] (const char* name) { return record.contains (name) ? record[name] : json(); };
    compare ("zintNumber", signedField ("zintNumber"));
    // Some outer names differ from the signed ones: fingerprintHash is the signed fingerprint,
    // manifestHash the signed sessionHash, receivedAtMs the signed time.
    compare ("fingerprintHash", signedField ("fingerprint"));
    compare ("manifestId", signedField ("manifestId"));
    compare ("manifestHash", signedField ("sessionHash"));
    compare ("fileSha256", signedField ("fileSha256"));
    compare ("sessionCode", signedField ("sessionCode"));
    compare ("sessionFileName", signedField ("sessionFileName"));
    compare ("receivedAtMs", signedField ("time"));
    const auto time = signedField ("time");
    // receivedAt must be the signed time as formatUtc writes it; a time that is not an integer
    // leaves null to compare with.
    compare ("receivedAt", time.is_number_integer() ? json (formatUtc (time.get<std::int64_t>())) : json());

    // Without the file's bytes the record holds no size; the receipt then says 0.
    const auto sha = signedField ("fileSha256");
    const auto size = signedField ("fileSize");
    bound.insert ("fileSize");
    // A null signed size matches an outer 0 or null; otherwise the outer fileSize must equal the
    // signed size.
    if (first.empty() && outer.contains ("fileSize") && outer["fileSize"] != (size.is_null() ? json (0) : size) &&
        ! (size.is_null() && outer["fileSize"].is_null()))
        first = "fileSize";
    // hashVerified must be true exactly when the record holds a non-null fileSha256.
    compare ("hashVerified", json (! sha.is_null()));
    bound.insert ("fileSource");
    if (first.empty() && outer.contains ("fileSource"))
    {
        const auto& source = outer["fileSource"];
        // fileSource must be "none" without a signed SHA-256 and "upload" or "embedded" with one.
        const bool fits = sha.is_null() ? source == "none" : (source == "upload" || source == "embedded");
        if (! fits)
            first = "fileSource";
    }
    // Records made before the service signed them leave these out: then they are shown, not trusted.
    for (const char* name : { "projectName", "projectPath", "sessionFilePath" })
        if (record.contains (name))
            compare (name, record[name]);

    bound.insert ("accountId");
    bound.insert ("accounts");
    // Called whatever first holds, so its unsigned accounts.* members are collected; its answer
    // counts only when nothing earlier disagreed.
    if (const auto who = contributorsDisagree (outer, record, notSigned); first.empty() && ! who.empty())
        first = who;

    // Every outer member not handled above, put ahead of the log.* and accounts.* names already
    // collected.
    std::vector<std::string> unbound;
    for (const auto& [name, value] : outer.items())
        if (bound.count (name) == 0)
            unbound.push_back (name);
    notSigned.insert (notSigned.begin(), unbound.begin(), unbound.end());
    return first;
}

std::string describe (const json& v)
{
    // Strings are quoted, with quotes and backslashes escaped; other values are compact JSON with
    // invalid UTF-8 replaced, then escaped for the terminal.
    if (v.is_string())
        return "\"" + visible (v.get<std::string>(), { true, true, false }) + "\"";
    return safeMessage (v.dump (-1, ' ', false, json::error_handler_t::replace));
}

/** What the signed record says where the receipt's outer `field` disagrees with it. */
json signedCounterpart (const std::string& field, const json& record)
{
    // Maps an outer field to the signed value it was compared with, for the "(signed: ...)" part
    // of the message; hashVerified and fileSource depend on fileSha256, so that member is shown
    // for both.
    const auto at = [&] (const char* name) { return record.contains (name) ? record[name] : json(); };
    if (field == "accounts" || field == "accountId")
        return at ("contributors");
    if (field == "fingerprintHash")
        return at ("fingerprint");
    if (field == "manifestHash")
        return at ("sessionHash");
    if (field == "receivedAtMs")
        return at ("time");
    if (field == "receivedAt")
        return at ("time").is_number_integer() ? json (formatUtc (at ("time").get<std::int64_t>())) : json();
    if (field == "hashVerified" || field == "fileSource")
        return json{ { "fileSha256", at ("fileSha256") } };
    return at (field.c_str());
}

void checkReceipt (Check& c, const Trust& trust, const FileDigest& file)
{
    // Runs its steps in order and fails the check at the first that does not hold: read, strict
    // JSON, log part, key choice, checkpoint, leaf record, whole numbers, inclusion proof, log
    // fields bound to the key, outer fields bound to the record. Only when every step passes is
    // the check valid, and only then are trust and the file match set.
    std::string why;
    const auto text = readRegularFile (c.path, maxReceiptBytes, why);
    if (! text)
    {
        // An unreadable receipt is skipped, not failed, so it does not make the result invalid.
        c.skipped = why;
        return;
    }
    const auto parsed = strictObject (*text, why);
    if (! parsed)
        return c.fail ("the receipt is not strict JSON (" + why + ")");
    c.receipt = *parsed;
    const auto& receipt = c.receipt;
    if (! receipt.contains ("log") || ! receipt["log"].is_object())
        return c.fail ("the receipt carries no log proof");
    const auto& log = receipt["log"];
    if (! log.contains ("checkpoint") || ! log["checkpoint"].is_string() || ! log.contains ("leaf") ||
        ! log["leaf"].is_string() || ! log.contains ("index") || ! log["index"].is_number_integer() ||
        log["index"].get<std::int64_t>() < 0)
        return c.fail ("the receipt's log part is incomplete");
    if (! log.contains ("treeSize"))
        return c.fail ("the receipt's \"log.treeSize\" is missing");
    if (! log.contains ("keyId"))
        return c.fail ("the receipt's \"log.keyId\" is missing");

    // A publicKey that does not parse leaves receiptKey empty.
    std::optional<NoteVerifier> receiptKey;
    if (log.contains ("publicKey") && log["publicKey"].is_string())
        receiptKey = NoteVerifier::parse (log["publicKey"].get<std::string>());
    // A full pinned key is used as it is; a raw pinned key takes its name from the receipt;
    // without --key the receipt's own key is used and its trust is decided after the checks.
    const auto& pinned = trust.pinned;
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

    // openNote gives the note's body when it opens with c.key; otherwise why holds the reason.
    const auto body = openNote (log["checkpoint"].get<std::string>(), c.key, why);
    if (! body)
        return c.fail ("checkpoint signature: " + why);
    const auto cp = Checkpoint::parse (*body);
    if (! cp)
        return c.fail ("the signed checkpoint is malformed");
    // The checkpoint's origin must be the key's log name.
    if (cp->origin != c.key.name)
        return c.fail ("the checkpoint is of another log (" + cp->origin + ")");
    c.checkpoint = *cp;

    c.leaf = log["leaf"].get<std::string>();
    c.index = log["index"].get<std::int64_t>();
    // The leaf text is parsed only to read its fields; the inclusion proof below hashes the text
    // itself.
    const auto record = strictObject (c.leaf, why);
    if (! record)
        return c.fail ("the leaf record is malformed (" + why + ")");
    // Counts and times are whole numbers: 1.9, 1e0 or "1" would be shown as one number and compared as another.
    for (const char* name : { "index", "zintNumber", "time", "fileSize" })
    {
        const bool mayBeNull = std::string_view (name) == "fileSize"; // no size without the file's bytes
        const auto& v = record->contains (name) ? (*record)[name] : json();
        if (v.is_null() && mayBeNull)
            continue;
        // Unsigned values above the int64 maximum are refused, so the later get<std::int64_t>
        // reads stay exact.
        const bool wholeAndNotNegative =
            v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::uint64_t (std::numeric_limits<std::int64_t>::max())
                                   : v.is_number_integer() && v.get<std::int64_t>() >= 0;
        if (! wholeAndNotNegative)
            return c.fail ("the signed record's \"" + std::string (name) +
                           "\" is not a non-negative integer (signed: " + describe (v) + ")");
    }
    // The record's own index must equal log.index, which the proof uses.
    if ((*record)["index"] != c.index)
        return c.fail ("the leaf record names another index");
    c.record = *record;
    // log.treeSize is shown to readers, so it must equal the signed checkpoint's size.
    if (log["treeSize"] != cp->size)
        return c.fail ("the receipt's \"log.treeSize\" differs from its signed checkpoint");
    const auto proof = log.contains ("inclusionProof") ? proofFrom (log["inclusionProof"]) : std::nullopt;
    if (! proof)
        return c.fail ("the inclusion proof is malformed");
    // The proof must place the leaf's hash at index in the tree of cp->size leaves whose root the
    // checkpoint signs.
    if (! merkle::verifyInclusion (std::uint64_t (c.index), cp->size, merkle::leafHash (c.leaf), *proof, cp->root))
        return c.fail ("the leaf record is not in the signed tree (inclusion proof fails)");

    // What a person reads in the receipt must be what the log signed.
    if (log["keyId"] != hexOf (c.key.keyId))
        return c.fail ("the receipt's \"log.keyId\" differs from the key that signed it");
    // With only raw bytes pinned, c.key carries the pinned bytes, so a receipt publicKey with
    // other bytes fails here.
    if (log.contains ("publicKey") && log["publicKey"] != c.key.text())
        return c.fail ("the receipt's \"log.publicKey\" is not the key that signed it");
    // Any other log member is not covered by the signature and is listed.
    for (const auto& [name, value] : log.items())
        if (name != "checkpoint" && name != "leaf" && name != "index" && name != "treeSize" && name != "keyId" &&
            name != "publicKey" && name != "inclusionProof")
            c.notSigned.push_back ("log." + name);
    const auto field = outerDisagrees (receipt, c.record, c.notSigned);
    if (! field.empty())
        return c.fail ("the receipt's \"" + field + "\" differs from its signed record (signed: " +
                       describe (signedCounterpart (field, c.record)) + ")");

    // Valid means every signature, proof and field checked out against c.key; whether c.key is
    // trusted is decided next.
    c.valid = true;
    // With --key every valid receipt is trusted, since it was verified with the pinned key.
    if (pinned)
        c.trustedBy = "pinned with --key";
    else if (const auto* t = trust.find (c.key))
        c.trustedBy = t->source;

    // A signed fileSha256 decides alone: a different SHA-256 is no match even if the session hash
    // agrees. Only a record without a fileSha256 string can match by session hash.
    const auto& sha = c.record.value ("fileSha256", json());
    if (sha.is_string())
        c.match = sha.get<std::string>() == file.sha256 ? MatchKind::sha256 : MatchKind::none;
    else if (c.record.value ("sessionHash", json()) == file.sessionHash)
        c.match = MatchKind::sessionHash;
}

//==============================================================================================
struct Online
{
    // The URL as given, without trailing '/', used in messages and the report.
    std::string url;
    ServiceAddress address;
    HttpBounds bounds;
    // The service's key, set by fetchServiceKey.
    std::optional<NoteVerifier> key;
    // The service's checkpoint, set only once checkOnline opened it with key.
    std::optional<Checkpoint> current;
};

// A service that cannot be reached or misbehaves; it ends the run through run's std::exception
// handler with usageOrIo.
struct ServiceError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

HttpAnswer fetch (const Online& online, const std::string& path)
{
    // Any transport or framing failure becomes a ServiceError naming the service; a non-200 status
    // is returned, not thrown.
    std::string problem;
    auto answer =
        boundedGet (online.address.host, online.address.port, online.address.basePath + path, online.bounds, problem);
    if (! answer)
        throw ServiceError ("the service at " + online.url + " " + problem);
    return std::move (*answer);
}

json fetchJson (const Online& online, const std::string& path)
{
    // The body must be one strict JSON object whatever the status; the status is stored in it
    // under "_status", replacing any member of that name.
    const auto answer = fetch (online, path);
    std::string why;
    auto body = strictObject (answer.body, why);
    if (! body)
        throw ServiceError ("the service at " + online.url + " answered " + path +
                            " with something other than a JSON "
                            "object (" +
                            why + ")");
    (*body)["_status"] = answer.status;
    return *body;
}

/** The service's key: trusted because the user named the service. */
void fetchServiceKey (Online& online, Trust& trust)
{
    // Must run before checkReceipt, since the key it adds to trust.keys decides which receipts are
    // trusted; with --key, the service's key must be the pinned one or the run ends.
    const auto answer = fetchJson (online, "/api/log/key");
    const auto key = answer.value ("publicKey", json()).is_string()
                         ? NoteVerifier::parse (answer["publicKey"].get<std::string>())
                         : std::nullopt;
    if (answer["_status"] != 200 || ! key)
        throw ServiceError ("the service at " + online.url + " does not name its log key at /api/log/key");
    online.key = *key;
    if (trust.pinned)
    {
        const bool same =
            trust.pinned->full ? sameKey (*trust.pinned->full, *key) : trust.pinned->rawPublicKey == key->publicKey;
        if (! same)
            throw ServiceError ("the service at " + online.url + " signs with " + key->text() +
                                ", not with the key pinned with --key");
    }
    trust.keys.push_back ({ *key, "fetched from " + online.url });
}

void checkOnline (Online& online, std::vector<Check>& checks)
{
    // Relies on fetchServiceKey having set online.key. Each valid receipt signed by that key must
    // then be extended by the current log (the same root at equal size, or a consistency proof),
    // be served as the same leaf text, show no changed Zint row and be proven in the current tree;
    // any failing step fails that receipt.
    const auto res = fetch (online, "/api/log/checkpoint");
    std::string why;
    // A non-200 answer is not opened, and why then stays empty.
    const auto body = res.status == 200 ? openNote (res.body, *online.key, why) : std::nullopt;
    const auto cp = body ? Checkpoint::parse (*body) : std::nullopt;
    // Without a checkpoint the service itself signs, no receipt can be checked against it, so
    // every receipt fails.
    if (! cp || cp->origin != online.key->name)
    {
        const auto problem = "the service's checkpoint is not signed by its own key" + (why.empty() ? "" : ": " + why);
        for (auto& c : checks)
            c.fail (problem);
        return;
    }
    online.current = *cp;

    for (auto& c : checks)
    {
        if (! c.valid)
            continue;
        // A receipt signed by another key cannot be checked against this log.
        if (! sameKey (c.key, *online.key))
        {
            c.fail ("signed by " + c.key.text() + ", not by the key of the service at " + online.url);
            continue;
        }
        // A receipt at size 120 against a current size of 100 means the log shrank.
        if (c.checkpoint.size > cp->size)
        {
            c.fail ("the log is smaller now than when this receipt was written");
            continue;
        }
        if (c.checkpoint.size == cp->size)
        {
            if (c.checkpoint.root != cp->root)
            {
                c.fail ("the log rewrote history: same size, another root");
                continue;
            }
        }
        else
        {
            // Smaller receipt tree: the service must prove the tree of c.checkpoint.size leaves is
            // a prefix of the current one.
            const auto answer =
                fetchJson (online, "/api/log/proof/consistency?from=" + std::to_string (c.checkpoint.size) +
                                       "&to=" + std::to_string (cp->size));
            const auto proof = answer.contains ("proof") ? proofFrom (answer["proof"]) : std::nullopt;
            if (! proof ||
                ! merkle::verifyConsistency (c.checkpoint.size, cp->size, c.checkpoint.root, cp->root, *proof))
            {
                c.fail ("the log rewrote history: the receipt's tree is not a prefix of today's");
                continue;
            }
        }
        const auto leaf = fetchJson (online, "/api/log/leaf/" + std::to_string (c.index));
        // The leaf served must be the very text the receipt carries.
        if (! leaf.contains ("record") || leaf["record"] != c.leaf)
        {
            c.fail ("the service now serves another record for log index " + std::to_string (c.index));
            continue;
        }
        // zintDifferences names fields where the service's row no longer matches the record.
        if (leaf.contains ("zintDifferences") && leaf["zintDifferences"].is_array() &&
            ! leaf["zintDifferences"].empty())
        {
            std::string fields;
            for (const auto& f : leaf["zintDifferences"])
                fields += (fields.empty() ? "" : ", ") + (f.is_string() ? f.get<std::string>() : f.dump());
            c.fail ("the service's Zint row was changed behind the log (" + fields + ")");
            continue;
        }
        // Every field of the Zint's row, as the service shows it in a fresh receipt, against the signed record.
        if (leaf.contains ("zintId") && leaf["zintId"].is_number_integer())
        {
            // The service's fresh receipt for the row goes through the same outerDisagrees as a
            // receipt file; a non-200 answer counts as the whole row differing.
            const auto row =
                fetchJson (online, "/api/log/receipt/" + std::to_string (leaf["zintId"].get<std::int64_t>()));
            std::vector<std::string> ignored;
            const auto field = row["_status"] == 200 ? outerDisagrees (row, c.record, ignored) : "the whole row";
            if (! field.empty())
            {
                c.fail ("the service's Zint row was changed behind the log (" + field + ")");
                continue;
            }
        }
        // The leaf must also be in the current tree, at the current size.
        const auto inclusion = fetchJson (online, "/api/log/proof/inclusion?index=" + std::to_string (c.index) +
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
    // Each contributor as alias, else accountId, else "?", with its string roles, joined with ";
    // ", as in "x (owner, primary); y (contributor)"; entries that are not objects are skipped.
    std::string out;
    if (! record.contains ("contributors") || ! record["contributors"].is_array())
        return "none named";
    for (const auto& c : record["contributors"])
    {
        if (! c.is_object())
            continue;
        std::string name = c.value ("alias", json()).is_string()       ? c["alias"].get<std::string>()
                           : c.value ("accountId", json()).is_string() ? c["accountId"].get<std::string>()
                                                                       : std::string ("?");
        std::string roles;
        if (c.contains ("roles") && c["roles"].is_array())
            for (const auto& r : c["roles"])
                if (r.is_string())
                    roles += (roles.empty() ? "" : ", ") + r.get<std::string>();
        out += (out.empty() ? "" : "; ") + safe (name) + (roles.empty() ? "" : " (" + safe (roles) + ")");
    }
    return out.empty() ? "none named" : out;
}

std::int64_t numberIn (const json& record, const char* key)
{
    // The integer member, or 0 when missing or of another type.
    const auto v = record.value (key, json());
    return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}

std::string textIn (const json& record, const char* key)
{
    // A nonempty string is escaped; a missing, null or empty string gives a placeholder; any other
    // value is shown as compact JSON.
    const auto v = record.value (key, json());
    if (v.is_string() && ! v.get<std::string>().empty())
        return safe (v.get<std::string>());
    return v.is_null() || v.is_string() ? std::string ("\xE2\x80\x94")
                                        : safeMessage (v.dump (-1, ' ', false, json::error_handler_t::replace));
}

double secondsFrom (const std::string& option, const std::string& text)
{
    // The whole text must be one number with 0 < v <= 3600; strtod takes forms such as "2.5" or
    // "1e1", and !(v > 0) also refuses NaN.
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || ! (v > 0) || v > 3600)
        throw UsageError (option + " wants a number of seconds between 0 and 3600");
    return v;
}
} // namespace

std::string defaultTrustedKeysPath()
{
    // XDG_CONFIG_HOME counts only when absolute; otherwise $HOME/.config is used, and without HOME
    // the path is relative to the working directory.
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return (fs::path (config) / "corvale-verify" / "trusted-keys").string();
    const char* home = std::getenv ("HOME");
    return (fs::path (home != nullptr ? home : "") / ".config" / "corvale-verify" / "trusted-keys").string();
}

int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Every error ends in the handlers below with usageOrIo: a UsageError with the usage text, any
    // other exception, such as a ServiceError, with its message only.
    try
    {
        // file is the first argument not starting with "--"; later ones are receipts.
        std::optional<std::string> file, keyArg, onlineUrl;
        std::vector<fs::path> receipts;
        std::vector<std::string> trustKeyArgs, trustFiles;
        double requestSeconds = 10, onlineSeconds = 60;
        bool asJson = false;
        for (std::size_t i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            // Takes the next argument as the option's value and moves i past it.
            auto value = [&]() -> std::string
            {
                if (i + 1 >= args.size())
                    throw UsageError (a + " needs a value");
                return args[++i];
            };
            // --help prints the usage and returns matched.
            if (a == "--help" || a == "-h")
            {
                out << usage;
                return matched;
            }
            if (a == "--json")
                asJson = true;
            else if (a == "--key")
                keyArg = value();
            else if (a == "--trust-key")
                trustKeyArgs.push_back (value());
            else if (a == "--trusted-keys")
                trustFiles.push_back (value());
            else if (a == "--online")
                onlineUrl = value();
            else if (a == "--timeout")
                requestSeconds = secondsFrom (a, value());
            else if (a == "--online-deadline")
                onlineSeconds = secondsFrom (a, value());
            else if (a.rfind ("--", 0) == 0)
                throw UsageError ("unknown option " + a);
            else if (! file)
                file = a;
            else
                receipts.emplace_back (a);
        }
        if (! file)
            throw UsageError ("name the session file to check");

        Online online;
        const auto startedAt = std::chrono::steady_clock::now();
        if (onlineUrl)
        {
            std::string problem;
            const auto address = parseServiceAddress (*onlineUrl, problem);
            if (! address)
                throw UsageError (problem);
            online.address = *address;
            online.url = *onlineUrl;
            // Trailing slashes are dropped from the URL shown in messages and the report.
            while (! online.url.empty() && online.url.back() == '/')
                online.url.pop_back();
            // Seconds to milliseconds: --timeout 2.5 gives 2500 ms per request.
            online.bounds.perRequest = std::chrono::milliseconds (std::int64_t (requestSeconds * 1000));
            // startedAt is taken before the file is hashed, so hashing uses up --online-deadline
            // too.
            online.bounds.runDeadline = startedAt + std::chrono::milliseconds (std::int64_t (onlineSeconds * 1000));
        }

        const fs::path sessionFile (*file);
        std::error_code ec;
        // Checked here for an early message; digestFile checks the opened file again.
        if (! fs::is_regular_file (sessionFile, ec))
            throw UsageError (sessionFile.string() + " is not a file");

        Trust trust;
        if (keyArg)
            trust.pinned = parsePinnedKey (*keyArg);
        const auto defaultKeys = defaultTrustedKeysPath();
        // The default file may be absent; --trusted-keys files follow, then --trust-key keys.
        trust.addFile (defaultKeys, false);
        for (const auto& f : trustFiles)
            trust.addFile (f, true);
        for (const auto& k : trustKeyArgs)
        {
            auto key = NoteVerifier::parse (k);
            // A value that is not a key line is read as a file of at most 64 KiB holding one.
            if (! key && ! k.empty())
                key = NoteVerifier::parse (trimmedLine (readText (k, 64 * 1024)));
            if (! key)
                throw UsageError ("--trust-key wants a key line \"name+id+key\", directly or in a file");
            trust.keys.push_back ({ *key, "given with --trust-key" });
        }

        // Receipts are looked for only when none are named.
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
                    // What lies between prefix and suffix must be at least one character, all
                    // digits: for stem "take", "take_zint12_drevo.json" is taken,
                    // "take_zint_drevo.json" and "take_zintA_drevo.json" are not.
                    if (name.size() <= prefix.size() + suffix.size() || name.rfind (prefix, 0) != 0 ||
                        name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
                        continue;
                    const auto digits = name.substr (prefix.size(), name.size() - prefix.size() - suffix.size());
                    if (std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
                        receipts.push_back (entry.path());
                }
            // Sorted by path for a stable order; the report is sorted by log index later.
            std::sort (receipts.begin(), receipts.end());
        }

        // Before the receipts are checked, since the service key joins trust.keys.
        if (onlineUrl)
            fetchServiceKey (online, trust);

        // Progress goes to stderr only when it is a terminal and the report is not JSON.
        const bool progress = ! asJson && ::isatty (STDERR_FILENO) != 0;
        const auto digest = digestFile (sessionFile, err, progress);

        std::vector<Check> checks;
        for (const auto& r : receipts)
        {
            Check c;
            c.path = r;
            checkReceipt (c, trust, digest);
            checks.push_back (std::move (c));
        }
        if (onlineUrl)
            checkOnline (online, checks);

        // Valid receipts first, then failed ones, then skipped ones, each group by log index.
        std::sort (checks.begin(), checks.end(),
                   [] (const Check& a, const Check& b)
                   {
                       if (a.valid != b.valid)
                           return a.valid;
                       if (a.skipped.empty() != b.skipped.empty())
                           return a.skipped.empty();
                       return a.index < b.index;
                   });

        // The distinct keys of valid receipts, in timeline order.
        std::vector<std::string> signingKeys;
        for (const auto& c : checks)
            if (c.valid && ! contains (signingKeys, c.key.text()))
                signingKeys.push_back (c.key.text());

        // A file that could not be read is reported but decides nothing; only when none could be read is that the
        // answer.
        const bool anyInvalid =
            std::any_of (checks.begin(), checks.end(), [] (const Check& c) { return ! c.valid && c.skipped.empty(); });
        // No receipts at all is not noneRead: that case ends as noMatch.
        const bool noneRead = ! checks.empty() && std::all_of (checks.begin(), checks.end(),
                                                               [] (const Check& c) { return ! c.skipped.empty(); });
        const Check* trustedMatch = nullptr;
        const Check* untrustedMatch = nullptr;
        const Check* sessionOnly = nullptr;
        // Later entries overwrite earlier ones, so each pointer ends at the valid receipt with the
        // highest log index of its kind; a session-hash match under an untrusted key counts as
        // untrustedMatch.
        for (const auto& c : checks)
        {
            if (! c.valid || c.match == MatchKind::none)
                continue;
            if (! c.trusted())
                untrustedMatch = &c;
            else if (c.match == MatchKind::sha256)
                trustedMatch = &c;
            else
                sessionOnly = &c;
        }
        // Precedence: nothing readable, any failed receipt, a trusted SHA-256 match, an untrusted
        // match, a trusted session-hash match, then no match; one invalid receipt makes the result
        // invalid even when another matches.
        const int status = noneRead         ? usageOrIo
                           : anyInvalid     ? invalid
                           : trustedMatch   ? matched
                           : untrustedMatch ? untrustedKey
                           : sessionOnly    ? sessionHashOnly
                                            : noMatch;
        const char* resultName = status == matched           ? "match"
                                 : status == noMatch         ? "no match"
                                 : status == invalid         ? "invalid"
                                 : status == sessionHashOnly ? "session hash only"
                                 : status == usageOrIo       ? "no receipt could be read"
                                                             : "untrusted key";

        if (asJson)
        {
            json report{ { "file",
                           { { "path", sessionFile.string() },
                             { "size", digest.size },
                             { "sha256", digest.sha256 },
                             { "sessionHash", digest.sessionHash } } },
                         { "keyPinned", trust.pinned.has_value() },
                         { "trustedKeysFile", defaultKeys },
                         { "online", onlineUrl ? json (online.url) : json (nullptr) },
                         { "signingKeys", signingKeys },
                         { "keysDiffer", signingKeys.size() > 1 },
                         { "exitStatus", status },
                         { "result", resultName } };
            if (trustedMatch)
                report["matchedZint"] = numberIn (trustedMatch->record, "zintNumber");
            json list = json::array();
            for (const auto& c : checks)
            {
                json item{ { "receipt", c.path.string() }, { "valid", c.valid } };
                if (! c.skipped.empty())
                    item["skipped"] = c.skipped;
                else if (! c.valid)
                    item["problem"] = c.problem;
                if (c.valid)
                {
                    item["zintNumber"] = numberIn (c.record, "zintNumber");
                    item["time"] = formatUtc (numberIn (c.record, "time"));
                    item["logIndex"] = c.index;
                    item["treeSize"] = c.checkpoint.size;
                    item["contributors"] = c.record.value ("contributors", json::array());
                    item["signed"] = c.record;
                    json unsignedFields = json::object();
                    // Each notSigned name is read back from the receipt: "log.x" is receipt.log.x,
                    // a name without a dot an outer member.
                    for (const auto& f : c.notSigned)
                    {
                        const auto dot = f.find ('.');
                        unsignedFields[f] = dot == std::string::npos
                                                ? c.receipt.value (f, json())
                                                : c.receipt.value (f.substr (0, dot), json::object())
                                                      .value (f.substr (dot + 1), json());
                    }
                    item["notSigned"] = unsignedFields;
                    item["matchesFile"] = c.match == MatchKind::sha256;
                    item["matchedBy"] = c.match == MatchKind::sha256        ? json ("sha256")
                                        : c.match == MatchKind::sessionHash ? json ("sessionHash")
                                                                            : json (nullptr);
                    item["publicKey"] = c.key.text();
                    item["keyTrusted"] = c.trusted();
                    item["trustedBy"] = c.trusted() ? json (c.trustedBy) : json (nullptr);
                }
                if (! c.notes.empty())
                    item["notes"] = c.notes;
                list.push_back (item);
            }
            report["receipts"] = list;
            out << report.dump (2, ' ', true, json::error_handler_t::replace) << "\n";
            return status;
        }

        // Every value below that comes from outside goes through safe(); the finished report is passed through once
        // more, so that no character a terminal acts on reaches it whatever a line forgot.
        std::ostringstream text;
        text << "File      " << safe (sessionFile.string()) << " (" << digest.size << " bytes)\n"
             << "SHA-256   " << digest.sha256 << "\n"
             << "Session   " << digest.sessionHash << "\n";
        if (trust.pinned)
            text << "Key       pinned with --key\n";
        for (const auto& k : signingKeys)
        {
            const auto* t = trust.find (*NoteVerifier::parse (k));
            if (trust.pinned)
                break;
            if (t)
                text << "Key       " << safe (k) << " (trusted: " << safe (t->source) << ")\n";
            else
                text << "Key       " << safe (k) << "\n          NOT TRUSTED: not pinned with --key, not in "
                     << safe (defaultKeys)
                     << ", not fetched with --online; anyone can make a key, so this says nothing about who signed\n";
        }
        if (signingKeys.size() > 1)
            text << "Keys      WARNING: these receipts are signed by " << signingKeys.size() << " different keys\n";
        // Shown only when checkOnline verified the service's checkpoint.
        if (online.current)
            text << "Online    " << safe (online.url) << ": log of " << online.current->size
                 << " leaves, consistent with every verified receipt below unless marked\n";
        // Checks are empty only when no receipt was named and none was found in the folder.
        if (checks.empty())
            text << "No receipts found in " << safe ((sessionFile.parent_path() / "Vantorel" / "Drevo").string())
                 << "\n";
        else
            text << "\nTimeline\n";
        for (const auto& c : checks)
        {
            if (! c.skipped.empty())
            {
                text << "  SKIPPED  " << safe (c.path.filename().string()) << ": cannot be read ("
                     << safeMessage (c.skipped) << "); not checked\n";
                continue;
            }
            if (! c.valid)
            {
                text << "  INVALID  " << safe (c.path.filename().string()) << ": " << safeMessage (c.problem) << "\n";
                continue;
            }
            const auto& r = c.record;
            text << "  Zint " << numberIn (r, "zintNumber") << "  " << formatUtc (numberIn (r, "time")) << "  log #"
                 << c.index << "  verified" << (c.trusted() ? "" : " (untrusted key)") << "  "
                 << (c.match == MatchKind::sha256        ? "THIS FILE"
                     : c.match == MatchKind::sessionHash ? sessionHashOnlyText
                                                         : "another version of the file")
                 << "\n         contributors: " << contributorsText (r) << "\n"
                 << "         signed: session " << textIn (r, "sessionCode") << ", file "
                 << textIn (r, "sessionFileName");
            if (r.contains ("projectName"))
                text << ", project " << textIn (r, "projectName");
            if (r.contains ("projectPath"))
                text << " in " << textIn (r, "projectPath");
            text << ", SHA-256 " << textIn (r, "fileSha256") << ", " << textIn (r, "fileSize") << " bytes"
                 << ", session hash " << textIn (r, "sessionHash") << "\n";
            if (! c.notSigned.empty())
            {
                text << "         not signed (the receipt says so, nothing proves it):";
                for (const auto& f : c.notSigned)
                {
                    const auto dot = f.find ('.');
                    const auto v =
                        dot == std::string::npos
                            ? c.receipt.value (f, json())
                            : c.receipt.value (f.substr (0, dot), json::object()).value (f.substr (dot + 1), json());
                    // The address comparison finds the last entry, which gets no ';'.
                    text << " " << safe (f) << " " << describe (v) << (&f == &c.notSigned.back() ? "" : ";");
                }
                text << "\n";
            }
            for (const auto& n : c.notes)
                text << "         note: " << safeMessage (n) << "\n";
        }
        text << "\n";
        if (status == usageOrIo)
            text << "Result: no receipt could be read\n";
        else if (status == invalid)
            text << "Result: INVALID: at least one receipt or proof does not check out\n";
        else if (status == matched)
            text << "Result: this file is the one recorded by Zint " << numberIn (trustedMatch->record, "zintNumber")
                 << " (log index " << trustedMatch->index << ")\n";
        else if (status == untrustedKey)
            text << "Result: UNTRUSTED KEY: a receipt records this file, but the key that signed it is not trusted "
                    "(pin it with --key, list it in "
                 << safe (defaultKeys) << ", or check with --online against the service)\n";
        else if (status == sessionHashOnly)
            text << "Result: " << sessionHashOnlyText << ": Zint " << numberIn (sessionOnly->record, "zintNumber")
                 << " was made without the file's bytes, and another file can have the same session hash\n";
        else
            text << "Result: no match: no receipt records this exact file\n";
        // Second pass: keeps newlines and escapes any control left; backslashes are not doubled
        // again, as safe() already did that.
        out << visible (text.str(), { false, false, true });
        return status;
    }
    catch (const UsageError& e)
    {
        // A usage error prints the usage after the message.
        err << "corvale-verify: " << safeMessage (e.what()) << "\n" << usage;
        return usageOrIo;
    }
    catch (const std::exception& e)
    {
        err << "corvale-verify: " << safeMessage (e.what()) << "\n";
        return usageOrIo;
    }
}

} // namespace corvale::verify
