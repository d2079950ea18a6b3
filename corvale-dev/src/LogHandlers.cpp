/*
 * Adapts the log's HTTP addresses to LogService. Each handler passes the query parameters or the
 * first path capture to one LogService method and writes the returned status and body as JSON.
 * checkpoint instead answers the signed note as plain text, and receipt serves a Zint's receipt as
 * a file download.
 */
#include "LogHandlers.h"

#include "Http.h"
#include "Receipts.h"
#include "Text.h"

#include <algorithm>
#include <filesystem>

namespace corvale
{
namespace
{
void send (httplib::Response& res, const LogService::Answer& answer)
{
    sendJson (res, answer.status, answer.body);
}
} // namespace

void LogHandlers::checkpoint (const httplib::Request&, httplib::Response& res)
{
    sendText (res, ctx.log.checkpoint(), "text/plain; charset=utf-8");
}

void LogHandlers::key (const httplib::Request&, httplib::Response& res)
{
    send (res, ctx.log.keyAnswer());
}

void LogHandlers::inclusion (const httplib::Request& req, httplib::Response& res)
{
    send (res, ctx.log.inclusionAnswer (req.params));
}

void LogHandlers::consistency (const httplib::Request& req, httplib::Response& res)
{
    send (res, ctx.log.consistencyAnswer (req.params));
}

void LogHandlers::leaf (const httplib::Request& req, httplib::Response& res)
{
    send (res, ctx.log.leafAnswer (req.matches[1]));
}

void LogHandlers::lookup (const httplib::Request& req, httplib::Response& res)
{
    send (res, ctx.log.lookupAnswer (req.params));
}

void LogHandlers::receipt (const httplib::Request& req, httplib::Response& res)
{
    const auto id = std::strtoll (req.matches[1].str().c_str(), nullptr, 10);
    // A capture longer than 15 characters is answered 404 without a lookup, which keeps the parsed
    // id well inside the range of strtoll.
    const auto zint = req.matches[1].length() <= 15 ? ctx.store.findZint (id) : std::nullopt;
    if (! zint)
        return sendError (res, 404, "Unknown Zint");
    auto stem = std::filesystem::path (zint->sessionFilePath).stem().string();
    // The stem comes from the session file's name, else the project name. Quotes, backslashes and
    // slashes become underscores so the stem cannot break out of the quoted Content-Disposition
    // filename.
    stem = cleanText (stem.empty() ? zint->projectName : stem, 200);
    std::replace_if (
        stem.begin(), stem.end(), [] (char c) { return c == '"' || c == '\\' || c == '/'; }, '_');
    const auto text = ctx.log.receiptText (*zint) + "\n";
    res.set_header ("Content-Disposition",
                    "attachment; filename=\"" + ReceiptFolder::receiptName (stem, zint->zintNumber) + "\"");
    sendText (res, text, "application/json");
}

} // namespace corvale
