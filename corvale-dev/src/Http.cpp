/*
 * Sends the service's answers and reads request bodies within a byte limit. readBody checks
 * Content-Encoding and the announced Content-Length before reading, then streams chunks to a
 * caller's sink while counting them. answerBodyProblem turns any result but ok into a JSON error
 * answer. readJsonObject chains both with parseObject, so a handler gets either an object or an
 * answer that is already written. A body refused for size is drained when it is only a little over
 * the limit, so the client still reads the 413; otherwise the connection is marked to close.
 */
#include "Http.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace corvale
{
using json = nlohmann::json;

namespace
{
constexpr int maxJsonDepth = 32;
/** Far more than any request of the plug-in or the pages holds; keeps the parsed form near the body's size. */
constexpr std::size_t maxJsonValues = 20000;

// An empty body is refused here with a message of its own. Anything else goes to
// parseBoundedObject, which sets error when it fails and, when raws is given, receives the names
// of the members to keep apart from the parsed object.
std::optional<json> parseObject (const std::string& body, std::string& error, std::map<std::string, RawMember>* raws)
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
} // namespace

void sendJson (httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_header ("Cache-Control", "no-store");
    // Compact output that does not escape non-ASCII; invalid UTF-8 in a message becomes U+FFFD
    // instead of making dump throw.
    res.set_content (body.dump (-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendError (httplib::Response& res, int status, const std::string& message)
{
    sendJson (res, status, json{ { "success", false }, { "error", message } });
}

void sendHtml (httplib::Response& res, int status, const std::string& html)
{
    res.status = status;
    res.set_header ("Cache-Control", "no-store");
    res.set_header ("X-Content-Type-Options", "nosniff");
    // Scripts, fetches and images may come only from the page's own origin, and forms may post
    // only there. Inline styles are allowed, the page cannot be framed and it cannot change its
    // base address.
    res.set_header ("Content-Security-Policy", "default-src 'none'; script-src 'self'; connect-src 'self'; "
                                               "style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; "
                                               "frame-ancestors 'none'; base-uri 'none'");
    res.set_content (html, "text/html; charset=utf-8");
}

void sendText (httplib::Response& res, const std::string& text, const char* contentType)
{
    res.status = 200;
    res.set_header ("Cache-Control", "no-store");
    res.set_content (text, contentType);
}

// Statuses not listed, for example 401, get the generic "Request failed".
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

BodyResult readBody (const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     std::size_t limit, const std::function<bool (const char*, std::size_t)>& sink)
{
    const auto encoding = req.get_header_value ("Content-Encoding");
    if (! encoding.empty() && encoding != "identity")
    {
        // The body stays unread, so the connection is closed rather than reused with those bytes
        // still waiting in it.
        res.set_header ("Connection", "close");
        return BodyResult::badEncoding;
    }
    if (req.has_header ("Content-Length"))
    {
        // A value that is not a number reads as 0 and passes, which leaves the running count below
        // to enforce the limit. With a 1 MiB limit, a declared 5 MiB is within limit plus the 8
        // MiB drainAllowance and is read and dropped before the 413; a declared 20 MiB closes the
        // connection unread.
        const auto declared = std::strtoull (req.get_header_value ("Content-Length").c_str(), nullptr, 10);
        if (declared > limit)
        {
            if (declared <= limit + drainAllowance)
                reader ([] (const char*, std::size_t) { return true; });
            else
                res.set_header ("Connection", "close");
            return BodyResult::tooLarge;
        }
    }
    std::size_t total = 0;
    bool over = false, sinkFailed = false;
    // Chunks past the limit no longer reach the sink. Returning false aborts the read, which
    // happens once the total passes limit plus drainAllowance or when the sink refuses a chunk.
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
        // A body over the limit that was fully drained leaves the connection usable; only an
        // aborted read must close it.
        if (! complete)
            res.set_header ("Connection", "close");
        return BodyResult::tooLarge;
    }
    if (sinkFailed || ! complete)
    {
        res.set_header ("Connection", "close");
        return BodyResult::failed;
    }
    return BodyResult::ok;
}

// True when an error answer was written and the caller must stop; the final return covers a value
// outside the enum.
bool answerBodyProblem (BodyResult result, httplib::Response& res, std::size_t limit)
{
    switch (result)
    {
        case BodyResult::ok:
            return false;
        case BodyResult::tooLarge:
            sendError (res, 413, "The request body is larger than " + std::to_string (limit) + " bytes");
            return true;
        case BodyResult::badEncoding:
            sendError (res, 415, "Compressed request bodies are not accepted");
            return true;
        case BodyResult::failed:
            sendError (res, 400, "The request body could not be read");
            return true;
    }
    return true;
}

std::optional<json> readJsonObject (const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader, std::size_t limit, std::string* rawBody,
                                    std::map<std::string, RawMember>* raws)
{
    std::string local;
    auto& body = rawBody != nullptr ? *rawBody : local;
    // One buffer of the announced size, so a large body is never copied while it grows.
    if (req.has_header ("Content-Length"))
    {
        const auto declared = std::strtoull (req.get_header_value ("Content-Length").c_str(), nullptr, 10);
        // Only an announced size within the limit is reserved, so a false, huge Content-Length
        // cannot cause a large allocation.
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

} // namespace corvale
