/*
 * Checks that sendRequestStreaming reaches the fake service exactly as sendRequestThroughJuce
 * does, with the same method, target, body and chosen headers, and that it returns the same answer
 * text. A second test records how the streamed sender reports a redirect to nowhere, a redirect
 * that keeps the method, an answer over maxAnswerBytes, an error status, an unreachable or empty
 * address and a non-web scheme. Each comparison clears the service's recorded requests and then
 * sends the two ways in order.
 */
#include "service/ServiceEndpoints.h"
#include "service/StreamingRequest.h"
#include "support/FakeCorvaleService.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Since 7 is odd, i * 7 + 3 taken mod 256 runs through all 256 byte values in every 256 bytes (i =
// 0 gives 3, i = 1 gives 10, i = 36 gives 255). Any byte that is dropped or altered therefore
// shows up.
juce::MemoryBlock bytesOfEveryValue (size_t n)
{
    juce::MemoryBlock block (n);
    for (size_t i = 0; i < n; ++i)
        block[i] = (char) (i * 7 + 3);
    return block;
}

/** Sends one request through juce::URL and the same one streamed; returns both arrivals. */
std::pair<RecordedRequest, RecordedRequest> sentBothWays (FakeCorvaleService& service, const ServiceRequest& request,
                                                          ServiceResponse& viaJuce, ServiceResponse& streamed)
{
    // Clearing first makes the two new requests the only ones recorded, in send order, so index 0
    // is the juce::URL one and index 1 is the streamed one.
    service.clearRequests();
    viaJuce = sendRequestThroughJuce (request);
    streamed = sendRequestStreaming (request);
    const auto all = service.requests();
    EXPECT_EQ (all.size(), 2u);
    // On a count mismatch, two empty records are returned, so the following comparisons fail
    // instead of indexing past the end.
    return all.size() == 2 ? std::make_pair (all[0], all[1]) : std::make_pair (RecordedRequest{}, RecordedRequest{});
}

class StreamingRequest : public FakeServiceTest
{
};
} // namespace

// The streamed requests must look to the service exactly like the ones juce::URL sends.
TEST_F (StreamingRequest, ArrivesLikeJuceUrlsRequest)
{
    service.on ("PUT", "/api/notarize/upload-als", Reply::json (std::string (R"({"success": true, "fileKey": "k"})")));
    service.on ("POST", "/api/notarize", Reply::json (std::string (R"({"success": true})")));

    // Three bodies are sent. One is 3 * 1024 * 1024 + 5 = 3,145,733 bytes under a file name with
    // non-ASCII UTF-8 bytes, one is a single byte, and one is a body with CRLF line breaks.
    const ServiceRequest requests[] = {
        endpoints::uploadSessionFile (service.baseUrl(), bytesOfEveryValue (3 * 1024 * 1024 + 5), "Song \xc3\xa9.als"),
        endpoints::uploadSessionFile (service.baseUrl(), bytesOfEveryValue (1), "One.als"),
        endpoints::notarize (service.baseUrl(), "{\r\n  \"manifestId\": \"QZ_Asset_Ableton_1\"\r\n}"),
    };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.url + " " + juce::String ((int) request.body.getSize()));
        ServiceResponse viaJuce, streamed;
        const auto [a, b] = sentBothWays (service, request, viaJuce, streamed);

        EXPECT_EQ (b.method, a.method);
        EXPECT_EQ (b.target, a.target);
        EXPECT_TRUE (b.body == a.body);
        // This also catches both sides being cut short by the same amount, which the equality
        // check alone would pass.
        EXPECT_EQ (b.body.size(), request.body.getSize());
        for (const auto* header : { "Content-Type", "X-File-Name", "Content-Length", "User-Agent" })
            EXPECT_EQ (b.header (header), a.header (header)) << header;

        EXPECT_TRUE (streamed.succeeded());
        EXPECT_EQ (streamed.text(), viaJuce.text());
    }
}

TEST_F (StreamingRequest, Outcomes)
{
    // The redirect points at port 9, where nothing answers, so no stream is ever obtained.
    service.on ("POST", "/gone", Reply::redirect ("http://127.0.0.1:9/nothing"));
    // Status 307 keeps the method, so the redirected POST must carry the body again.
    service.on ("POST", "/moved", Reply::redirect ("/api/notarize", 307));
    service.on ("POST", "/api/notarize", Reply::text ("answer text"));
    // One byte over maxAnswerBytes is enough to be refused.
    service.on ("POST", "/huge", Reply::huge (maxAnswerBytes + 1));
    service.on ("POST", "/error", Reply::withStatus (500, "{\"success\": false}"));

    auto request = endpoints::notarize (service.baseUrl(), "{\"a\": 1}");

    request.url = service.baseUrl() + "/gone";
    auto response = sendRequestStreaming (request);
    EXPECT_FALSE (response.streamObtained);

    // A redirect that keeps the method sends the body again.
    service.clearRequests();
    request.url = service.baseUrl() + "/moved";
    response = sendRequestStreaming (request);
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), "answer text");
    const auto arrived = service.requestsTo ("POST", "/api/notarize");
    ASSERT_EQ (arrived.size(), 1u);
    EXPECT_EQ (arrived[0].body, "{\"a\": 1}");

    request.url = service.baseUrl() + "/huge";
    response = sendRequestStreaming (request);
    EXPECT_TRUE (response.streamObtained);
    EXPECT_TRUE (response.tooLarge);
    EXPECT_FALSE (response.succeeded());
    // A refused answer keeps no partial body, even though the stream was obtained.
    EXPECT_EQ (response.body.getSize(), 0u);

    // The status code is not examined.
    request.url = service.baseUrl() + "/error";
    response = sendRequestStreaming (request);
    // A status of 500 still counts as success, because only transport matters here.
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), "{\"success\": false}");

    // Nothing listens at all.
    request.url = "http://127.0.0.1:9/api/notarize";
    EXPECT_FALSE (sendRequestStreaming (request).streamObtained);
    // A default ServiceRequest has an empty URL and must fail the same way an unreachable host
    // does.
    EXPECT_FALSE (sendRequestStreaming (ServiceRequest{}).streamObtained);

    // Only web addresses, like every other request.
    request.url = "file:///etc/hostname";
    // A file: scheme is refused before any stream is opened.
    EXPECT_FALSE (sendRequestStreaming (request).streamObtained);
}
