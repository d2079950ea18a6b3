/*
 * Handles two POST requests. upload streams a body into a temporary file while hashing it, then
 * settles the file under its SHA-256 hex and adds a blob row. notarize reads a JSON manifest and
 * checks the session file against the manifest hash; the file comes either embedded as Base64 or
 * named by an earlier upload's key. It then keeps the raw manifest bytes under their own hash and
 * records a Zint through the log. readManifest, checkFile and the recording run in that order, and
 * the first Refusal ends the request. When receipts are on, writeReceipt reports in the answer
 * whether a receipt file was written.
 */
#include "NotarizeHandlers.h"

#include "Codec.h"
#include "Crypto.h"
#include "Http.h"
#include "Receipts.h"
#include "Requests.h"
#include "Text.h"

#include <algorithm>

namespace corvale
{
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace
{
// An error answer still to be sent. For a 422 from checkFile, `message` holds the computed session
// hash rather than text, and notarize builds its own JSON body around it.
struct Refusal
{
    int status = 400;
    std::string message;
};

/** What a manifest says, before its file is looked at. */
struct Manifest
{
    // Filled from the manifest by readManifest and readSessionData, completed by checkFile and
    // notarize, then replaced by what recordZint returns.
    ZintRecord record;
    // Each is empty when the manifest does not name it. A fileKey selects a file sent earlier
    // through upload.
    std::optional<std::string> fileName, fileKey;
    // True when a sessionFileBase64 member is present, whatever its type; checkFile checks that it
    // is a string.
    bool embedded = false;
};

// Gathers those of the four optional string arrays that are present into one JSON object text.
// Absent keys are left out, so a manifest with none of them gives "{}". Problems with the arrays
// are caught by the caller's later f.ok() check.
std::string accountsJsonOf (Fields& f)
{
    json accounts = json::object();
    for (const auto* key : { "accountIds", "primaryAccounts", "ownerAccounts", "contributorRoles" })
        if (const auto items = f.optionalTextArray (key, 100, 128))
            accounts[key] = *items;
    return accounts.dump();
}

// The code is stored only once it passes isSessionCode. Every problem is reported with a
// "sessionData: " prefix.
std::optional<Refusal> readSessionData (const json& manifest, Manifest& m)
{
    const auto& data = manifest.at ("sessionData");
    if (! data.is_object())
        return Refusal{ 400, "\"sessionData\" must be an object" };
    Fields sd (data);
    const auto code = sd.text ("corvaleSessionId", 6);
    m.record.osName = sd.text ("osName", 128, true);
    // Field problems are checked before the code's shape, so a missing code reports the Fields
    // problem rather than the session-code message.
    if (! sd.ok())
        return Refusal{ 400, "sessionData: " + sd.problem() };
    if (! isSessionCode (code))
        return Refusal{ 400, "sessionData: \"corvaleSessionId\" is not a session code" };
    m.record.sessionCode = code;
    return std::nullopt;
}

// Copies the manifest's text fields into m.record and settles how the file arrives. The checks run
// in a fixed order: field problems, the hash's form, the file's source, then session data. The
// first failure is the Refusal returned.
std::optional<Refusal> readManifest (const json& manifest, Manifest& m)
{
    Fields f (manifest);
    auto& r = m.record;
    r.manifestId = f.text ("manifestId", 128);
    r.manifestHash = f.text ("manifestHash", 128);
    r.projectPath = f.text ("projectPath", 4096);
    r.projectName = f.text ("projectName", 255);
    r.sessionFilePath = f.text ("sessionFilePath", 4096);
    m.fileName = f.optionalText ("sessionFileName", 255);
    m.fileKey = f.optionalText ("sessionFileKey", 64);
    r.accountId = f.optionalText ("accountId", 128).value_or (std::string());
    r.accountsJson = accountsJsonOf (f);
    // One check covers every field read above, including the account arrays read by
    // accountsJsonOf.
    if (! f.ok())
        return Refusal{ 400, f.problem() };

    // The size test comes first, so a short hash never reaches isLowerHex. For example, a 63-digit
    // hash is refused here, while a 64-digit one goes on.
    if (r.manifestHash.size() < 64 || ! isLowerHex (r.manifestHash, r.manifestHash.size()))
        return Refusal{ 400, "\"manifestHash\" must be at least 64 lower-case hexadecimal digits" };
    // Only presence is tested here; the value is decoded later in checkFile.
    m.embedded = f.has ("sessionFileBase64");
    if (m.embedded && m.fileKey)
        return Refusal{ 400, "Send either \"sessionFileKey\" or \"sessionFileBase64\", not both" };
    // The name is required because it is stored in the record and, for an embedded file, in its
    // blob row.
    if ((m.embedded || m.fileKey) && ! m.fileName)
        return Refusal{ 400, "\"sessionFileName\" must come with the session file" };
    // A file key must have the form upload answers with: 64 lower-case hex digits.
    if (m.fileKey && ! isLowerHex (*m.fileKey, 64))
        return Refusal{ 400, "\"sessionFileKey\" is not a file key of this service" };
    // sessionData is optional without an upload key and required with one.
    if (f.has ("sessionData"))
        return readSessionData (manifest, m);
    if (m.fileKey)
        return Refusal{ 400, "Missing \"sessionData\"" };
    return std::nullopt;
}
} // namespace

// Streams the request body into a temporary file while hashing and counting it, so the body is
// never held whole in memory. The file is closed before any outcome is looked at, and every
// failure path removes the temporary. A non-empty upload is moved to its SHA-256 hex name and gets
// a blob row carrying the X-File-Name header, cleaned to 255 characters. The same key is returned
// as fileKey for a later manifest.
void NotarizeHandlers::upload (const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader)
{
    const auto temporary = ctx.blobs.temporaryPath();
    std::FILE* f = std::fopen (temporary.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error ("cannot create a temporary file");

    Sha256 sha;
    std::size_t size = 0;
    const auto result = readBody (req, res, reader, ctx.options.maxUploadBytes,
                                  [&] (const char* d, std::size_t n)
                                  {
                                      sha.update (d, n);
                                      size += n;
                                      // A short write returns false, which hands the failure back
                                      // to readBody.
                                      return std::fwrite (d, 1, n, f) == n;
                                  });
    // Closed before the body's result is examined, so the handle is released on every path.
    const bool closed = BlobFolder::syncAndClose (f);
    std::error_code ec;
    // When answerBodyProblem returns true, the handler only drops the temporary file. Errors from
    // remove go into ec and are not reported.
    if (answerBodyProblem (result, res, ctx.options.maxUploadBytes))
        return (void) fs::remove (temporary, ec);
    if (! closed)
    {
        fs::remove (temporary, ec);
        throw std::runtime_error ("cannot write an upload");
    }
    // An empty body is refused, so no key is ever settled for zero bytes.
    if (size == 0)
    {
        fs::remove (temporary, ec);
        return sendError (res, 400, "The upload is empty");
    }
    const auto key = sha.finishHex();
    // The file takes its key name before the blob row that names it is added.
    ctx.blobs.settle (temporary, key);
    ctx.store.addBlob (key, std::int64_t (size), cleanText (req.get_header_value ("X-File-Name"), 255), nowMs());
    sendJson (res, 200, json{ { "success", true }, { "fileKey", key }, { "size", size } });
}

namespace
{
/** The session file's bytes, when they came along, must give the hash the manifest names. Fills in the file's
    SHA-256 and size and keeps the file; its row is added with the Zint. */
std::optional<Refusal> checkFile (ServiceContext& ctx, const json& manifest,
                                  const std::map<std::string, RawMember>& rawMembers, Manifest& m,
                                  std::vector<BlobRow>& rows)
{
    auto& r = m.record;
    std::optional<std::string> computedHash;
    // Records which branch below ran: "embedded", "upload" or "none".
    r.fileSource = m.embedded ? "embedded" : m.fileKey ? "upload" : "none";
    if (m.embedded)
    {
        // The Base64 text is taken from the raw body member rather than the parsed value. If that
        // member was written with JSON escapes, it is unescaped first.
        const auto rawBase64 = rawMembers.find ("sessionFileBase64");
        // Both a string value and a recorded raw member are required.
        if (! manifest.at ("sessionFileBase64").is_string() || rawBase64 == rawMembers.end())
            return Refusal{ 400, "\"sessionFileBase64\" must be a string" };
        std::optional<std::string> unescaped;
        if (rawBase64->second.escaped)
            unescaped = unescapeJson (rawBase64->second.text);
        const auto bytes = decodeBase64 (unescaped ? std::string_view (*unescaped) : rawBase64->second.text);
        if (! bytes)
            return Refusal{ 400, "\"sessionFileBase64\" is not valid Base64" };
        if (bytes->empty())
            return Refusal{ 400, "\"sessionFileBase64\" is empty" };
        // The session hash decides acceptance. The SHA-256 and size are filled in and the bytes
        // are kept only on a match, so a mismatching file is never stored.
        computedHash = SessionHash::of (*bytes);
        if (*computedHash == r.manifestHash)
        {
            r.fileSha256 = Sha256::hex (*bytes);
            r.fileSize = std::int64_t (bytes->size());
            ctx.blobs.keep (*r.fileSha256, *bytes);
            // The row is named with sessionFileName, whose presence readManifest already required.
            rows.push_back ({ *r.fileSha256, r.fileSize, *m.fileName });
        }
    }
    else if (m.fileKey)
    {
        // A key with no blob row is a 404. A row whose stored file cannot be hashed is an internal
        // failure and is thrown.
        const auto size = ctx.store.blobSize (*m.fileKey);
        if (! size)
            return Refusal{ 404, "Unknown \"sessionFileKey\"" };
        computedHash = ctx.blobs.sessionHashOf (*m.fileKey);
        if (! computedHash)
            throw std::runtime_error ("a stored upload cannot be read");
        r.fileSha256 = *m.fileKey;
        r.fileSize = *size;
    }
    // On a mismatch the computed hash travels as the message, and notarize reports it beside the
    // error.
    if (computedHash && *computedHash != r.manifestHash)
        return Refusal{ 422, *computedHash };
    // True only when a file was present and matched. With no file the Zint is kept but marked
    // unverified.
    r.hashVerified = computedHash.has_value();
    return std::nullopt;
}

/** Writes the receipt beside the session file; says in the answer whether it was written. */
void writeReceipt (ServiceContext& ctx, const std::optional<ReceiptFolder>& folder, std::string problem,
                   const ZintRecord& record, json& answer)
{
    // name stays empty when no folder was opened or the write did not succeed. In that case
    // `problem`, as left by ReceiptFolder::open or write, is reported as the reason.
    std::optional<std::string> name;
    if (folder)
        name = folder->write (record.zintNumber, ctx.log.receiptText (record) + "\n", problem);
    if (name)
    {
        // The receipt name is stored against the id that recordZint assigned.
        ctx.store.setReceiptName (record.id, *name);
        answer["receipt"] = json{ { "written", true }, { "name", *name } };
    }
    else
        answer["receipt"] = json{ { "written", false }, { "reason", problem } };
}
} // namespace

// Reads the body as one JSON object, keeping its raw text and the spans of its members, and
// refuses early if the log is damaged. After the manifest and file checks pass, the raw bytes
// become the fingerprint and are kept as a blob. The receipt folder is opened when receipts are
// on, and recordZint stores the record with all its blob rows. The answer carries the id and
// number that recordZint assigned.
void NotarizeHandlers::notarize (const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader)
{
    // `raw` keeps the body: the fingerprint is its hash and `rawMembers` point into it.
    std::string raw;
    std::map<std::string, RawMember> rawMembers;
    const auto manifest = readJsonObject (req, res, reader, ctx.options.maxManifestBytes, &raw, &rawMembers);
    // readJsonObject has already answered the request when it returns nothing.
    if (! manifest)
        return;
    // Runs before the manifest is read or any blob is kept.
    ctx.log.refuseIfDamaged();

    Manifest m;
    std::vector<BlobRow> rows;
    auto refusal = readManifest (*manifest, m);
    if (! refusal)
        refusal = checkFile (ctx, *manifest, rawMembers, m, rows);
    // The 422 case gets its own body, so the client sees the computed hash beside the error.
    if (refusal && refusal->status == 422)
        return sendJson (res, 422,
                         json{ { "success", false },
                               { "error", "\"manifestHash\" does not match the session file" },
                               { "computedHash", refusal->message } });
    if (refusal)
        return sendError (res, refusal->status, refusal->message);

    auto& record = m.record;
    record.fingerprint = Sha256::hex (raw);
    record.sessionFileName = m.fileName.value_or (std::string());
    record.receivedMs = nowMs();
    // The exact bytes are kept under their own hash, which is the fingerprint.
    ctx.blobs.keep (record.fingerprint, raw);
    // The manifest's row is queued after any session-file row from checkFile.
    rows.push_back ({ record.fingerprint, std::int64_t (raw.size()), "manifest.json" });

    std::string receiptProblem;
    const auto folder = ctx.options.writeReceipts ? ReceiptFolder::open (ctx.options.receiptsRoot, record.projectPath,
                                                                         record.sessionFilePath, receiptProblem)
                                                  : std::nullopt;
    // The folder's highest existing receipt number is passed, or 0 without a folder. The returned
    // record supplies the id and zintNumber used below.
    record = ctx.log.recordZint (std::move (record), folder ? folder->highestExisting() : 0, rows);

    json answer{ { "success", true },
                 { "fingerprintHash", record.fingerprint },
                 { "zintId", record.id },
                 { "zintNumber", record.zintNumber },
                 { "hashVerified", record.hashVerified } };
    if (ctx.options.writeReceipts)
        writeReceipt (ctx, folder, receiptProblem, record, answer);
    sendJson (res, 200, answer);
}

} // namespace corvale
