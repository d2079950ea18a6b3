// The fake service itself: what it records, how it routes, and that it stops promptly.
#include "support/FakeCorvaleService.h"

#include <httplib.h>

#include <chrono>
#include <future>

using namespace vantorel::test;

namespace
{
// A client on loopback at this instance's port; the read timeout bounds how long a test can hang
// on a missing answer.
httplib::Client clientFor (const FakeCorvaleService& service, int readTimeoutSeconds = 5)
{
    httplib::Client client ("127.0.0.1", service.port());
    client.set_read_timeout (readTimeoutSeconds, 0);
    return client;
}

// Uses the steady clock, so changes to the wall clock cannot affect the measured time.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST (FakeCorvaleService, RecordsMethodTargetHeadersAndBody)
{
    FakeCorvaleService service;
    service.on ("PUT", "/api/upload", Reply::json (std::string ("{\"success\":true}")));

    auto client = clientFor (service);
    // Four bytes, including a NUL and 0xFF, built with an explicit length so the NUL does not cut
    // the string; the recorded body must match byte for byte.
    const std::string payload ("a\0b\xff", 4);
    // The escaped %26 checks that target, path and query are recorded without decoding.
    auto result = client.Put ("/api/upload?x=1%262", httplib::Headers{ { "X-File-Name", "song.als" } }, payload,
                              "application/octet-stream");
    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 200);
    EXPECT_EQ (result->body, "{\"success\":true}");

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "PUT");
    EXPECT_EQ (requests[0].target, "/api/upload?x=1%262");
    EXPECT_EQ (requests[0].path, "/api/upload");
    EXPECT_EQ (requests[0].query, "x=1%262");
    // The header is looked up in lower case, so lookup ignores case.
    EXPECT_EQ (requests[0].header ("x-file-name"), "song.als");
    EXPECT_EQ (requests[0].header ("Content-Type"), "application/octet-stream");
    EXPECT_FALSE (requests[0].hasHeader ("X-Missing"));
    EXPECT_EQ (requests[0].body, payload);
}

TEST (FakeCorvaleService, LatestMatchingRouteWinsAndUnmatchedIs404)
{
    FakeCorvaleService service;
    // Prefix, regex and exact routes are registered in that order and the latest match wins:
    // /api/pair/abc matches all three and gets "exact", /api/pair/42 gets the regex, and
    // /api/pair/x/y only matches the prefix.
    service.onPrefix ("GET", "/api/pair/", Reply::text ("prefix"));
    service.onRegex ("GET", "/api/pair/[0-9]+",
                     [] (const RecordedRequest& r) { return Reply::text ("regex " + r.path); });
    service.on ("GET", "/api/pair/abc", Reply::text ("exact"));

    auto client = clientFor (service);
    EXPECT_EQ (client.Get ("/api/pair/abc")->body, "exact");
    EXPECT_EQ (client.Get ("/api/pair/42")->body, "regex /api/pair/42");
    EXPECT_EQ (client.Get ("/api/pair/x/y")->body, "prefix");
    EXPECT_EQ (client.Post ("/api/pair/abc", "", "text/plain")->status, 404); // method must match too
    EXPECT_EQ (client.Get ("/elsewhere")->status, 404);

    // The three GETs under /api/pair/ are counted and the POST is not; requestCount includes both
    // 404s, five requests in all.
    EXPECT_EQ (service.requestsTo ("GET", "/api/pair/").size(), 3u);
    EXPECT_EQ (service.requestCount(), 5u);
    service.clearRequests();
    EXPECT_EQ (service.requestCount(), 0u);
}

TEST (FakeCorvaleService, CannedRepliesHaveTheirShape)
{
    FakeCorvaleService service;
    // 3 × 65536 + 17 = 196625 bytes, a size that is not a multiple of 65536.
    service.on ("GET", "/huge", Reply::huge (3 * 65536 + 17));
    service.on ("GET", "/garbage", Reply::garbage());
    service.on ("GET", "/moved", Reply::redirect ("/target"));

    auto client = clientFor (service);
    const auto huge = client.Get ("/huge");
    ASSERT_TRUE (huge);
    EXPECT_EQ (huge->body.size(), 3u * 65536 + 17);

    const auto garbage = client.Get ("/garbage");
    ASSERT_TRUE (garbage);
    EXPECT_FALSE (garbage->body.empty());
    // The garbage body is not empty, yet it does not parse as JSON.
    EXPECT_TRUE (
        juce::JSON::parse (juce::String::fromUTF8 (garbage->body.data(), (int) garbage->body.size())).isVoid());

    const auto moved = client.Get ("/moved");
    ASSERT_TRUE (moved);
    EXPECT_EQ (moved->status, 302);
    // The Location header is an absolute URL built from the service's base URL.
    EXPECT_EQ (moved->get_header_value ("Location"), service.baseUrl().toStdString() + "/target");
}

TEST (FakeCorvaleService, DelayHoldsTheAnswerUntilReleased)
{
    FakeCorvaleService service;
    // The 30 s delay is far beyond the 5 s bound below, so an answer within that bound can only
    // come from releaseHeld.
    service.on ("GET", "/slow", Reply::text ("late").withDelay (30000));

    auto answer = std::async (std::launch::async,
                              [&]
                              {
                                  auto client = clientFor (service, 60);
                                  auto result = client.Get ("/slow");
                                  return result ? result->body : std::string ("no answer");
                              });
    ASSERT_TRUE (service.waitForRequests (1));
    // After 100 ms the answer is still held.
    EXPECT_EQ (answer.wait_for (std::chrono::milliseconds (100)), std::future_status::timeout);

    const auto start = std::chrono::steady_clock::now();
    service.releaseHeld();
    EXPECT_EQ (answer.get(), "late");
    EXPECT_LT (secondsSince (start), 5.0);
}

TEST (FakeCorvaleService, StoppingReleasesAHeldRequestQuickly)
{
    // Kept in a unique_ptr so the service can be destroyed while a request is still held.
    auto service = std::make_unique<FakeCorvaleService>();
    service->on ("GET", "/never", Reply::hold());

    auto answer = std::async (std::launch::async,
                              [port = service->port()]
                              {
                                  httplib::Client client ("127.0.0.1", port);
                                  client.set_read_timeout (60, 0);
                                  return client.Get ("/never") ? 1 : 0;
                              });
    ASSERT_TRUE (service->waitForRequests (1));

    const auto start = std::chrono::steady_clock::now();
    // Destroying the service must end the held request within 3 s, well short of the client's 60 s
    // read timeout.
    service.reset();
    EXPECT_LT (secondsSince (start), 3.0);
    // The result is ignored: the client only has to return, whether it was answered or not.
    answer.get();
}

TEST (FakeCorvaleService, EveryInstanceHasItsOwnPort)
{
    FakeCorvaleService a, b;
    EXPECT_GT (a.port(), 0);
    EXPECT_NE (a.port(), b.port());
    EXPECT_EQ (a.baseUrl(), "http://127.0.0.1:" + juce::String (a.port()));
}

TEST_F (FakeServiceTest, FixturePointsTheServiceUrlAtTheFake)
{
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("VANTOREL_SERVICE_URL", {}), service.baseUrl());
}

TEST (FakeCorvaleServiceThreads, ConcurrentRequestsAreAllRecordedAndAnswered)
{
    FakeCorvaleService service;
    // Each path is echoed back, so every answer can be matched to its own request.
    service.onRegex ("GET", "/n/[0-9]+", [] (const RecordedRequest& r) { return Reply::text (r.path); });

    constexpr int threads = 4, perThread = 8;
    std::vector<std::future<int>> workers;
    for (int t = 0; t < threads; ++t)
        workers.push_back (std::async (std::launch::async,
                                       [&, t]
                                       {
                                           int answered = 0;
                                           auto client = clientFor (service);
                                           for (int i = 0; i < perThread; ++i)
                                           {
                                               // Paths are distinct across threads, for example
                                               // thread 2 request 3 asks for /n/203.
                                               const auto path = "/n/" + std::to_string (t * 100 + i);
                                               if (auto result = client.Get (path.c_str());
                                                   result && result->body == path)
                                                   ++answered;
                                               // Routes are registered and the request list is read
                                               // on these threads while other requests are being
                                               // served; no /extra route is ever requested, so only
                                               // the /n requests are counted.
                                               service.on ("GET", "/extra/" + std::to_string (t), Reply::text ("x"));
                                               (void) service.requests();
                                           }
                                           return answered;
                                       }));
    int answered = 0;
    for (auto& w : workers)
        answered += w.get();

    EXPECT_EQ (answered, threads * perThread);
    // 4 threads × 8 requests = 32, every one recorded and answered with its own path.
    EXPECT_EQ (service.requestCount(), (size_t) (threads * perThread));
}

TEST (FakeCorvaleServiceLifetime, DestroyedWhileRequestsWait)
{
    auto service = std::make_unique<FakeCorvaleService>();
    // One delayed route and one held route, so destruction has to handle both kinds of waiting
    // request.
    service->on ("GET", "/slow", Reply::text ("late").withDelay (30000));
    service->on ("GET", "/held", Reply::hold());

    std::vector<std::future<bool>> clients;
    for (auto* path : { "/slow", "/held", "/slow" })
        clients.push_back (std::async (std::launch::async,
                                       [port = service->port(), path]
                                       {
                                           httplib::Client client ("127.0.0.1", port);
                                           client.set_read_timeout (60, 0);
                                           return (bool) client.Get (path);
                                       }));
    // All three requests have arrived before the service is destroyed.
    ASSERT_TRUE (service->waitForRequests (3));

    const auto start = std::chrono::steady_clock::now();
    // The destructor must not wait out the 30 s delays or the hold.
    service.reset();
    EXPECT_LT (secondsSince (start), 3.0);
    for (auto& c : clients)
        c.get(); // every client returns, answered or not
}
