/*
 * Assembles and runs the development service. Impl owns the store, the log, the blob folder, the
 * shared ServiceContext, the handler objects and an httplib server. start() opens the data once
 * and builds the route table once, then binds httplib to a free loopback port. A FrontDoor on the
 * public address forwards to that port while httplib serves on its own thread. The one route table
 * feeds both httplib's routing and the catch-all 404/405 answers; stop() takes down the front door
 * before the workers.
 */
#include "CorvaleServer.h"

#include "BlobFolder.h"
#include "FrontDoor.h"
#include "Http.h"
#include "LogHandlers.h"
#include "LogService.h"
#include "NotarizeHandlers.h"
#include "PageHandlers.h"
#include "PairingHandlers.h"
#include "ServiceContext.h"
#include "Store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace corvale
{
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace
{
using Req = const httplib::Request&;
using Res = httplib::Response&;
using Reader = const httplib::ContentReader&;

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

/** One address the service answers: the method, the address with "*" for one path segment (for 404 and 405
    answers), the pattern httplib routes by, and the handler. */
struct Route
{
    std::string method, address, pattern;
    std::function<void (Req, Res)> handler;
    // Only routes built by `with` set this, and only `get` routes set handler.
    std::function<void (Req, Res, Reader)> bodyHandler; // methods with a body
    std::string notFound;                               // answer for a well-formed address naming nothing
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
    std::unique_ptr<BlobFolder> blobs;
    std::unique_ptr<ServiceContext> context;
    std::unique_ptr<NotarizeHandlers> notarize;
    std::unique_ptr<PairingHandlers> pairing;
    std::unique_ptr<PageHandlers> pages;
    std::unique_ptr<LogHandlers> logAnswers;
    httplib::Server http;
    std::unique_ptr<FrontDoor> front;
    std::thread thread;
    std::string boundUrl;
    int boundPort = 0;
    std::vector<Route> routes;

    /** Every address the service answers, in one place. */
    std::vector<Route> routeTable()
    {
        // The address keeps "*" for answerUnrouted, while the pattern carries httplib's regular
        // expression, so a malformed id falls through to the catch-alls.
        auto get = [] (std::string address, std::string pattern, auto handler, std::string notFound = {})
        { return Route{ "GET", std::move (address), std::move (pattern), handler, {}, std::move (notFound) }; };
        // Body routes take exact paths, so their pattern is the address itself.
        auto with = [] (const char* method, std::string address, auto handler)
        { return Route{ method, address, address, {}, handler, {} }; };
        // The handler objects must already exist, which openData guarantees before start builds
        // routes; the lambdas keep references that live as long as Impl.
        auto& n = *notarize;
        auto& p = *pairing;
        auto& g = *pages;
        auto& l = *logAnswers;
        const auto uploadHandler = [&n] (Req q, Res r, Reader c) { n.upload (q, r, c); };
        // Order matters to answerUnrouted: GET /api/pair/initiate first matches the POST route, so
        // it gets 405 with "Allow: POST" rather than the pairing 404.
        return {
            with ("PUT", "/api/notarize/upload-als", uploadHandler),
            with ("POST", "/api/notarize", [&n] (Req q, Res r, Reader c) { n.notarize (q, r, c); }),
            with ("POST", "/api/pair/initiate", [&p] (Req q, Res r, Reader c) { p.initiate (q, r, c); }),
            get (
                "/api/pair/*", "/api/pair/([0-9a-f]{32})", [&p] (Req q, Res r) { p.status (q, r); },
                "Unknown pairing id"),
            get ("/api/qr/connect", "/api/qr/connect", [&p] (Req q, Res r) { p.qrConnect (q, r); }),
            get (
                "/api/qr/pair/*", "/api/qr/pair/([0-9a-f]{32})\\.png", [&p] (Req q, Res r) { p.qrPairing (q, r); },
                "Unknown pairing id"),
            get (
                "/api/session/*/wallets", "/api/session/([^/]+)/wallets",
                [&p] (Req q, Res r) { p.sessionWallets (q, r); }, "Unknown session code"),
            get ("/api/accounts/aliases", "/api/accounts/aliases", [&p] (Req q, Res r) { p.aliases (q, r); }),
            with ("POST", "/api/accounts/sessions/remove-contributor",
                  [&p] (Req q, Res r, Reader c) { p.removeContributor (q, r, c); }),
            with ("POST", "/api/connect", [&p] (Req q, Res r, Reader c) { p.connect (q, r, c); }),
            get ("/api/health", "/api/health",
                 [] (Req, Res r) {
                     sendJson (r, 200, json{ { "success", true } });
                 }),
            get ("/api/log/checkpoint", "/api/log/checkpoint", [&l] (Req q, Res r) { l.checkpoint (q, r); }),
            get ("/api/log/key", "/api/log/key", [&l] (Req q, Res r) { l.key (q, r); }),
            get ("/api/log/proof/inclusion", "/api/log/proof/inclusion", [&l] (Req q, Res r) { l.inclusion (q, r); }),
            get ("/api/log/proof/consistency", "/api/log/proof/consistency",
                 [&l] (Req q, Res r) { l.consistency (q, r); }),
            get (
                "/api/log/leaf/*", "/api/log/leaf/([^/]+)", [&l] (Req q, Res r) { l.leaf (q, r); }, "No such leaf"),
            get ("/api/log/lookup", "/api/log/lookup", [&l] (Req q, Res r) { l.lookup (q, r); }),
            get (
                "/api/log/receipt/*", "/api/log/receipt/([0-9]+)", [&l] (Req q, Res r) { l.receipt (q, r); },
                "Unknown Zint"),
            get ("/", "/", [&g] (Req q, Res r) { g.catalog (q, r); }),
            get ("/connect", "/connect", [&g] (Req q, Res r) { g.connectPage (q, r); }),
            get ("/verify", "/verify", [&g] (Req q, Res r) { g.verify (q, r); }),
            get ("/static/verify.js", "/static/verify.js", [&g] (Req q, Res r) { g.verifyJs (q, r); }),
            get ("/static/connect.js", "/static/connect.js", [&g] (Req q, Res r) { g.connectJs (q, r); }),
        };
    }

    // Read only by the Expect: 100-continue check.
    std::size_t limitFor (const std::string& path) const
    {
        if (path == "/api/notarize/upload-als")
            return options.maxUploadBytes;
        if (path == "/api/notarize")
            return options.maxManifestBytes;
        return options.maxJsonBytes;
    }

    /** For addresses no handler took: 405 for a known address used with the wrong method, else 404. The first
        address in the table that matches decides. */
    void answerUnrouted (Req req, Res res)
    {
        // HEAD counts as GET, so a HEAD on a GET address never gets 405.
        const auto method = req.method == "HEAD" ? std::string ("GET") : req.method;
        const auto first = std::find_if (routes.begin(), routes.end(),
                                         [&] (const Route& r) { return pathMatches (req.path, r.address); });
        if (first == routes.end())
            return sendError (res, 404, "No such endpoint: " + req.path);
        std::string allow;
        bool allowed = false;
        for (const auto& route : routes)
            if (route.address == first->address)
            {
                // Methods are collected from every route whose address string equals the first
                // match's, giving e.g. "Allow: POST".
                allowed = allowed || route.method == method;
                allow += (allow.empty() ? "" : ", ") + route.method;
            }
        if (! allowed)
        {
            res.set_header ("Allow", allow);
            return sendError (res, 405, "Use " + allow + " for " + req.path);
        }
        sendError (res, 404, first->notFound.empty() ? "Not found" : first->notFound);
    }

    void addRoutes()
    {
        // Kept because answerUnrouted reads it and start uses its emptiness to configure httplib
        // only once.
        routes = routeTable();
        for (const auto& route : routes)
        {
            // A method other than these three would be silently left unregistered.
            if (route.method == "GET")
                http.Get (route.pattern, route.handler);
            else if (route.method == "POST")
                http.Post (route.pattern, route.bodyHandler);
            else if (route.method == "PUT")
                http.Put (route.pattern, route.bodyHandler);
        }

        // Whatever is left: read (and drop) any body, then say why nothing answered.
        auto drainThenAnswer = [this] (Req q, Res r, Reader c)
        {
            // The callback accepts and discards every chunk, under the small JSON limit.
            const auto result =
                readBody (q, r, c, options.maxJsonBytes, [] (const char*, std::size_t) { return true; });
            // The 404/405 follows only when answerBodyProblem reports no answer of its own about
            // the body.
            if (! answerBodyProblem (result, r, options.maxJsonBytes))
                answerUnrouted (q, r);
        };
        // Registered after the table so the table's own patterns are tried before these
        // catch-alls.
        http.Get (".*", [this] (Req q, Res r) { answerUnrouted (q, r); });
        http.Options (".*", [this] (Req q, Res r) { answerUnrouted (q, r); });
        http.Post (".*", drainThenAnswer);
        http.Put (".*", drainThenAnswer);
        http.Patch (".*", drainThenAnswer);
        http.Delete (".*", drainThenAnswer);
    }

    /** Errors httplib raises itself (bad request lines, unknown methods, limits) and exceptions of handlers
        still answer JSON; a damaged log answers 503 and says what is damaged. */
    void addErrorAnswers()
    {
        http.set_error_handler (httplib::Server::HandlerWithResponse (
            [] (Req q, Res r)
            {
                // A response a handler already filled is left as it is.
                if (! r.body.empty())
                    return httplib::Server::HandlerResponse::Unhandled;
                static const std::vector<std::string> known{
                    "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"
                };
                // httplib answers an unknown method such as "BREW" with 400; it becomes 405 here,
                // while a 400 for a known method stays 400.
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
                    // Rethrown only to dispatch on the exception type.
                    if (error)
                        std::rethrow_exception (error);
                }
                catch (const LogDamaged& e)
                {
                    // A damaged log answers 503 with its own message; every other exception is
                    // reported only as "Internal error", with the detail going just to stderr.
                    return sendError (r, 503, e.what());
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
    }

    void setUpHttp()
    {
        addRoutes();
        addErrorAnswers();
        if (options.logRequests)
            http.set_logger ([] (Req q, const httplib::Response& r)
                             { std::fprintf (stderr, "%s %s -> %d\n", q.method.c_str(), q.path.c_str(), r.status); });

        // A client that asks before sending learns of a body that is too large before sending it.
        http.set_expect_100_continue_handler (
            [this] (Req q, Res r)
            {
                // With the default 64 MiB manifest limit, Content-Length 70 MiB on /api/notarize
                // is refused before any body is sent; a header strtoull cannot read yields 0 and
                // passes.
                const auto limit = limitFor (q.path);
                if (q.has_header ("Content-Length") &&
                    std::strtoull (q.get_header_value ("Content-Length").c_str(), nullptr, 10) > limit)
                {
                    // Closing keeps the client from following up on this connection with the body
                    // it withheld.
                    r.set_header ("Connection", "close");
                    sendError (r, 413, "The request body is larger than " + std::to_string (limit) + " bytes");
                    return 413;
                }
                return 100;
            });
        // A ceiling above the largest per-route limit by drainAllowance; the exact limits are
        // applied where the bodies are read.
        http.set_payload_max_length (options.maxUploadBytes + drainAllowance);
        // Only the front door connects here, one request per connection, and it feeds each request as
        // fast as the client allows; so a short wait means a client stalled within its grace.
        http.set_keep_alive_max_count (1);
        http.set_tcp_nodelay (true);
        // The front door's grace plus two seconds.
        http.set_read_timeout (options.connectionLimits.rateGraceSeconds + 2);
        http.set_write_timeout (30);
    }

    /** The records, the log (checked whole before anything is served) and the handlers. */
    void openData()
    {
        // An empty dataDir means the current folder.
        const fs::path data (options.dataDir.empty() ? "." : options.dataDir);
        // Each piece is made only when missing, so a start after stop reuses them; the store comes
        // before the log because LogService takes it.
        if (! blobs)
            blobs = std::make_unique<BlobFolder> (data);
        if (! db)
            db = std::make_unique<Store> ((data / "corvale.sqlite3").string());
        if (! log)
        {
            // Kept in a local until open() succeeds, so a throw (e.g. LogDamaged) leaves log null
            // and the next start checks again.
            auto fresh = std::make_unique<LogService> (*db, (data / "log-key").string());
            fresh->open();
            log = std::move (fresh);
        }
        if (! context)
        {
            // publicBase starts empty; start fills it once the address is known.
            context = std::make_unique<ServiceContext> (ServiceContext{ options, *db, *log, *blobs, {} });
            notarize = std::make_unique<NotarizeHandlers> (*context);
            pairing = std::make_unique<PairingHandlers> (*context);
            pages = std::make_unique<PageHandlers> (*context);
            logAnswers = std::make_unique<LogHandlers> (*context);
        }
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
    // Refuses a second start while the worker thread runs.
    if (impl->thread.joinable())
        throw std::logic_error ("the server is already running");

    impl->openData();
    // Routes and httplib settings are configured on the first start only.
    if (impl->routes.empty())
        impl->setUpHttp();

    // The workers listen on loopback only; clients reach them through the front door.
    const int workersPort = impl->http.bind_to_any_port ("127.0.0.1");
    // A port of zero or below means the bind failed.
    if (workersPort <= 0)
        throw std::runtime_error ("cannot listen on loopback");
    impl->front = std::make_unique<FrontDoor> (impl->options.connectionLimits, workersPort);
    int bound = -1;
    try
    {
        // If the front door cannot listen, the loopback listener is stopped and the front door
        // discarded before rethrowing; no thread exists yet.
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
    auto publicBase = impl->options.publicUrl.empty() ? impl->boundUrl : impl->options.publicUrl;
    // A publicUrl ending in "/" loses its trailing slashes, so handlers can append paths directly.
    while (! publicBase.empty() && publicBase.back() == '/')
        publicBase.pop_back();
    impl->context->publicBase = publicBase;

    impl->thread = std::thread ([this] { impl->http.listen_after_bind(); });
    // stop() only reaches a server that has started listening.
    for (int i = 0; i < 2000 && ! impl->http.is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    impl->front->start();
    return bound;
}

void CorvaleServer::stop()
{
    // Does nothing when no thread runs, so the destructor may call it after an explicit stop.
    if (! impl->thread.joinable())
        return;
    // The front door stops first, so no client traffic reaches workers that are shutting down.
    if (impl->front)
        impl->front->stop();
    impl->http.stop();
    impl->thread.join();
}

int CorvaleServer::port() const
{
    // Zero until a start has bound.
    return impl->boundPort;
}
std::string CorvaleServer::baseUrl() const
{
    return impl->boundUrl;
}
std::string CorvaleServer::publicUrl() const
{
    // Empty until openData has built the context.
    return impl->context ? impl->context->publicBase : std::string();
}

std::string CorvaleServer::logPublicKey() const
{
    // Empty until the log has been opened.
    return impl->log ? impl->log->verifier().text() : std::string();
}

LogService& CorvaleServer::log()
{
    // Throws until openData has created the log.
    if (! impl->log)
        throw std::logic_error ("the server has not been started");
    return *impl->log;
}

Store& CorvaleServer::store()
{
    // Throws until openData has created the store.
    if (! impl->db)
        throw std::logic_error ("the server has not been started");
    return *impl->db;
}

} // namespace corvale
