// The Windows sender (WinHTTP) held to the libcurl sender's behaviour, against a stub service running
// natively beside Wine (with-stub-service).
#include "service/StreamingRequest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace vantorel;

namespace
{
juce::String stubUrl()
{
    const auto* url = std::getenv ("VANTOREL_STUB_URL");
    return url != nullptr ? juce::String (url) : juce::String();
}

ServiceRequest post (const juce::String& path, const juce::MemoryBlock& body, int timeoutMs = 30000)
{
    ServiceRequest r;
    r.method = "POST";
    r.url = stubUrl() + path;
    r.extraHeaders = "Content-Type: application/octet-stream";
    r.body = body;
    r.timeoutMs = timeoutMs;
    return r;
}

juce::MemoryBlock bytesOfEveryValue (size_t n)
{
    juce::MemoryBlock block (n);
    for (size_t i = 0; i < n; ++i)
        block[i] = (char) (i * 7 + 3);
    return block;
}

juce::MemoryBlock withPrefix (const char* prefix, const juce::MemoryBlock& body)
{
    juce::MemoryBlock result (prefix, strlen (prefix));
    result.append (body.getData(), body.getSize());
    return result;
}
} // namespace

TEST (WindowsStreamingRequest, Outcomes)
{
    ASSERT_TRUE (stubUrl().startsWith ("http://127.0.0.1:")) << "run through with-stub-service";
    const auto body = bytesOfEveryValue (3 * 1024 * 1024 + 5);

    // The body arrives whole; a redirect that keeps the method sends it again from its start.
    for (const auto* path : { "/echo", "/moved" })
    {
        const auto response = sendRequestStreaming (post (path, body));
        EXPECT_TRUE (response.succeeded()) << path;
        EXPECT_TRUE (response.body == withPrefix ("POST ", body)) << path << ": " << response.body.getSize();
    }

    // 303 goes on as a GET without the body.
    auto response = sendRequestStreaming (post ("/see-other", body));
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), "GET ");

    // No more than five redirects.
    EXPECT_FALSE (sendRequestStreaming (post ("/loop", body)).streamObtained);

    response = sendRequestStreaming (post ("/huge", body));
    EXPECT_TRUE (response.streamObtained);
    EXPECT_TRUE (response.tooLarge);
    EXPECT_FALSE (response.succeeded());
    EXPECT_EQ (response.body.getSize(), 0u);

    // The status code is not examined.
    response = sendRequestStreaming (post ("/error", body));
    EXPECT_TRUE (response.succeeded());
    EXPECT_EQ (response.text(), "{\"success\": false}");

    auto nowhere = post ("/echo", body);
    nowhere.url = "http://127.0.0.1:9/api/notarize";
    EXPECT_FALSE (sendRequestStreaming (nowhere).streamObtained);
    nowhere.url = "file:///C:/windows/win.ini";
    EXPECT_FALSE (sendRequestStreaming (nowhere).streamObtained);
    EXPECT_FALSE (sendRequestStreaming (ServiceRequest{}).streamObtained);
}

// An answer that comes at a few bytes a second ends after about the timeout, not when the service is done.
TEST (WindowsStreamingRequest, TrickleIsCutOffByTheLowSpeedRule)
{
    ASSERT_TRUE (stubUrl().isNotEmpty());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto response = sendRequestStreaming (post ("/trickle", bytesOfEveryValue (10), 1000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (elapsed, 8000.0);
    EXPECT_LT (response.body.getSize(), 1000u);
}

TEST (WindowsStreamingRequest, CancelStopsARequestUnderWay)
{
    ASSERT_TRUE (stubUrl().isNotEmpty());
    auto request = post ("/trickle", bytesOfEveryValue (10), 0);
    request.cancel = std::make_shared<std::atomic<bool>> (false);

    auto flag = request.cancel;
    std::thread canceller (
        [flag]
        {
            juce::Thread::sleep (500);
            flag->store (true);
        });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto response = sendRequestStreaming (request);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    canceller.join();

    EXPECT_FALSE (response.streamObtained);
    EXPECT_LT (elapsed, 3000.0);

    // Cancelled before it starts: nothing is sent at all.
    auto early = post ("/echo", bytesOfEveryValue (10));
    early.cancel = std::make_shared<std::atomic<bool>> (true);
    EXPECT_FALSE (sendRequestStreaming (early).streamObtained);
}
