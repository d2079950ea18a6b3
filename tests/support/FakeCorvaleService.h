#pragma once

#include "support/TestHelpers.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace vantorel::test
{

/** One request as it arrived at the fake service. */
struct RecordedRequest
{
    std::string method;
    std::string target; // the request target exactly as sent: raw path plus "?" and query, if any
    std::string path;   // raw (still percent-escaped) path, without the query
    std::string query;  // raw query without the "?", empty when there is none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /** The first header of that name (case-insensitive), or empty. */
    std::string header (const std::string& name) const;
    bool hasHeader (const std::string& name) const;
    juce::String bodyText() const { return juce::String::fromUTF8 (body.data(), (int) body.size()); }
    juce::var bodyJson() const { return juce::JSON::parse (bodyText()); }
};

/** What the fake answers. Build one with the static makers; add a delay with withDelay. */
struct Reply
{
    enum class Kind
    {
        content,  // status, headers and body as given
        hugeBody, // `hugeBytes` bytes of filler, streamed
        hold,     // no answer until the service stops, releaseHeld() is called or `holdLimitMs` passes
        trickle   // `body` sent again every `delayMs` until the client goes away, the service stops or
                  // `holdLimitMs` passes; the client going away is counted (closedConnections)
    };

    Kind kind = Kind::content;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    size_t hugeBytes = 0;
    int delayMs = 0;         // waits before answering; cut short when the service stops
    int holdLimitMs = 60000; // safety limit for `hold` and `trickle`
    int trickleIntervalMs = 20;

    static Reply json (const juce::var& value);
    static Reply json (const std::string& text);
    static Reply text (const std::string& body, const std::string& contentType = "text/plain");
    static Reply bytes (const juce::MemoryBlock& data, const std::string& contentType = "image/png");
    static Reply withStatus (int code, const std::string& body = {});
    /** Bytes that are neither JSON nor an image. */
    static Reply garbage();
    /** A body of the given size, streamed without being held in memory at once. */
    static Reply huge (size_t bytes);
    /** Holds the connection open without answering. */
    static Reply hold (int limitMs = 60000);
    /** Holds the connection open with a trickle of JSON whitespace, noticing when the client closes it. */
    static Reply trickle (int intervalMs = 20, const std::string& piece = " ", int limitMs = 60000);
    /** A redirect to a path on this service (or to a full URL). */
    static Reply redirect (const std::string& location, int code = 302);

    Reply withDelay (int milliseconds) const;
};

/** A real HTTP server on 127.0.0.1 at a free port, standing in for the Corvale service in tests.
    It runs on its own threads; every request is recorded, then answered by the most recently added
    handler whose method and path match (unmatched requests get a 404 with an empty body).
    Paths are matched in their raw, percent-escaped form. All methods are thread-safe. */
class FakeCorvaleService
{
public:
    using Handler = std::function<Reply (const RecordedRequest&)>;

    FakeCorvaleService();
    ~FakeCorvaleService();

    int port() const { return listenPort; }
    /** "http://127.0.0.1:<port>", without a trailing slash. */
    juce::String baseUrl() const;

    /** Exact path match. */
    void on (const std::string& method, const std::string& path, Handler handler);
    void on (const std::string& method, const std::string& path, const Reply& reply);
    /** Matches every path that starts with the prefix. */
    void onPrefix (const std::string& method, const std::string& prefix, Handler handler);
    void onPrefix (const std::string& method, const std::string& prefix, const Reply& reply);
    /** Matches when the whole path matches the regular expression. */
    void onRegex (const std::string& method, const std::string& pattern, Handler handler);
    /** Removes every handler. */
    void clearHandlers();

    std::vector<RecordedRequest> requests() const;
    /** Requests with that method whose path starts with the prefix. */
    std::vector<RecordedRequest> requestsTo (const std::string& method, const std::string& pathPrefix) const;
    size_t requestCount() const;
    void clearRequests();

    /** Blocks (without running the message loop) until `count` requests have arrived; false when the
        scaled time is up.
        Use pumpUntil with requestCount() instead when posted callbacks must run meanwhile. */
    bool waitForRequests (size_t count, int timeoutMs = 5000) const;

    /** How many trickled answers found their client gone. */
    size_t closedConnections() const;
    /** Blocks until `count` trickled answers found their client gone; false when the scaled time is up. */
    bool waitForClosedConnections (size_t count, int timeoutMs) const;

    /** Lets every held or delayed request go on at once. */
    void releaseHeld();

    /** Stops the server; held and delayed requests are released first. Called by the destructor. */
    void stop();

private:
    struct Route
    {
        enum class Match
        {
            exact,
            prefix,
            regex
        };
        std::string method;
        Match match;
        std::string pattern;
        std::regex regex;
        Handler handler;
        bool matches (const std::string& m, const std::string& path) const;
    };

    void addRoute (Route route);
    void handle (const httplib::Request& request, httplib::Response& response);
    /** Waits up to `ms`; returns early when released or stopping. */
    void waitInterruptibly (int ms);

    std::unique_ptr<httplib::Server> server;
    std::thread serverThread;
    int listenPort = 0;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Route> routes;
    std::vector<RecordedRequest> recorded;
    bool stopping = false;
    int releaseGeneration = 0;
    size_t closedCount = 0;
};

/** Points VANTOREL_SERVICE_URL at a fake service while this object lives. */
class ScopedServiceUrl
{
public:
    explicit ScopedServiceUrl (const FakeCorvaleService& service)
        : env ("VANTOREL_SERVICE_URL", service.baseUrl())
    {
    }

private:
    ScopedEnv env;
};

/** A test fixture with a running fake service that VANTOREL_SERVICE_URL points at. */
class FakeServiceTest : public ::testing::Test
{
protected:
    FakeCorvaleService service;
    ScopedServiceUrl serviceUrl{ service };
};

} // namespace vantorel::test
