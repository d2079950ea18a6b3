// The request sender through JUCE's real networking, against the fake service on loopback.
#include "service/ServiceEndpoints.h"
#include "service/ServiceRequest.h"
#include "service/StreamingRequest.h"
#include "support/FakeCorvaleService.h"

#include <gtest/gtest.h>

#include <future>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Copies every byte, zeros included, into a std::string so binary bodies compare exactly with the
// recorded ones.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

class ServiceRequestSend : public FakeServiceTest
{
protected:
    juce::String base() const { return service.baseUrl(); }
};

TEST_F (ServiceRequestSend, GetReturnsTheWholeBodyWhateverTheStatus)
{
    // One route answers normally and the other with status 500. Both bodies must come back whole.
    service.on ("GET", "/api/pair/p-1", Reply::json (std::string (R"({"success":true,"status":"completed"})")));
    service.on ("GET", "/api/session/ABC234/wallets", Reply::withStatus (500, R"({"success":false})"));

    const auto ok = sendRequest (endpoints::pairStatus (base(), "p-1"));
    EXPECT_TRUE (ok.succeeded());
    EXPECT_EQ (ok.text(), R"({"success":true,"status":"completed"})");

    const auto serverError = sendRequest (endpoints::sessionContributors (base(), "ABC234"));
    EXPECT_TRUE (serverError.succeeded()); // the status code is not examined
    EXPECT_EQ (serverError.text(), R"({"success":false})");

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, "/api/pair/p-1");
    // A GET carries no body and no Content-Type header.
    EXPECT_TRUE (requests[0].body.empty());
    EXPECT_FALSE (requests[0].hasHeader ("Content-Type"));
}

TEST_F (ServiceRequestSend, PostSendsTheJsonBodyWithItsContentType)
{
    service.on ("POST", "/api/pair/initiate", Reply::json (std::string (R"({"success":true})")));

    const auto response = sendRequest (endpoints::pairInitiate (base(), "Studio \"A\"", "ABC234", 10000));
    EXPECT_TRUE (response.succeeded());

    const auto requests = service.requestsTo ("POST", "/api/pair/initiate");
    ASSERT_EQ (requests.size(), 1u);
    // The quotes in the device name are escaped as \" in a compact body, with deviceName ahead of
    // sessionCode and no query string.
    EXPECT_EQ (requests[0].body, R"({"deviceName":"Studio \"A\"","sessionCode":"ABC234"})");
    EXPECT_EQ (requests[0].header ("Content-Type"), "application/json");
    EXPECT_EQ (requests[0].query, "");
}

TEST_F (ServiceRequestSend, PutUploadsTheBytesWithCleanHeaders)
{
    service.on ("PUT", "/api/notarize/upload-als", Reply::json (std::string (R"({"success":true,"fileKey":"k1"})")));

    std::string content (300000, '\0'); // large enough to go out in several pieces
    // Byte i is (i*7)&0xff, so the pattern covers all 256 values, zero included. For example, i=37
    // gives 259&0xff = 3.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (char) ((i * 7) & 0xff);
    const juce::MemoryBlock file (content.data(), content.size());

    // The file name carries CR, LF and a 0x01 control byte. The expected header "SongX-Injected:
    // yes.als" shows control characters are dropped, so no second header line can form.
    const auto response = sendRequest (endpoints::uploadSessionFile (base(), file, "Song\r\nX-Injected: yes\x01.als"));
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), R"({"success":true,"fileKey":"k1"})");

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "PUT");
    EXPECT_EQ (requests[0].header ("Content-Type"), "application/octet-stream");
    EXPECT_EQ (requests[0].header ("X-File-Name"), "SongX-Injected: yes.als");
    EXPECT_FALSE (requests[0].hasHeader ("X-Injected"));
    // All 300000 bytes arrive unchanged.
    EXPECT_EQ (requests[0].body, bytesOf (file));
}

TEST_F (ServiceRequestSend, EscapedValuesArriveAsBuilt)
{
    // Any GET under /api/ answers {}, so only the recorded paths and queries matter.
    service.onPrefix ("GET", "/api/", Reply::json (std::string ("{}")));

    sendRequest (endpoints::sessionContributors (base(), "../../x?y=1"));
    sendRequest (endpoints::accountNames (base(), juce::StringArray ("a1", "b&2", "c")));
    sendRequest (endpoints::sessionQrImage (base(), "ABC234", "p&x=1"));

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 3u);
    // Every character of "../../x?y=1" other than letters and digits is percent-encoded ('.'→%2E,
    // '/'→%2F, '?'→%3F, '='→%3D), so the value stays one path segment and opens no query.
    EXPECT_EQ (requests[0].path, "/api/session/%2E%2E%2F%2E%2E%2Fx%3Fy%3D1/wallets");
    EXPECT_EQ (requests[0].query, "");
    EXPECT_EQ (requests[1].path, "/api/accounts/aliases");
    // The separating commas stay raw while the '&' inside "b&2" becomes %26.
    EXPECT_EQ (requests[1].query, "ids=a1,b%262,c");
    // The pairing id "p&x=1" becomes p%26x%3D1 and cannot add a parameter of its own.
    EXPECT_EQ (requests[2].query, "code=ABC234&pair=p%26x%3D1");
}

TEST_F (ServiceRequestSend, RedirectIsFollowed)
{
    service.on ("GET", "/api/pair/old", Reply::redirect ("/api/pair/new"));
    service.on ("GET", "/api/pair/new", Reply::json (std::string (R"({"status":"completed"})")));

    const auto response = sendRequest (endpoints::pairStatus (base(), "old"));
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), R"({"status":"completed"})");
    // Two requests: the redirecting one and its target.
    EXPECT_EQ (service.requestCount(), 2u);
}

TEST_F (ServiceRequestSend, AnswerOverTheCapCountsAsFailed)
{
    // One byte over the cap: the stream opens but the answer is flagged too large, and the body is
    // discarded, leaving it empty.
    service.on ("GET", "/api/qr/connect", Reply::huge (maxAnswerBytes + 1));
    const auto over = sendRequest (endpoints::sessionQrImage (base(), "ABC234", {}));
    EXPECT_TRUE (over.streamObtained);
    EXPECT_TRUE (over.tooLarge);
    EXPECT_FALSE (over.succeeded());
    EXPECT_EQ (over.body.getSize(), 0u);
    EXPECT_TRUE (over.text().isEmpty());

    // Exactly maxAnswerBytes is still accepted in full.
    service.on ("GET", "/api/qr/connect", Reply::huge (maxAnswerBytes));
    const auto atCap = sendRequest (endpoints::sessionQrImage (base(), "ABC234", {}));
    EXPECT_TRUE (atCap.succeeded());
    EXPECT_EQ (atCap.body.getSize(), maxAnswerBytes);
}

TEST_F (ServiceRequestSend, NoServerMeansNoStream)
{
    auto gone = std::make_unique<FakeCorvaleService>();
    const auto deadBase = gone->baseUrl();
    gone.reset(); // nothing listens on that port any more

    // A refused connection yields no stream and empty text.
    const auto response = sendRequest (endpoints::pairStatus (deadBase, "p-1"));
    EXPECT_FALSE (response.streamObtained);
    EXPECT_FALSE (response.succeeded());
    EXPECT_TRUE (response.text().isEmpty());
}

TEST_F (ServiceRequestSend, AnswerSlowerThanTheTimeoutMeansNoStream)
{
    // The service never answers. With a 1000 ms timeout the sender must give up well inside 4000
    // ms, after exactly one request, with no retry.
    service.on ("GET", "/api/pair/slow", Reply::hold());

    auto request = endpoints::pairStatus (base(), "slow");
    request.timeoutMs = 1000;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto response = sendRequest (request);
    EXPECT_FALSE (response.streamObtained);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0);
    EXPECT_EQ (service.requestCount(), 1u);
}

TEST_F (ServiceRequestSend, OnlyWebAddressesAreOpened)
{
    const auto local = juce::File::createTempFile ("answer");
    ASSERT_TRUE (local.replaceWithText ("{\"success\":true}"));

    // A file: URL is refused before any reading, and a default request with an empty URL is
    // refused too.
    ServiceRequest request;
    request.url = juce::URL (local).toString (false);
    ASSERT_TRUE (request.url.startsWith ("file:"));
    EXPECT_FALSE (sendRequest (request).streamObtained);
    local.deleteFile();

    EXPECT_FALSE (sendRequest (ServiceRequest{}).streamObtained);
}

TEST_F (ServiceRequestSend, BrokenUtf8AnswerIsReadSafely)
{
    // The answer stops part way through a multi-byte UTF-8 character. Reading must still succeed
    // and keep the valid prefix.
    service.on ("GET", "/api/pair/bad", Reply::text (std::string ("{\"a\":\"\xe2\x82", 9), "application/json"));
    const auto response = sendRequest (endpoints::pairStatus (base(), "bad"));
    EXPECT_TRUE (response.succeeded());
    EXPECT_TRUE (response.text().startsWith ("{\"a\":\""));
}

// Four workers send five requests each, 20 in all. The handler echoes each request's path, so
// every answer must match its own id, for example "/api/pair/p2-3".
TEST (ServiceRequestThreads, ParallelSendersGetTheirOwnAnswers)
{
    FakeCorvaleService service;
    service.onPrefix ("GET", "/api/pair/", [] (const RecordedRequest& r) { return Reply::text (r.path); });

    constexpr int workers = 4, perWorker = 5;
    std::vector<std::future<int>> results; // joined before the service goes
    for (int w = 0; w < workers; ++w)
        results.push_back (std::async (std::launch::async,
                                       [&service, w]
                                       {
                                           int matched = 0;
                                           for (int i = 0; i < perWorker; ++i)
                                           {
                                               const auto id = "p" + juce::String (w) + "-" + juce::String (i);
                                               const auto answer =
                                                   sendRequest (endpoints::pairStatus (service.baseUrl(), id));
                                               if (answer.text() == "/api/pair/" + id)
                                                   ++matched;
                                           }
                                           return matched;
                                       }));

    int matched = 0;
    for (auto& r : results)
        matched += r.get();
    EXPECT_EQ (matched, workers * perWorker);
    EXPECT_EQ (service.requestCount(), (size_t) (workers * perWorker));
}

// Cancelling from another thread, for each sender a worker may use.
namespace
{
using Sender = ServiceResponse (*) (const ServiceRequest&);

// Adapters that give both senders the Sender signature, so one parameterised suite runs each.
ServiceResponse viaSendRequest (const ServiceRequest& r)
{
    return sendRequest (r);
}
ServiceResponse viaStreaming (const ServiceRequest& r)
{
    return sendRequestStreaming (r);
}

// One suite case: a display name used as the test suffix, the sender to call and the HTTP method.
struct CancelCase
{
    const char* name;
    Sender send;
    const char* method;
};

class ServiceRequestCancelThreads : public FakeServiceTest, public ::testing::WithParamInterface<CancelCase>
{
protected:
    // The 30 s timeout ensures only the cancel flag can end these requests quickly. Non-GET
    // requests carry a 7-byte JSON body, and each request gets its own flag, starting false.
    ServiceRequest held (const juce::String& path)
    {
        ServiceRequest r;
        r.method = GetParam().method;
        r.url = service.baseUrl() + path;
        r.timeoutMs = 30000;
        if (r.method != "GET")
            r.body = juce::MemoryBlock ("{\"a\":1}", 7);
        r.cancel = std::make_shared<std::atomic<bool>> (false);
        return r;
    }

    /** Sends on a thread, cancels once the service has the request; returns the time from cancel to return. */
    double cancelOnceArrived (const ServiceRequest& request, ServiceResponse& response)
    {
        // The lambda captures by reference. request and the parameter outlive it because the
        // future is waited on before returning.
        auto sent = std::async (std::launch::async, [&] { return GetParam().send (request); });
        // Waits up to 5 s for the service to record the request before cancelling.
        EXPECT_TRUE (service.waitForRequests (1, 5000));
        juce::Thread::sleep (100); // the sender is now waiting for the answer
        const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
        request.cancel->store (true);
        // A sender that ignores the flag shows up as not ready within 10 s.
        EXPECT_EQ (sent.wait_for (std::chrono::seconds (10)), std::future_status::ready);
        const auto returnedAt = juce::Time::getMillisecondCounterHiRes();
        response = sent.get();
        return returnedAt - cancelledAt;
    }
};
} // namespace

TEST_P (ServiceRequestCancelThreads, HeldAnswerStopsAtOnceAndTheServiceSeesTheConnectionClosed)
{
    // The service keeps sending slowly. After the cancel it must see the connection closed within
    // 500 ms, not merely abandoned.
    service.onPrefix (GetParam().method, "/api/", Reply::trickle());
    ServiceResponse response;
    EXPECT_LT (cancelOnceArrived (held ("/api/notarize"), response), 200.0);
    EXPECT_FALSE (response.streamObtained);
    EXPECT_FALSE (response.succeeded());
    EXPECT_TRUE (service.waitForClosedConnections (1, 500));
}

TEST_P (ServiceRequestCancelThreads, SilentServiceStopsAtOnce)
{
    // A service that accepts but stays silent for 20 s must still let the sender return within 200
    // ms of the cancel.
    service.onPrefix (GetParam().method, "/api/", Reply::hold (20000));
    ServiceResponse response;
    EXPECT_LT (cancelOnceArrived (held ("/api/pair/p"), response), 200.0);
    EXPECT_FALSE (response.streamObtained);
}

TEST_P (ServiceRequestCancelThreads, AlreadyCancelledSendsNothing)
{
    service.onPrefix (GetParam().method, "/api/", Reply::json (std::string (R"({"success":true})")));
    auto request = held ("/api/pair/p");
    // A flag set before sending yields no stream, and 100 ms later the service has recorded no
    // request, so the check happens before connecting.
    request.cancel->store (true);
    EXPECT_FALSE (GetParam().send (request).streamObtained);
    juce::Thread::sleep (100);
    EXPECT_EQ (service.requestCount(), 0u);
}

TEST_P (ServiceRequestCancelThreads, UnsetFlagChangesNothing)
{
    service.onPrefix (GetParam().method, "/api/", Reply::json (std::string (R"({"success":true})")));
    // A fresh flag that stays false behaves as if there were no flag.
    const auto response = GetParam().send (held ("/api/pair/p"));
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), R"({"success":true})");
}

// A service that keeps a connection alive with a steady trickle (fast enough for libcurl's low-speed rule)
// cannot hold a worker beyond a bounded time.
TEST_P (ServiceRequestCancelThreads, TrickledAnswerIsGivenUp)
{
    service.onPrefix (GetParam().method, "/api/", Reply::trickle (20, std::string (40, ' ')));
    auto request = held ("/api/pair/p");
    // Without a cancel flag, only the 1000 ms timeout can end the trickled answer. The sender must
    // give up within 5 s and close the connection.
    request.cancel.reset();
    request.timeoutMs = 1000;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto response = GetParam().send (request);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_FALSE (response.succeeded());
    EXPECT_TRUE (service.waitForClosedConnections (1, 500));
}

// Four cases: each sender with GET and with POST. The naming lambda turns each case name into the
// test suffix.
INSTANTIATE_TEST_SUITE_P (Senders, ServiceRequestCancelThreads,
                          ::testing::Values (CancelCase{ "GetThroughSendRequest", viaSendRequest, "GET" },
                                             CancelCase{ "PostThroughSendRequest", viaSendRequest, "POST" },
                                             CancelCase{ "GetStreamed", viaStreaming, "GET" },
                                             CancelCase{ "PostStreamed", viaStreaming, "POST" }),
                          [] (const auto& info) { return std::string (info.param.name); });
