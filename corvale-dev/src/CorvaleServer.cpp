#include "CorvaleServer.h"

#include "BoundedJson.h"
#include "Codec.h"
#include "Crypto.h"
#include "FrontDoor.h"
#include "LogService.h"
#include "Pages.h"
#include "QrImage.h"
#include "Receipts.h"
#include "Requests.h"
#include "Store.h"
#include "Text.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace corvale
{
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace
{
/** Bodies at most this far over their limit are read and dropped, so the client still gets the answer;
    anything larger is refused before it is read and the connection closes. */
constexpr std::size_t drainAllowance = std::size_t (8) << 20;
constexpr int maxJsonDepth = 32;
/** Far more than any request of the plug-in or the pages holds; keeps the parsed form near the body's size. */
constexpr std::size_t maxJsonValues = 20000;

void sendJson (httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_header ("Cache-Control", "no-store");
    res.set_content (body.dump (-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendError (httplib::Response& res, int status, const std::string& message)
{
    sendJson (res, status, json{ { "success", false }, { "error", message } });
}

const char* reasonPhrase (int status)
{
    switch (status)
    {
        case 400:
            return "Bad request";
        case 404:
            return "Not found";
        case 405:
            return "Method not allowed";
        case 408:
            return "Request timeout";
        case 413:
            return "Request body too large";
        case 414:
            return "Request address too long";
        case 415:
            return "Unsupported media type";
        case 416:
            return "Range not satisfiable";
        case 431:
            return "Request headers too large";
        case 500:
            return "Internal error";
        case 503:
            return "Service unavailable";
        default:
            return "Request failed";
    }
}

std::optional<json> parseObject (const std::string& body, std::string& error,
                                 std::map<std::string, RawMember>* raws = nullptr)
{
    if (body.empty())
    {
        error = "The request body is empty; a JSON object is expected";
        return std::nullopt;
    }
    // The Base64 of a session file is by far the largest member; it is decoded straight from the body.
    static const std::vector<std::string_view> rawNames{ "sessionFileBase64" };
    return parseBoundedObject (body, JsonLimits{ maxJsonDepth, maxJsonValues }, error, rawNames, raws);
}

/** "*" stands for one non-empty path segment. Plain matching keeps std::regex out of our own code. */
bool pathMatches (const std::string& path, const std::string& pattern)
{
    std::size_t p = 0, q = 0;
    while (q < pattern.size())
    {
        if (pattern[q] == '*')
        {
            const auto end = path.find ('/', p);
            const auto segmentEnd = end == std::string::npos ? path.size() : end;
            if (segmentEnd == p)
                return false;
            p = segmentEnd;
            ++q;
            continue;
        }
        if (p >= path.size() || path[p] != pattern[q])
            return false;
        ++p;
        ++q;
    }
    return p == path.size();
}

struct Route
{
    std::string pattern;
    std::vector<std::string> methods;
    std::string notFound; // answer for a well-formed address naming nothing
};
} // namespace

//==============================================================================================
struct CorvaleServer::Impl
{
    explicit Impl (ServerOptions o)
        : options (std::move (o))
    {
    }

    ServerOptions options;
    std::unique_ptr<Store> db;
    std::unique_ptr<LogService> log;
    httplib::Server http;
    std::unique_ptr<FrontDoor> front;
    std::thread thread;
    std::string boundUrl, publicBase;
    int boundPort = 0;
    fs::path blobDir, tmpDir;
    std::vector<Route> routes;

    //------------------------------------------------------------------------------------------
    enum class Body
    {
        ok,
        tooLarge,
        badEncoding,
        failed
    };

    /** Streams the body into `sink`, refusing more than `limit` bytes. */
    Body readBody (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                   std::size_t limit, const std::function<bool (const char*, std::size_t)>& sink)
    {
        const auto encoding = req.get_header_value ("Content-Encoding");
        if (! encoding.empty() && encoding != "identity")
        {
            res.set_header ("Connection", "close");
            return Body::badEncoding;
        }
        if (req.has_header ("Content-Length"))
        {
            const auto declared = std::strtoull (req.get_header_value ("Content-Length").c_str(), nullptr, 10);
            if (declared > limit)
            {
                if (declared <= limit + drainAllowance)
                    reader ([] (const char*, std::size_t) { return true; });
                else
                    res.set_header ("Connection", "close");
                return Body::tooLarge;
            }
        }
        std::size_t total = 0;
        bool over = false, sinkFailed = false;
        const bool complete = reader (
            [&] (const char* data, std::size_t size)
            {
                total += size;
                if (total > limit)
                {
                    over = true;
                    return total <= limit + drainAllowance;
                }
                if (! sink (data, size))
                {
                    sinkFailed = true;
                    return false;
                }
                return true;
            });
        if (over)
        {
            if (! complete)
                res.set_header ("Connection", "close");
            return Body::tooLarge;
        }
        if (sinkFailed || ! complete)
        {
            res.set_header ("Connection", "close");
            return Body::failed;
        }
        return Body::ok;
    }

    bool answerBodyProblem (Body result, httplib::Response& res, std::size_t limit)
    {
        switch (result)
        {
            case Body::ok:
                return false;
            case Body::tooLarge:
                sendError (res, 413, "The request body is larger than " + std::to_string (limit) + " bytes");
                return true;
            case Body::badEncoding:
                sendError (res, 415, "Compressed request bodies are not accepted");
                return true;
            case Body::failed:
                sendError (res, 400, "The request body could not be read");
                return true;
        }
        return true;
    }

    /** A small JSON object body; answers the error itself and returns nothing when there is one. */
    std::optional<json> readJsonObject (const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader, std::size_t limit,
                                        std::string* rawBody = nullptr,
                                        std::map<std::string, RawMember>* raws = nullptr)
    {
        std::string local;
        auto& body = rawBody != nullptr ? *rawBody : local;
        // One buffer of the announced size, so a large body is never copied while it grows.
        if (req.has_header ("Content-Length"))
        {
            const auto declared = std::strtoull (req.get_header_value ("Content-Length").c_str(), nullptr, 10);
            if (declared <= limit)
                body.reserve (std::size_t (declared));
        }
        const auto result = readBody (req, res, reader, limit,
                                      [&] (const char* d, std::size_t n)
                                      {
                                          body.append (d, n);
                                          return true;
                                      });
        if (answerBodyProblem (result, res, limit))
            return std::nullopt;
        std::string error;
        auto parsed = parseObject (body, error, raws);
        if (! parsed)
        {
            sendError (res, 400, error);
            return std::nullopt;
        }
        return parsed;
    }

    //------------------------------------------------------------------------------------------
    // Stored files are named by their SHA-256 only.
    fs::path blobPath (const std::string& sha256) const { return blobDir / sha256; }

    fs::path temporaryPath() const { return tmpDir / ("part-" + randomHex (12)); }

    static bool syncAndClose (std::FILE* f)
    {
        bool ok = std::fflush (f) == 0 && fsync (fileno (f)) == 0;
        ok = std::fclose (f) == 0 && ok;
        return ok;
    }

    /** Moves a finished temporary file to its content name (or drops it when that content is known). */
    void settleBlob (const fs::path& temporary, const std::string& sha256)
    {
        std::error_code ec;
        if (fs::exists (blobPath (sha256), ec))
            fs::remove (temporary, ec);
        else
        {
            fs::rename (temporary, blobPath (sha256), ec);
            if (ec)
            {
                fs::remove (temporary, ec);
                throw std::runtime_error ("cannot store a file");
            }
        }
    }

    void storeBytes (const std::string& sha256, std::string_view bytes, const std::string& name)
    {
        std::error_code ec;
        if (! fs::exists (blobPath (sha256), ec))
        {
            const auto temporary = temporaryPath();
            std::FILE* f = std::fopen (temporary.c_str(), "wb");
            if (f == nullptr)
                throw std::runtime_error ("cannot store a file");
            const bool written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
            if (! syncAndClose (f) || ! written)
            {
                fs::remove (temporary, ec);
                throw std::runtime_error ("cannot store a file");
            }
            settleBlob (temporary, sha256);
        }
        db->addBlob (sha256, std::int64_t (bytes.size()), name, nowMs());
    }

    std::optional<std::string> sessionHashOfBlob (const std::string& sha256)
    {
        std::FILE* f = std::fopen (blobPath (sha256).c_str(), "rb");
        if (f == nullptr)
            return std::nullopt;
        SessionHash hash;
        std::vector<char> buffer (std::size_t (1) << 20);
        std::size_t n;
        while ((n = std::fread (buffer.data(), 1, buffer.size(), f)) > 0)
            hash.update (buffer.data(), n);
        const bool failed = std::ferror (f) != 0;
        std::fclose (f);
        if (failed)
            return std::nullopt;
        return hash.finishHex();
    }

    //------------------------------------------------------------------------------------------
    void handleUpload (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        const auto temporary = temporaryPath();
        std::FILE* f = std::fopen (temporary.c_str(), "wb");
        if (f == nullptr)
            throw std::runtime_error ("cannot create a temporary file");

        Sha256 sha;
        std::size_t size = 0;
        const auto result = readBody (req, res, reader, options.maxUploadBytes,
                                      [&] (const char* d, std::size_t n)
                                      {
                                          sha.update (d, n);
                                          size += n;
                                          return std::fwrite (d, 1, n, f) == n;
                                      });
        const bool closed = syncAndClose (f);
        std::error_code ec;
        if (answerBodyProblem (result, res, options.maxUploadBytes))
        {
            fs::remove (temporary, ec);
            return;
        }
        if (! closed)
        {
            fs::remove (temporary, ec);
            throw std::runtime_error ("cannot write an upload");
        }
        if (size == 0)
        {
            fs::remove (temporary, ec);
            sendError (res, 400, "The upload is empty");
            return;
        }
        const auto key = sha.finishHex();
        settleBlob (temporary, key);
        db->addBlob (key, std::int64_t (size), cleanText (req.get_header_value ("X-File-Name"), 255), nowMs());
        sendJson (res, 200, json{ { "success", true }, { "fileKey", key }, { "size", size } });
    }

    //------------------------------------------------------------------------------------------
    void handleNotarize (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        // `raw` keeps the body: the fingerprint is its hash and `rawMembers` point into it.
        std::string raw;
        std::map<std::string, RawMember> rawMembers;
        const auto manifest = readJsonObject (req, res, reader, options.maxManifestBytes, &raw, &rawMembers);
        if (! manifest)
            return;

        Fields f (*manifest);
        ZintRecord record;
        record.manifestId = f.text ("manifestId", 128);
        record.manifestHash = f.text ("manifestHash", 128);
        record.projectPath = f.text ("projectPath", 4096);
        record.projectName = f.text ("projectName", 255);
        record.sessionFilePath = f.text ("sessionFilePath", 4096);
        const auto fileName = f.optionalText ("sessionFileName", 255);
        const auto fileKey = f.optionalText ("sessionFileKey", 64);
        const auto accountId = f.optionalText ("accountId", 128);
        const auto accountIds = f.optionalTextArray ("accountIds", 100, 128);
        const auto primaryAccounts = f.optionalTextArray ("primaryAccounts", 100, 128);
        const auto ownerAccounts = f.optionalTextArray ("ownerAccounts", 100, 128);
        const auto contributorRoles = f.optionalTextArray ("contributorRoles", 100, 128);
        if (! f.ok())
            return sendError (res, 400, f.problem());

        if (record.manifestHash.size() < 64 ||
            ! std::all_of (record.manifestHash.begin(), record.manifestHash.end(),
                           [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return sendError (res, 400, "\"manifestHash\" must be at least 64 lower-case hexadecimal digits");

        const bool embedded = f.has ("sessionFileBase64");
        if (embedded && fileKey)
            return sendError (res, 400, "Send either \"sessionFileKey\" or \"sessionFileBase64\", not both");
        if ((embedded || fileKey) && ! fileName)
            return sendError (res, 400, "\"sessionFileName\" must come with the session file");
        if (fileKey && ! isLowerHex (*fileKey, 64))
            return sendError (res, 400, "\"sessionFileKey\" is not a file key of this service");

        if (f.has ("sessionData"))
        {
            const auto& data = manifest->at ("sessionData");
            if (! data.is_object())
                return sendError (res, 400, "\"sessionData\" must be an object");
            Fields sd (data);
            const auto code = sd.text ("corvaleSessionId", 6);
            record.osName = sd.text ("osName", 128, true);
            if (! sd.ok())
                return sendError (res, 400, "sessionData: " + sd.problem());
            if (! isSessionCode (code))
                return sendError (res, 400, "sessionData: \"corvaleSessionId\" is not a session code");
            record.sessionCode = code;
        }
        else if (fileKey)
            return sendError (res, 400, "Missing \"sessionData\"");

        // The session file's bytes, when they came along, must give the hash the manifest names.
        std::optional<std::string> computedHash;
        if (embedded)
        {
            const auto& value = manifest->at ("sessionFileBase64");
            const auto rawBase64 = rawMembers.find ("sessionFileBase64");
            if (! value.is_string() || rawBase64 == rawMembers.end())
                return sendError (res, 400, "\"sessionFileBase64\" must be a string");
            std::optional<std::string> unescaped;
            if (rawBase64->second.escaped)
                unescaped = unescapeJson (rawBase64->second.text);
            const auto bytes = decodeBase64 (unescaped ? std::string_view (*unescaped) : rawBase64->second.text);
            if (! bytes)
                return sendError (res, 400, "\"sessionFileBase64\" is not valid Base64");
            if (bytes->empty())
                return sendError (res, 400, "\"sessionFileBase64\" is empty");
            computedHash = SessionHash::of (*bytes);
            if (*computedHash == record.manifestHash)
            {
                record.fileSha256 = Sha256::hex (*bytes);
                record.fileSize = std::int64_t (bytes->size());
                storeBytes (*record.fileSha256, *bytes, *fileName);
            }
            record.fileSource = "embedded";
        }
        else if (fileKey)
        {
            const auto size = db->blobSize (*fileKey);
            if (! size)
                return sendError (res, 404, "Unknown \"sessionFileKey\"");
            computedHash = sessionHashOfBlob (*fileKey);
            if (! computedHash)
                throw std::runtime_error ("a stored upload cannot be read");
            record.fileSha256 = *fileKey;
            record.fileSize = *size;
            record.fileSource = "upload";
        }
        else
            record.fileSource = "none";

        if (computedHash && *computedHash != record.manifestHash)
            return sendJson (res, 422,
                             json{ { "success", false },
                                   { "error", "\"manifestHash\" does not match the session file" },
                                   { "computedHash", *computedHash } });

        record.hashVerified = computedHash.has_value();
        record.fingerprint = Sha256::hex (raw);
        record.sessionFileName = fileName.value_or (std::string());
        record.accountId = accountId.value_or (std::string());
        json accounts = json::object();
        if (accountIds)
            accounts["accountIds"] = *accountIds;
        if (primaryAccounts)
            accounts["primaryAccounts"] = *primaryAccounts;
        if (ownerAccounts)
            accounts["ownerAccounts"] = *ownerAccounts;
        if (contributorRoles)
            accounts["contributorRoles"] = *contributorRoles;
        record.accountsJson = accounts.dump();
        record.receivedMs = nowMs();

        // The exact bytes are kept under their own hash, which is the fingerprint.
        storeBytes (record.fingerprint, raw, "manifest.json");

        std::string receiptProblem;
        const auto receiptFolder =
            options.writeReceipts
                ? ReceiptFolder::open (options.receiptsRoot, record.projectPath, record.sessionFilePath, receiptProblem)
                : std::nullopt;

        record = db->addZint (std::move (record), receiptFolder ? receiptFolder->highestExisting() : 0);

        json answer{ { "success", true },
                     { "fingerprintHash", record.fingerprint },
                     { "zintId", record.id },
                     { "zintNumber", record.zintNumber },
                     { "hashVerified", record.hashVerified } };

        if (options.writeReceipts)
        {
            std::optional<std::string> name;
            if (receiptFolder)
                name = receiptFolder->write (record.zintNumber, receiptText (record) + "\n", receiptProblem);
            if (name)
            {
                db->setReceiptName (record.id, *name);
                answer["receipt"] = json{ { "written", true }, { "name", *name } };
            }
            else
                answer["receipt"] = json{ { "written", false }, { "reason", receiptProblem } };
        }
        sendJson (res, 200, answer);
    }

    std::string receiptText (const ZintRecord& r)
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
        receipt["log"] = log->receiptPart (r.id);
        return receipt.dump (2, ' ', false, json::error_handler_t::replace);
    }

    //------------------------------------------------------------------------------------------
    static void sendAnswer (httplib::Response& res, const LogService::Answer& answer)
    {
        sendJson (res, answer.status, answer.body);
    }

    void handleCheckpoint (const httplib::Request&, httplib::Response& res)
    {
        res.status = 200;
        res.set_header ("Cache-Control", "no-store");
        res.set_content (log->checkpoint(), "text/plain; charset=utf-8");
    }

    void handleReceiptDownload (const httplib::Request& req, httplib::Response& res)
    {
        const auto id = std::strtoll (req.matches[1].str().c_str(), nullptr, 10);
        const auto zint = req.matches[1].length() <= 15 ? db->findZint (id) : std::nullopt;
        if (! zint)
            return sendError (res, 404, "Unknown Zint");
        auto stem = fs::path (zint->sessionFilePath).stem().string();
        stem = cleanText (stem.empty() ? zint->projectName : stem, 200);
        std::replace_if (
            stem.begin(), stem.end(), [] (char c) { return c == '"' || c == '\\' || c == '/'; }, '_');
        res.status = 200;
        res.set_header ("Cache-Control", "no-store");
        res.set_header ("Content-Disposition",
                        "attachment; filename=\"" + ReceiptFolder::receiptName (stem, zint->zintNumber) + "\"");
        res.set_content (receiptText (*zint) + "\n", "application/json");
    }

    //------------------------------------------------------------------------------------------
    std::string connectPageUrl (const std::string& code, const std::string& pairingId) const
    {
        auto url = publicBase + "/connect?code=" + urlEscape (code);
        if (! pairingId.empty())
            url += "&pair=" + urlEscape (pairingId);
        return url;
    }

    std::string pairingStatus (const Pairing& p) const
    {
        if (p.accountId)
            return "completed";
        return nowMs() - p.createdMs > options.pairingLifetimeMs ? "expired" : "pending";
    }

    void handlePairInitiate (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        const auto body = readJsonObject (req, res, reader, options.maxJsonBytes);
        if (! body)
            return;
        Fields f (*body);
        const auto deviceName = f.text ("deviceName", 256);
        const auto code = f.text ("sessionCode", 6);
        if (! f.ok())
            return sendError (res, 400, f.problem());
        if (! isSessionCode (code))
            return sendError (res, 400, "\"sessionCode\" is not a session code");

        const auto pairing = db->createPairing (code, deviceName, nowMs());
        sendJson (res, 200,
                  json{ { "success", true },
                        { "pairingId", pairing.id },
                        { "sessionCode", code },
                        { "qrCodeUrl", publicBase + "/api/qr/pair/" + pairing.id + ".png" },
                        { "connectUrl", connectPageUrl (code, pairing.id) },
                        { "expiresInSeconds", options.pairingLifetimeMs / 1000 } });
    }

    void handlePairStatus (const httplib::Request& req, httplib::Response& res)
    {
        const auto pairing = db->findPairing (req.matches[1]);
        if (! pairing)
            return sendError (res, 404, "Unknown pairing id");
        json answer{ { "success", true },
                     { "pairingId", pairing->id },
                     { "sessionCode", pairing->sessionCode },
                     { "status", pairingStatus (*pairing) } };
        if (pairing->accountId)
        {
            const auto account = db->findAccount (*pairing->accountId);
            answer["accountId"] = *pairing->accountId;
            answer["alias"] = account ? account->alias : std::string();
            answer["displayName"] = account ? account->displayName : std::string();
        }
        sendJson (res, 200, answer);
    }

    void sendQr (httplib::Response& res, const std::string& text)
    {
        const auto png = renderQrPng (text);
        if (! png)
            throw std::runtime_error ("cannot draw a QR code");
        res.status = 200;
        res.set_header ("Cache-Control", "no-store");
        res.set_content (*png, "image/png");
    }

    void handleQrConnect (const httplib::Request& req, httplib::Response& res)
    {
        if (! req.has_param ("code"))
            return sendError (res, 400, "Missing \"code\"");
        const auto code = req.get_param_value ("code");
        if (! isSessionCode (code))
            return sendError (res, 400, "\"code\" is not a session code");
        std::string pairingId;
        if (req.has_param ("pair") && ! req.get_param_value ("pair").empty())
        {
            pairingId = req.get_param_value ("pair");
            const auto pairing = isLowerHex (pairingId, 32) ? db->findPairing (pairingId) : std::nullopt;
            if (! pairing)
                return sendError (res, 404, "Unknown pairing id");
            if (pairing->sessionCode != code)
                return sendError (res, 400, "The pairing belongs to another session");
        }
        sendQr (res, connectPageUrl (code, pairingId));
    }

    void handleQrPairing (const httplib::Request& req, httplib::Response& res)
    {
        const auto pairing = db->findPairing (req.matches[1]);
        if (! pairing)
            return sendError (res, 404, "Unknown pairing id");
        sendQr (res, connectPageUrl (pairing->sessionCode, pairing->id));
    }

    static json memberJson (const Member& m)
    {
        return json{ { "accountId", m.accountId },
                     { "role", m.role },
                     { "alias", m.alias },
                     { "displayName", m.displayName },
                     { "contributorRoles", m.contributorRoles } };
    }

    void handleSessionWallets (const httplib::Request& req, httplib::Response& res)
    {
        const std::string code = req.matches[1];
        if (! isSessionCode (code))
            return sendError (res, 400, "Not a session code");
        if (! db->findSession (code))
            return sendError (res, 404, "Unknown session code");
        json accounts = json::array();
        for (const auto& m : db->members (code))
            accounts.push_back (memberJson (m));
        sendJson (res, 200, json{ { "success", true }, { "sessionCode", code }, { "accounts", accounts } });
    }

    void handleAliases (const httplib::Request& req, httplib::Response& res)
    {
        if (! req.has_param ("ids"))
            return sendError (res, 400, "Missing \"ids\"");
        std::string problem;
        const auto ids = parseIdList (req.get_param_value ("ids"), 100, problem);
        if (! ids)
            return sendError (res, 400, problem);

        json info = json::object();
        json unknown = json::array();
        for (const auto& id : *ids)
        {
            const auto account = id.size() <= 128 ? db->findAccount (id) : std::nullopt;
            if (account)
                info[id] = json{ { "alias", account->alias }, { "displayName", account->displayName } };
            else
                unknown.push_back (cleanText (id, 128));
        }
        sendJson (res, 200, json{ { "success", true }, { "accountInfo", info }, { "unknownIds", unknown } });
    }

    void handleRemoveContributor (const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader)
    {
        const auto body = readJsonObject (req, res, reader, options.maxJsonBytes);
        if (! body)
            return;
        Fields f (*body);
        const auto accountId = f.text ("removedAccountId", 128);
        const auto code = f.text ("sessionCode", 6);
        if (! f.ok())
            return sendError (res, 400, f.problem());
        if (! isSessionCode (code))
            return sendError (res, 400, "\"sessionCode\" is not a session code");
        if (! db->findSession (code))
            return sendError (res, 404, "Unknown session code");
        if (! db->removeMember (code, accountId))
            return sendError (res, 404, "That account is not a contributor of this session");
        sendJson (res, 200, json{ { "success", true }, { "removedAccountId", accountId }, { "sessionCode", code } });
    }

    void handleConnect (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
    {
        const auto body = readJsonObject (req, res, reader, options.maxJsonBytes);
        if (! body)
            return;
        Fields f (*body);
        Store::ConnectRequest request;
        request.sessionCode = f.text ("sessionCode", 6);
        request.pairingId = f.optionalText ("pairingId", 64);
        request.accountId = f.optionalText ("accountId", 128);
        request.contributorRoles = f.optionalTextArray ("contributorRoles", 10, 40);
        if (! request.accountId)
        {
            request.newAlias = trim (f.text ("alias", 40));
            request.newDisplayName = trim (f.optionalText ("displayName", 80, true).value_or (std::string()));
            if (f.ok() && request.newAlias.empty())
                f.fail ("\"alias\" must not be empty");
            if (request.newDisplayName.empty())
                request.newDisplayName = request.newAlias;
        }
        if (! f.ok())
            return sendError (res, 400, f.problem());
        if (! isSessionCode (request.sessionCode))
            return sendError (res, 400, "\"sessionCode\" is not a session code");
        if (request.pairingId && ! isLowerHex (*request.pairingId, 32))
            return sendError (res, 404, "Unknown pairing id");

        request.nowMs = nowMs();
        request.pairingLifetimeMs = options.pairingLifetimeMs;
        const auto result = db->connect (request);
        switch (result.outcome)
        {
            case Store::ConnectOutcome::unknownAccount:
                return sendError (res, 404, "Unknown account id");
            case Store::ConnectOutcome::unknownPairing:
                return sendError (res, 404, "Unknown pairing id");
            case Store::ConnectOutcome::pairingOfOtherSession:
                return sendError (res, 409, "The pairing belongs to another session");
            case Store::ConnectOutcome::pairingCompleted:
                return sendError (res, 409, "This pairing has already been completed");
            case Store::ConnectOutcome::pairingExpired:
                return sendError (res, 410, "This pairing has expired; show a fresh QR code");
            case Store::ConnectOutcome::connected:
                break;
        }
        sendJson (res, 200,
                  json{ { "success", true },
                        { "sessionCode", request.sessionCode },
                        { "accountId", result.account.id },
                        { "alias", result.account.alias },
                        { "displayName", result.account.displayName },
                        { "role", result.role },
                        { "alreadyMember", result.alreadyMember } });
    }

    //------------------------------------------------------------------------------------------
    void sendHtml (httplib::Response& res, int status, const std::string& html)
    {
        res.status = status;
        res.set_header ("Cache-Control", "no-store");
        res.set_header ("X-Content-Type-Options", "nosniff");
        res.set_header ("Content-Security-Policy", "default-src 'none'; script-src 'self'; connect-src 'self'; "
                                                   "style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; "
                                                   "frame-ancestors 'none'; base-uri 'none'");
        res.set_content (html, "text/html; charset=utf-8");
    }

    void handleCatalog (const httplib::Request& req, httplib::Response& res)
    {
        std::optional<std::string> code;
        if (req.has_param ("code"))
            code = req.get_param_value ("code");
        // A marker that is not one of ours shows the newest page.
        CatalogPlace place;
        if (req.has_param ("before"))
            place.zintsBefore = parsePageMarker (req.get_param_value ("before")).value_or (0);
        if (req.has_param ("sessions_before"))
            place.sessionsBefore = parsePageMarker (req.get_param_value ("sessions_before")).value_or (0);
        const auto view = logView();
        sendHtml (res, 200,
                  catalogPage (*db, code, db->openPairings (nowMs() - options.pairingLifetimeMs, 20), place, &view));
    }

    LogView logView()
    {
        const auto health = log->health();
        LogView view;
        view.size = health.size;
        view.rootHex = toHex (health.root);
        view.publicKey = log->verifier().text();
        view.indexOf = [this] (std::int64_t id) { return log->indexOf (id); };
        view.problemWith = [this] (const ZintRecord& z) { return log->problemWith (z); };
        return view;
    }

    void handleConnectPage (const httplib::Request& req, httplib::Response& res)
    {
        const auto code = req.has_param ("code") ? req.get_param_value ("code") : std::string();
        const auto pairingId = req.has_param ("pair") ? req.get_param_value ("pair") : std::string();
        ConnectPageState state;
        state.code = code;
        state.pairingId = pairingId;
        int status = 200;
        if (! isSessionCode (code))
        {
            state.problem = "This link does not name a session. Scan the code in the plug-in again.";
            status = 400;
        }
        else if (! pairingId.empty())
        {
            const auto pairing = isLowerHex (pairingId, 32) ? db->findPairing (pairingId) : std::nullopt;
            if (! pairing || pairing->sessionCode != code)
            {
                state.problem = "This pairing is not known. Scan the code in the plug-in again.";
                status = 404;
            }
            else if (const auto s = pairingStatus (*pairing); s != "pending")
                state.problem = s == "completed" ? "This pairing has already been completed."
                                                 : "This pairing has expired. Scan a fresh code in the plug-in.";
        }
        state.accounts = db->listAccounts (200);
        sendHtml (res, status, connectPage (state));
    }

    //------------------------------------------------------------------------------------------
    void addRoute (const std::string& pattern, std::vector<std::string> methods, std::string notFound = {})
    {
        routes.push_back ({ pattern, std::move (methods), std::move (notFound) });
    }

    std::size_t limitFor (const std::string& path) const
    {
        if (path == "/api/notarize/upload-als")
            return options.maxUploadBytes;
        if (path == "/api/notarize")
            return options.maxManifestBytes;
        return options.maxJsonBytes;
    }

    /** For addresses no handler took: 405 for a known address used with the wrong method, else 404. */
    void answerUnrouted (const httplib::Request& req, httplib::Response& res)
    {
        const auto method = req.method == "HEAD" ? std::string ("GET") : req.method;
        for (const auto& route : routes)
        {
            if (! pathMatches (req.path, route.pattern))
                continue;
            if (std::find (route.methods.begin(), route.methods.end(), method) == route.methods.end())
            {
                std::string allow;
                for (const auto& m : route.methods)
                    allow += (allow.empty() ? "" : ", ") + m;
                res.set_header ("Allow", allow);
                return sendError (res, 405, "Use " + allow + " for " + req.path);
            }
            return sendError (res, 404, route.notFound.empty() ? "Not found" : route.notFound);
        }
        sendError (res, 404, "No such endpoint: " + req.path);
    }

    void setUpRoutes()
    {
        addRoute ("/api/notarize/upload-als", { "PUT" });
        addRoute ("/api/notarize", { "POST" });
        addRoute ("/api/pair/initiate", { "POST" });
        addRoute ("/api/pair/*", { "GET" }, "Unknown pairing id");
        addRoute ("/api/qr/connect", { "GET" });
        addRoute ("/api/qr/pair/*", { "GET" }, "Unknown pairing id");
        addRoute ("/api/session/*/wallets", { "GET" }, "Unknown session code");
        addRoute ("/api/accounts/aliases", { "GET" });
        addRoute ("/api/accounts/sessions/remove-contributor", { "POST" });
        addRoute ("/api/connect", { "POST" });
        addRoute ("/api/health", { "GET" });
        addRoute ("/api/log/checkpoint", { "GET" });
        addRoute ("/api/log/key", { "GET" });
        addRoute ("/api/log/proof/inclusion", { "GET" });
        addRoute ("/api/log/proof/consistency", { "GET" });
        addRoute ("/api/log/leaf/*", { "GET" }, "No such leaf");
        addRoute ("/api/log/lookup", { "GET" });
        addRoute ("/api/log/receipt/*", { "GET" }, "Unknown Zint");
        addRoute ("/", { "GET" });
        addRoute ("/connect", { "GET" });
        addRoute ("/verify", { "GET" });
        addRoute ("/static/verify.js", { "GET" });
        addRoute ("/static/connect.js", { "GET" });

        using Req = const httplib::Request&;
        using Res = httplib::Response&;
        using Reader = const httplib::ContentReader&;

        http.Put ("/api/notarize/upload-als", [this] (Req q, Res r, Reader c) { handleUpload (q, r, c); });
        http.Post ("/api/notarize", [this] (Req q, Res r, Reader c) { handleNotarize (q, r, c); });
        http.Post ("/api/pair/initiate", [this] (Req q, Res r, Reader c) { handlePairInitiate (q, r, c); });
        http.Get ("/api/pair/([0-9a-f]{32})", [this] (Req q, Res r) { handlePairStatus (q, r); });
        http.Get ("/api/qr/connect", [this] (Req q, Res r) { handleQrConnect (q, r); });
        http.Get ("/api/qr/pair/([0-9a-f]{32})\\.png", [this] (Req q, Res r) { handleQrPairing (q, r); });
        http.Get ("/api/session/([^/]+)/wallets", [this] (Req q, Res r) { handleSessionWallets (q, r); });
        http.Get ("/api/accounts/aliases", [this] (Req q, Res r) { handleAliases (q, r); });
        http.Post ("/api/accounts/sessions/remove-contributor",
                   [this] (Req q, Res r, Reader c) { handleRemoveContributor (q, r, c); });
        http.Post ("/api/connect", [this] (Req q, Res r, Reader c) { handleConnect (q, r, c); });
        http.Get ("/api/health", [] (Req, Res r) { sendJson (r, 200, json{ { "success", true } }); });
        http.Get ("/api/log/checkpoint", [this] (Req q, Res r) { handleCheckpoint (q, r); });
        http.Get ("/api/log/key", [this] (Req, Res r) { sendAnswer (r, log->keyAnswer()); });
        http.Get ("/api/log/proof/inclusion",
                  [this] (Req q, Res r) { sendAnswer (r, log->inclusionAnswer (q.params)); });
        http.Get ("/api/log/proof/consistency",
                  [this] (Req q, Res r) { sendAnswer (r, log->consistencyAnswer (q.params)); });
        http.Get ("/api/log/leaf/([^/]+)", [this] (Req q, Res r) { sendAnswer (r, log->leafAnswer (q.matches[1])); });
        http.Get ("/api/log/lookup", [this] (Req q, Res r) { sendAnswer (r, log->lookupAnswer (q.params)); });
        http.Get ("/api/log/receipt/([0-9]+)", [this] (Req q, Res r) { handleReceiptDownload (q, r); });
        http.Get ("/", [this] (Req q, Res r) { handleCatalog (q, r); });
        http.Get ("/connect", [this] (Req q, Res r) { handleConnectPage (q, r); });
        http.Get ("/verify", [this] (Req, Res r) { sendHtml (r, 200, verifyPage (logView())); });
        http.Get ("/static/verify.js",
                  [] (Req, Res r)
                  {
                      r.set_header ("Cache-Control", "no-store");
                      r.set_content (verifyScript(), "text/javascript; charset=utf-8");
                  });
        http.Get ("/static/connect.js",
                  [] (Req, Res r)
                  {
                      r.set_header ("Cache-Control", "no-store");
                      r.set_content (connectScript(), "text/javascript; charset=utf-8");
                  });

        // Whatever is left: read (and drop) any body, then say why nothing answered.
        auto drainThenAnswer = [this] (Req q, Res r, Reader c)
        {
            const auto result =
                readBody (q, r, c, options.maxJsonBytes, [] (const char*, std::size_t) { return true; });
            if (! answerBodyProblem (result, r, options.maxJsonBytes))
                answerUnrouted (q, r);
        };
        http.Get (".*", [this] (Req q, Res r) { answerUnrouted (q, r); });
        http.Options (".*", [this] (Req q, Res r) { answerUnrouted (q, r); });
        http.Post (".*", drainThenAnswer);
        http.Put (".*", drainThenAnswer);
        http.Patch (".*", drainThenAnswer);
        http.Delete (".*", drainThenAnswer);

        // Errors httplib raises itself (bad request lines, unknown methods, limits) still answer JSON.
        http.set_error_handler (httplib::Server::HandlerWithResponse (
            [] (Req q, Res r)
            {
                if (! r.body.empty())
                    return httplib::Server::HandlerResponse::Unhandled;
                static const std::vector<std::string> known{
                    "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"
                };
                if (r.status == 400 && ! q.method.empty() &&
                    std::find (known.begin(), known.end(), q.method) == known.end())
                    r.status = 405;
                sendError (r, r.status, reasonPhrase (r.status));
                return httplib::Server::HandlerResponse::Handled;
            }));
        http.set_exception_handler (
            [this] (Req q, Res r, std::exception_ptr error)
            {
                std::string what = "unknown";
                try
                {
                    if (error)
                        std::rethrow_exception (error);
                }
                catch (const std::exception& e)
                {
                    what = e.what();
                }
                catch (...)
                {
                }
                if (options.logRequests)
                    std::fprintf (stderr, "corvale-dev: %s %s failed: %s\n", q.method.c_str(), q.path.c_str(),
                                  what.c_str());
                sendError (r, 500, "Internal error");
            });
        if (options.logRequests)
            http.set_logger ([] (Req q, const httplib::Response& r)
                             { std::fprintf (stderr, "%s %s -> %d\n", q.method.c_str(), q.path.c_str(), r.status); });

        // A client that asks before sending learns of a body that is too large before sending it.
        http.set_expect_100_continue_handler (
            [this] (Req q, Res r)
            {
                const auto limit = limitFor (q.path);
                if (q.has_header ("Content-Length") &&
                    std::strtoull (q.get_header_value ("Content-Length").c_str(), nullptr, 10) > limit)
                {
                    r.set_header ("Connection", "close");
                    sendError (r, 413, "The request body is larger than " + std::to_string (limit) + " bytes");
                    return 413;
                }
                return 100;
            });
        http.set_payload_max_length (options.maxUploadBytes + drainAllowance);
        // Only the front door connects here, one request per connection, and it feeds each request as
        // fast as the client allows; so a short wait means a client stalled within its grace.
        http.set_keep_alive_max_count (1);
        http.set_tcp_nodelay (true);
        http.set_read_timeout (options.connectionLimits.rateGraceSeconds + 2);
        http.set_write_timeout (30);
    }
};

//==============================================================================================
CorvaleServer::CorvaleServer (ServerOptions options)
    : impl (std::make_unique<Impl> (std::move (options)))
{
}

CorvaleServer::~CorvaleServer()
{
    stop();
}

int CorvaleServer::start (const std::string& host, int port)
{
    if (impl->thread.joinable())
        throw std::logic_error ("the server is already running");

    const fs::path data (impl->options.dataDir.empty() ? "." : impl->options.dataDir);
    impl->blobDir = data / "blobs";
    impl->tmpDir = data / "tmp";
    fs::create_directories (impl->blobDir);
    fs::create_directories (impl->tmpDir);
    // Left-overs of uploads that were cut off.
    for (const auto& entry : fs::directory_iterator (impl->tmpDir))
    {
        std::error_code ec;
        fs::remove (entry.path(), ec);
    }
    if (! impl->db)
        impl->db = std::make_unique<Store> ((data / "corvale.sqlite3").string());
    if (! impl->log)
        impl->log = std::make_unique<LogService> (*impl->db, (data / "log-key").string());

    if (impl->routes.empty())
        impl->setUpRoutes();

    // The workers listen on loopback only; clients reach them through the front door.
    const int workersPort = impl->http.bind_to_any_port ("127.0.0.1");
    if (workersPort <= 0)
        throw std::runtime_error ("cannot listen on loopback");
    impl->front = std::make_unique<FrontDoor> (impl->options.connectionLimits, workersPort);
    int bound = -1;
    try
    {
        bound = impl->front->listen (host, port);
    }
    catch (...)
    {
        impl->front.reset();
        impl->http.stop();
        throw;
    }
    impl->boundPort = bound;
    const auto hostInUrl = host.find (':') != std::string::npos ? "[" + host + "]" : host;
    impl->boundUrl = "http://" + hostInUrl + ":" + std::to_string (bound);
    impl->publicBase = impl->options.publicUrl.empty() ? impl->boundUrl : impl->options.publicUrl;
    while (! impl->publicBase.empty() && impl->publicBase.back() == '/')
        impl->publicBase.pop_back();

    impl->thread = std::thread ([this] { impl->http.listen_after_bind(); });
    // stop() only reaches a server that has started listening.
    for (int i = 0; i < 2000 && ! impl->http.is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    impl->front->start();
    return bound;
}

void CorvaleServer::stop()
{
    if (! impl->thread.joinable())
        return;
    if (impl->front)
        impl->front->stop();
    impl->http.stop();
    impl->thread.join();
}

int CorvaleServer::port() const
{
    return impl->boundPort;
}
std::string CorvaleServer::baseUrl() const
{
    return impl->boundUrl;
}
std::string CorvaleServer::publicUrl() const
{
    return impl->publicBase;
}

std::string CorvaleServer::logPublicKey() const
{
    return impl->log ? impl->log->verifier().text() : std::string();
}

Store& CorvaleServer::store()
{
    if (! impl->db)
        throw std::logic_error ("the server has not been started");
    return *impl->db;
}

} // namespace corvale
