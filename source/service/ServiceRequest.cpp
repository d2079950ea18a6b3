#include "service/ServiceRequest.h"

#include "core/Utf8.h"
#include "service/StreamingRequest.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if JUCE_WINDOWS
#include <windows.h>
#endif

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

/** One request through juce::URL's stream, shared by the thread that carries it and the one that may cancel
    it. */
struct JuceExchange
{
    explicit JuceExchange (ServiceRequest r)
        : request (std::move (r))
    {
    }

    ServiceRequest request;
    ServiceResponse response;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;                  // under lock
    bool cancelled = false;                 // under lock
    juce::WebInputStream* stream = nullptr; // under lock, while carry() has one

    void cancel()
    {
        const std::lock_guard<std::mutex> guard (lock);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }

    void carry()
    {
        const bool hasBody = request.method != "GET";
        // Unparsed, so that the escaping of the address is sent exactly as built: parsing would decode the
        // query and escape it again in JUCE's own way (commas included).
        auto url = juce::URL::createWithoutParsing (request.url);
        if (hasBody)
        {
            url = url.withPOSTData (request.body);
            request.body.reset(); // the URL holds its own copy now
        }

        juce::WebInputStream webStream (url, hasBody);
        if (request.extraHeaders.isNotEmpty())
            webStream.withExtraHeaders (request.extraHeaders);
        if (request.timeoutMs != 0)
            webStream.withConnectionTimeout (request.timeoutMs);
        if (request.method == "PUT")
            webStream.withCustomRequestCommand ("PUT");
        webStream.withNumRedirectsToFollow (5);

        ServiceResponse answer;
        bool go = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            go = ! cancelled && ! isCancelled (request);
            stream = go ? &webStream : nullptr;
        }

        if (go && webStream.connect (nullptr) && ! webStream.isError() && ! isCancelled (request))
        {
            answer.streamObtained = true;
            answer.statusCode = webStream.getStatusCode();
            // Scoped: the stream sets the block's final size when it goes away.
            juce::MemoryOutputStream out (answer.body, false);
            char buffer[65536];
            for (;;)
            {
                const auto n = webStream.read (buffer, (int) sizeof (buffer));
                if (n <= 0)
                    break;
                if (out.getDataSize() + (size_t) n > maxAnswerBytes)
                {
                    answer.tooLarge = true;
                    break;
                }
                out.write (buffer, (size_t) n);
            }
        }

        {
            const std::lock_guard<std::mutex> guard (lock);
            stream = nullptr;
            finished = true;
            response = std::move (answer);
        }
        done.notify_all();
    }
};

ServiceResponse finalResponse (ServiceResponse response, const ServiceRequest& request)
{
    if (isCancelled (request))
        response = {};
    if (response.tooLarge)
        response.body.reset();
    return response;
}

/** Carries the exchange on this thread while a watcher cancels it when the flag turns. */
ServiceResponse carryHere (JuceExchange& exchange)
{
    std::atomic<bool> finished{ false };
    std::thread watcher;
    if (exchange.request.cancel != nullptr)
        watcher = std::thread (
            [&]
            {
                while (! finished.load())
                {
                    if (exchange.request.cancel->load())
                    {
                        exchange.cancel();
                        return;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });

    exchange.carry();
    finished = true;
    if (watcher.joinable())
        watcher.join();

    const std::lock_guard<std::mutex> guard (exchange.lock);
    return finalResponse (std::move (exchange.response), exchange.request);
}

#if JUCE_WINDOWS
struct Carrier
{
    std::shared_ptr<JuceExchange> exchange;
    HMODULE module = nullptr;
};

DWORD WINAPI carryThenLetGo (void* parameter)
{
    auto* carrier = static_cast<Carrier*> (parameter);
    const auto module = carrier->module;
    carrier->exchange->carry();
    delete carrier;
    // Our code may be unloaded the moment its pin goes: the thread ends without returning into it.
    FreeLibraryAndExitThread (module, 0);
    return 0;
}

/** Starts a thread that carries the exchange and keeps the module that holds this code loaded until it is
    done, whatever the host unloads meanwhile. */
bool carryOnPinnedThread (const std::shared_ptr<JuceExchange>& exchange)
{
    static const char anchor = 0; // any address inside this module
    HMODULE module = nullptr;
    if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR> (&anchor), &module))
        return false;

    auto* carrier = new Carrier{ exchange, module };
    if (auto thread = CreateThread (nullptr, 0, carryThenLetGo, carrier, 0, nullptr); thread != nullptr)
    {
        CloseHandle (thread);
        return true;
    }
    delete carrier;
    FreeLibrary (module);
    return false;
}
#endif
} // namespace

// On Windows the request is carried by a thread of its own and the caller waits for it, so that a cancel
// returns at once even where closing WinINet's handles does not wake a blocked call (Wine's WinINet frees a
// connection only after the call using it returns): the carrier then ends by itself within the timeouts,
// holding the plug-in's code in memory until it has. Elsewhere a watcher thread cancels JUCE's stream.
ServiceResponse sendRequestThroughJuce (ServiceRequest request)
{
    if (! request.isValid() || ! isWebAddress (request.url) || isCancelled (request))
        return {};

    auto exchange = std::make_shared<JuceExchange> (std::move (request));
#if JUCE_WINDOWS
    if (carryOnPinnedThread (exchange))
    {
        std::unique_lock<std::mutex> guard (exchange->lock);
        while (! exchange->done.wait_for (guard, std::chrono::milliseconds (10), [&] { return exchange->finished; }))
        {
            if (isCancelled (exchange->request))
            {
                guard.unlock();
                exchange->cancel();
                return {};
            }
        }
        return finalResponse (std::move (exchange->response), exchange->request);
    }
#endif
    return carryHere (*exchange);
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
