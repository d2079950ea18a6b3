#include "service/ServiceRequest.h"

#include "core/Utf8.h"
#include "service/StreamingRequest.h"

#include <chrono>
#include <thread>

namespace vantorel
{

juce::String ServiceResponse::text() const
{
    if (! succeeded() || body.isEmpty())
        return {};

    // Bytes from outside: every sequence that is not strict UTF-8 becomes U+FFFD before JUCE's text sees it.
    return stringFromUtf8Replacing (static_cast<const char*> (body.getData()), body.getSize());
}

bool isWebAddress (const juce::String& url)
{
    const auto lower = url.toLowerCase();
    return lower.startsWith ("http://") || lower.startsWith ("https://");
}

namespace
{
bool isCancelled (const ServiceRequest& request)
{
    return request.cancel != nullptr && request.cancel->load();
}

} // namespace

// JUCE's Windows stream closes the connection's handles on cancel, which wakes a blocked call at once; a
// watcher thread does that while the caller is inside JUCE.
ServiceResponse sendRequestThroughJuce (ServiceRequest request)
{
    ServiceResponse response;
    if (! request.isValid() || ! isWebAddress (request.url) || isCancelled (request))
        return response;

    const bool hasBody = request.method != "GET";
    // Unparsed, so that the escaping of the address is sent exactly as built: parsing would decode the
    // query and escape it again in JUCE's own way (commas included).
    auto url = juce::URL::createWithoutParsing (request.url);
    if (hasBody)
    {
        url = url.withPOSTData (request.body);
        request.body.reset(); // the URL holds its own copy now
    }

    juce::WebInputStream stream (url, hasBody);
    if (request.extraHeaders.isNotEmpty())
        stream.withExtraHeaders (request.extraHeaders);
    if (request.timeoutMs != 0)
        stream.withConnectionTimeout (request.timeoutMs);
    if (request.method == "PUT")
        stream.withCustomRequestCommand ("PUT");
    stream.withNumRedirectsToFollow (5);

    std::atomic<bool> finished{ false };
    std::thread watcher;
    if (request.cancel != nullptr)
        watcher = std::thread (
            [&]
            {
                while (! finished.load())
                {
                    if (request.cancel->load())
                    {
                        stream.cancel();
                        return;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });

    if (stream.connect (nullptr) && ! stream.isError() && ! isCancelled (request))
    {
        response.streamObtained = true;
        response.statusCode = stream.getStatusCode();
        // Scoped: the stream sets the block's final size when it goes away.
        juce::MemoryOutputStream out (response.body, false);
        char buffer[65536];
        for (;;)
        {
            const auto n = stream.read (buffer, (int) sizeof (buffer));
            if (n <= 0)
                break;
            if (out.getDataSize() + (size_t) n > maxAnswerBytes)
            {
                response.tooLarge = true;
                break;
            }
            out.write (buffer, (size_t) n);
        }
    }

    finished = true;
    if (watcher.joinable())
        watcher.join();

    if (isCancelled (request))
        response = {};
    if (response.tooLarge)
        response.body.reset();
    return response;
}

ServiceResponse sendRequest (ServiceRequest request)
{
    // Never a local file or another scheme, whatever a caller or an answer put into the address.
    if (! request.isValid() || ! isWebAddress (request.url) || isCancelled (request))
        return {};

#if JUCE_WINDOWS
    return sendRequestThroughJuce (std::move (request));
#else
    // JUCE's libcurl stream cannot be stopped promptly from another thread (after cancel() it sits out its
    // select of up to a second, racing the closed handles), so the shared libcurl sender carries the
    // request with the same options juce::URL gives libcurl.
    return sendRequestStreaming (request);
#endif
}

} // namespace vantorel
