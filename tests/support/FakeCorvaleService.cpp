// GCC 12 warns about std::regex's own internals when they are inlined into a sanitizer build.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "support/FakeCorvaleService.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace vantorel::test
{
namespace
{
// Each char is cast to unsigned char before tolower, because passing a negative char value is
// undefined. The size check comes first so that std::equal never reads past the end of `b`.
bool sameIgnoringCase (const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [] (char x, char y)
                       { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}
} // namespace

//==============================================================================================
std::string RecordedRequest::header (const std::string& name) const
{
    // Headers are searched in arrival order, so a repeated header yields its first value. An
    // absent header also gives an empty string, which hasHeader can tell apart from an empty
    // value.
    for (const auto& [key, value] : headers)
        if (sameIgnoringCase (key, name))
            return value;
    return {};
}

bool RecordedRequest::hasHeader (const std::string& name) const
{
    return std::any_of (headers.begin(), headers.end(),
                        [&] (const auto& h) { return sameIgnoringCase (h.first, name); });
}

//==============================================================================================
Reply Reply::json (const juce::var& value)
{
    // The `true` writes the JSON on one line before handing it to the string overload, which sets
    // the JSON content type.
    return json (juce::JSON::toString (value, true).toStdString());
}

Reply Reply::json (const std::string& text)
{
    Reply r;
    r.body = text;
    r.contentType = "application/json";
    return r;
}

Reply Reply::text (const std::string& body, const std::string& contentType)
{
    Reply r;
    r.body = body;
    r.contentType = contentType;
    return r;
}

Reply Reply::bytes (const juce::MemoryBlock& data, const std::string& contentType)
{
    // The string is built with an explicit length, so zero bytes inside the data are kept rather
    // than ending it.
    return text (std::string (static_cast<const char*> (data.getData()), data.getSize()), contentType);
}

// The content type stays at its JSON default, but handle only sends it when the body is not empty.
Reply Reply::withStatus (int code, const std::string& body)
{
    Reply r;
    r.status = code;
    r.body = body;
    return r;
}

Reply Reply::garbage()
{
    std::string noise = "\x89PNX<<not json>> {\"success\": tru";
    // The 256 extra bytes come from a fixed formula, so every run sends the same noise. Because 73
    // is odd, each byte value appears exactly once: i = 0 gives 11 and i = 1 gives 84.
    for (int i = 0; i < 256; ++i)
        noise += (char) ((i * 73 + 11) & 0xff);
    return text (noise, "application/json");
}

Reply Reply::huge (size_t bytes)
{
    Reply r;
    // Only the size is stored; handle streams filler for it, so no body of that size is ever built
    // here.
    r.kind = Kind::hugeBody;
    r.hugeBytes = bytes;
    r.contentType = "application/octet-stream";
    return r;
}

Reply Reply::hold (int limitMs)
{
    Reply r;
    r.kind = Kind::hold;
    r.holdLimitMs = limitMs;
    return r;
}

Reply Reply::trickle (int intervalMs, const std::string& piece, int limitMs)
{
    Reply r;
    r.kind = Kind::trickle;
    r.body = piece;
    r.holdLimitMs = limitMs;
    // The interval between pieces is kept in trickleIntervalMs; delayMs stays 0 here.
    r.trickleIntervalMs = intervalMs;
    return r;
}

Reply Reply::redirect (const std::string& location, int code)
{
    Reply r;
    r.status = code;
    // No body is set. handle turns a Location that starts with "/" into a full URL on this
    // service.
    r.headers.emplace_back ("Location", location);
    return r;
}

Reply Reply::withDelay (int milliseconds) const
{
    // This works on a copy, so a Reply shared by several routes keeps its own delay.
    auto r = *this;
    r.delayMs = milliseconds;
    return r;
}

//==============================================================================================
bool FakeCorvaleService::Route::matches (const std::string& m, const std::string& path) const
{
    // Methods are compared exactly and case-sensitively, so "get" does not match a route added for
    // "GET".
    if (m != method)
        return false;
    switch (match)
    {
        case Match::exact:
            return path == pattern;
        case Match::prefix:
            // When the path is shorter than the prefix, the whole path is compared with the whole
            // prefix and the test fails. An empty prefix matches every path.
            return path.compare (0, pattern.size(), pattern) == 0;
        case Match::regex:
            // regex_match needs the whole path to match, not just part of it.
            return std::regex_match (path, regex);
    }
    return false;
}

FakeCorvaleService::FakeCorvaleService()
    : server (std::make_unique<httplib::Server>())
{
    // One request per connection and short socket timeouts, so that stopping never waits on an idle client.
    server->set_keep_alive_max_count (1);
    server->set_keep_alive_timeout (1);
    server->set_read_timeout (2, 0);
    server->set_write_timeout (2, 0);

    // Every method is registered with ".*", so httplib passes every request to handle and routing
    // happens there against the service's own list.
    const auto entry = [this] (const httplib::Request& request, httplib::Response& response)
    { handle (request, response); };
    server->Get (".*", entry);
    server->Post (".*", entry);
    server->Put (".*", entry);
    server->Delete (".*", entry);
    server->Patch (".*", entry);

    // When binding fails, no thread is started; stop() then finds nothing joinable and returns
    // after setting `stopping`.
    listenPort = server->bind_to_any_port ("127.0.0.1");
    if (listenPort <= 0)
    {
        ADD_FAILURE() << "The fake Corvale service could not bind to 127.0.0.1";
        return;
    }

    // listen_after_bind blocks this thread, which serves requests until server->stop() is called.
    serverThread = std::thread ([this] { server->listen_after_bind(); });

    // stop() only works once the server runs, so do not hand the object out before that.
    const auto started = waitUntil ([this] { return server->is_running(); }, {}, 5000);
    if (! started)
        ADD_FAILURE() << "The fake Corvale service did not start: " << started.message();
}

FakeCorvaleService::~FakeCorvaleService()
{
    // stop() is only called here or explicitly; a second call finds the thread already joined and
    // skips the server part.
    stop();
}

juce::String FakeCorvaleService::baseUrl() const
{
    // This gives port 0 when binding failed.
    return "http://127.0.0.1:" + juce::String (listenPort);
}

void FakeCorvaleService::stop()
{
    {
        std::lock_guard<std::mutex> l (lock);
        // `stopping` is set under the lock and then announced. Every waitInterruptibly and trickle
        // loop returns early, so server->stop() does not wait for their limits.
        stopping = true;
    }
    changed.notify_all();

    // Wait until listen() runs even if stop() comes very early, otherwise it would never return.
    if (serverThread.joinable())
    {
        (void) waitUntil ([this] { return server->is_running(); }, {}, 5000);
        // The server is stopped before the join, because listen_after_bind only returns after
        // stop.
        server->stop();
        serverThread.join();
    }
}

void FakeCorvaleService::addRoute (Route route)
{
    std::lock_guard<std::mutex> l (lock);
    // Routes are appended, and handle searches from the back, so a later route for the same path
    // replaces an earlier one without removing it.
    routes.push_back (std::move (route));
}

void FakeCorvaleService::on (const std::string& method, const std::string& path, Handler handler)
{
    // An exact route leaves its regex empty; only regex routes use that field.
    addRoute ({ method, Route::Match::exact, path, {}, std::move (handler) });
}

void FakeCorvaleService::on (const std::string& method, const std::string& path, const Reply& reply)
{
    // The reply is copied into the handler, so every matching request gets the same answer, and
    // later changes to the caller's Reply have no effect.
    on (method, path, [reply] (const RecordedRequest&) { return reply; });
}

void FakeCorvaleService::onPrefix (const std::string& method, const std::string& prefix, Handler handler)
{
    addRoute ({ method, Route::Match::prefix, prefix, {}, std::move (handler) });
}

void FakeCorvaleService::onPrefix (const std::string& method, const std::string& prefix, const Reply& reply)
{
    onPrefix (method, prefix, [reply] (const RecordedRequest&) { return reply; });
}

void FakeCorvaleService::onRegex (const std::string& method, const std::string& pattern, Handler handler)
{
    // The expression is compiled once here; an invalid pattern throws std::regex_error from this
    // call rather than from a request.
    addRoute ({ method, Route::Match::regex, pattern, std::regex (pattern), std::move (handler) });
}

void FakeCorvaleService::clearHandlers()
{
    std::lock_guard<std::mutex> l (lock);
    routes.clear();
}

std::vector<RecordedRequest> FakeCorvaleService::requests() const
{
    std::lock_guard<std::mutex> l (lock);
    // This returns a copy taken under the lock, so the caller can inspect it while new requests
    // keep arriving.
    return recorded;
}

std::vector<RecordedRequest> FakeCorvaleService::requestsTo (const std::string& method,
                                                             const std::string& pathPrefix) const
{
    std::vector<RecordedRequest> result;
    std::lock_guard<std::mutex> l (lock);
    // The prefix is tested against the path without its query, and the method must match exactly.
    for (const auto& r : recorded)
        if (r.method == method && r.path.compare (0, pathPrefix.size(), pathPrefix) == 0)
            result.push_back (r);
    return result;
}

size_t FakeCorvaleService::requestCount() const
{
    std::lock_guard<std::mutex> l (lock);
    return recorded.size();
}

void FakeCorvaleService::clearRequests()
{
    std::lock_guard<std::mutex> l (lock);
    recorded.clear();
}

bool FakeCorvaleService::waitForRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    // wait_for with a predicate returns true at once when enough requests have already arrived,
    // and otherwise returns the predicate's value once the time is up.
    return changed.wait_for (l, std::chrono::milliseconds (scaled (timeoutMs)),
                             [&] { return recorded.size() >= count; });
}

size_t FakeCorvaleService::closedConnections() const
{
    std::lock_guard<std::mutex> l (lock);
    return closedCount;
}

bool FakeCorvaleService::waitForClosedConnections (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    return changed.wait_for (l, std::chrono::milliseconds (scaled (timeoutMs)), [&] { return closedCount >= count; });
}

void FakeCorvaleService::releaseHeld()
{
    {
        std::lock_guard<std::mutex> l (lock);
        // This is a counter rather than a flag, so every wait that began before this call sees a
        // change, while waits that begin afterwards are not released by it.
        ++releaseGeneration;
    }
    changed.notify_all();
}

void FakeCorvaleService::waitInterruptibly (int ms)
{
    std::unique_lock<std::mutex> l (lock);
    // The generation is taken on entry, so only a releaseHeld after this point ends the wait.
    // Request arrivals notify the same condition variable, but the predicate sends those wakeups
    // back to waiting.
    const auto generation = releaseGeneration;
    changed.wait_for (l, std::chrono::milliseconds (ms), [&] { return stopping || releaseGeneration != generation; });
}

void FakeCorvaleService::handle (const httplib::Request& request, httplib::Response& response)
{
    RecordedRequest r;
    r.method = request.method;
    r.target = request.target;
    // The target is split at the first "?": "/a/b?x=1" gives path "/a/b" and query "x=1". Without
    // a "?", substr takes the whole target and the query stays empty.
    const auto question = r.target.find ('?');
    r.path = r.target.substr (0, question);
    if (question != std::string::npos)
        r.query = r.target.substr (question + 1);
    for (const auto& [key, value] : request.headers)
        r.headers.emplace_back (key, value);
    r.body = request.body;

    Handler handler;
    {
        std::lock_guard<std::mutex> l (lock);
        // The request is recorded before routing, so requests that get a 404 are still counted and
        // can be waited for.
        recorded.push_back (r);
        for (auto route = routes.rbegin(); route != routes.rend(); ++route)
            if (route->matches (r.method, r.path))
            {
                // The handler is copied and called after the lock is released, so a handler can
                // call the service's own methods, such as on or requests, without deadlocking.
                handler = route->handler;
                break;
            }
    }
    changed.notify_all();

    if (! handler)
    {
        response.status = 404;
        return;
    }

    const auto reply = handler (r);
    if (reply.kind == Reply::Kind::trickle)
    {
        // httplib calls the chunked provider again and again; each call writes one piece and then
        // waits an interval.
        response.status = reply.status;
        const auto started = std::chrono::steady_clock::now();
        response.set_chunked_content_provider (reply.contentType,
                                               [this, reply, started] (size_t, httplib::DataSink& sink)
                                               {
                                                   // A write fails once the client has closed its end (the first may
                                                   // still be buffered).
                                                   if (! sink.write (reply.body.data(), reply.body.size()))
                                                   {
                                                       {
                                                           std::lock_guard<std::mutex> l (lock);
                                                           // The failed write is counted under the lock and
                                                           // announced, so waitForClosedConnections can see it;
                                                           // returning false ends the provider.
                                                           ++closedCount;
                                                       }
                                                       changed.notify_all();
                                                       return false;
                                                   }
                                                   waitInterruptibly (reply.trickleIntervalMs);
                                                   std::lock_guard<std::mutex> l (lock);
                                                   const auto elapsed = std::chrono::steady_clock::now() - started;
                                                   // Once the service stops or the limit passes, done()
                                                   // ends the chunked body normally instead of dropping
                                                   // the connection.
                                                   if (stopping ||
                                                       elapsed > std::chrono::milliseconds (reply.holdLimitMs))
                                                   {
                                                       sink.done();
                                                       return true;
                                                   }
                                                   return true;
                                               });
        return;
    }

    // The delay applies to content, hold and huge replies; trickle replies have already returned
    // above.
    if (reply.delayMs > 0)
        waitInterruptibly (reply.delayMs);

    switch (reply.kind)
    {
        case Reply::Kind::hold:
            // After the wait, the answer is 503 whether it was released, stopped or timed out.
            waitInterruptibly (reply.holdLimitMs);
            response.status = 503;
            return;

        case Reply::Kind::hugeBody:
            response.status = reply.status;
            // The declared length is hugeBytes, and each call writes at most 65536 bytes of the
            // shared filler. For huge(100000), a request for the full length gets 65536 bytes, and
            // the next, for the remaining 34464, gets all of them.
            response.set_content_provider (reply.hugeBytes, reply.contentType,
                                           [] (size_t, size_t length, httplib::DataSink& sink)
                                           {
                                               static const std::string filler (65536, 'x');
                                               return sink.write (filler.data(), std::min (length, filler.size()));
                                           });
            return;

        // Trickle replies never reach this switch; the case is listed only so the switch names
        // every kind.
        case Reply::Kind::trickle:
        case Reply::Kind::content:
            break;
    }

    response.status = reply.status;
    for (const auto& [key, value] : reply.headers)
    {
        // A relative redirect target is made absolute: not every client resolves one.
        if (sameIgnoringCase (key, "Location") && ! value.empty() && value.front() == '/')
            response.set_header (key, baseUrl().toStdString() + value);
        else
            response.set_header (key, value);
    }
    // With an empty body, no content is set, so the reply also has no content type.
    if (! reply.body.empty())
        response.set_content (reply.body, reply.contentType);
}

} // namespace vantorel::test
