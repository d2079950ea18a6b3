#include "service/StreamingRequest.h"

// libcurl on Linux and macOS; Windows has its own sender in StreamingRequestWinHttp.cpp.
#if ! JUCE_WINDOWS

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace vantorel
{
namespace
{
struct Transfer
{
    const char* body = nullptr;
    size_t bodySize = 0;
    size_t bodyPosition = 0;

    juce::MemoryBlock* answer = nullptr;
    size_t answerSize = 0;
    bool tooLarge = false;

    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    bool givenUp = false; // too slow by the rules below: a failed request, whatever arrived

    // Bounds on a service that keeps a transfer alive with a trickle of bytes (see onProgress).
    using Clock = std::chrono::steady_clock;
    Clock::time_point started = Clock::now();
    Clock::time_point bodySentAt{};
    bool bodySent = false;
    std::chrono::milliseconds answerLimit{ 0 };
    std::chrono::milliseconds averageAfter{ 0 };

    bool shouldStop()
    {
        if (cancel != nullptr && cancel->load())
            cancelled = true;
        return cancelled;
    }
};

// Below this average rate, counted from the start once a full connection timeout has passed, a transfer is
// given up: libcurl's low-speed rule only looks at the last window, which a slow trickle can always pass.
constexpr curl_off_t minimumAverageBytesPerSecond = 1024;

int onProgress (void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& t = *static_cast<Transfer*> (user);
    if (t.shouldStop())
        return 1;

    if (t.answerLimit.count() <= 0)
        return 0;

    const auto now = Transfer::Clock::now();
    if (! t.bodySent && (size_t) uploaded >= t.bodySize)
    {
        t.bodySent = true;
        t.bodySentAt = now;
    }

    // The whole answer must arrive within its own limit once the body is out.
    if (t.bodySent && now - t.bodySentAt > t.answerLimit)
    {
        t.givenUp = true;
        return 1;
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds> (now - t.started);
    if (elapsed > t.averageAfter)
    {
        const auto seconds = juce::jmax<curl_off_t> (1, (curl_off_t) (elapsed.count() / 1000));
        if ((downloaded + uploaded) / seconds < minimumAverageBytesPerSecond)
        {
            t.givenUp = true;
            return 1;
        }
    }
    return 0;
}

size_t readBody (char* destination, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto n = juce::jmin (size * count, t.bodySize - t.bodyPosition);
    if (n > 0)
        memcpy (destination, t.body + t.bodyPosition, n);
    t.bodyPosition += n;
    return n;
}

// Lets a redirect that keeps the method send the body again.
int seekBody (void* user, curl_off_t offset, int origin)
{
    auto& t = *static_cast<Transfer*> (user);
    if (origin != SEEK_SET || offset < 0 || (size_t) offset > t.bodySize)
        return CURL_SEEKFUNC_FAIL;
    t.bodyPosition = (size_t) offset;
    return CURL_SEEKFUNC_OK;
}

size_t writeAnswer (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto n = size * count;
    if (t.answerSize + n > maxAnswerBytes)
    {
        t.tooLarge = true;
        return 0; // stops the transfer
    }

    if (t.answer->getSize() < t.answerSize + n)
        t.answer->setSize (juce::jmax (t.answerSize + n, t.answer->getSize() * 2), false);
    memcpy (static_cast<char*> (t.answer->getData()) + t.answerSize, data, n);
    t.answerSize += n;
    return n;
}

struct CurlDeleter
{
    void operator() (CURL* c) const { curl_easy_cleanup (c); }
    void operator() (curl_slist* l) const { curl_slist_free_all (l); }
};

struct MultiDeleter
{
    void operator() (CURLM* m) const { curl_multi_cleanup (m); }
};

// The transfer runs through a multi handle so that the wait for the socket is short and a cancel is seen
// within one poll interval: curl_easy_perform calls the progress function only about once a second while
// nothing arrives.
CURLcode perform (CURL* c, Transfer& transfer)
{
    std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());
    if (multi == nullptr || curl_multi_add_handle (multi.get(), c) != CURLM_OK)
        return CURLE_FAILED_INIT;

    constexpr int pollIntervalMs = 20;
    CURLcode result = CURLE_OK;
    for (;;)
    {
        if (transfer.shouldStop())
        {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }

        int running = 0;
        if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }

        if (running == 0)
        {
            int queued = 0;
            result = CURLE_RECV_ERROR;
            while (auto* message = curl_multi_info_read (multi.get(), &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == c)
                    result = message->data.result;
            break;
        }

        if (curl_multi_poll (multi.get(), nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK)
        {
            result = CURLE_FAILED_INIT;
            break;
        }
    }

    curl_multi_remove_handle (multi.get(), c);
    return result;
}
} // namespace

ServiceResponse sendRequestStreaming (const ServiceRequest& request)
{
    ServiceResponse response;
    if (! request.isValid() || ! isWebAddress (request.url))
        return response;

    static std::once_flag initialised;
    std::call_once (initialised, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl (curl_easy_init());
    if (curl == nullptr)
        return response;

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const auto& line : juce::StringArray::fromLines (request.extraHeaders))
        if (line.isNotEmpty())
            if (auto* appended = curl_slist_append (headers.get(), line.toRawUTF8()))
            {
                headers.release();
                headers.reset (appended);
            }

    Transfer transfer;
    transfer.body = static_cast<const char*> (request.body.getData());
    transfer.bodySize = request.body.getSize();
    transfer.answer = &response.body;
    transfer.cancel = request.cancel.get();
    if (transfer.shouldStop())
        return response;

    // The same settings juce::URL gives libcurl, so the service sees the same request.
    auto* c = curl.get();
    const auto* version = curl_version_info (CURLVERSION_NOW);
    const auto userAgent = juce::String ("curl/") + (version != nullptr ? version->version : "");
    bool ok = curl_easy_setopt (c, CURLOPT_URL, request.url.toRawUTF8()) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, writeAnswer) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_XFERINFOFUNCTION, onProgress) == CURLE_OK &&
              curl_easy_setopt (c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;

    if (ok && headers != nullptr)
        ok = curl_easy_setopt (c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;

    if (ok && request.method != "GET")
    {
        ok = curl_easy_setopt (c, CURLOPT_POST, 1L) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) transfer.bodySize) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_READFUNCTION, readBody) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_READDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_SEEKFUNCTION, seekBody) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_SEEKDATA, &transfer) == CURLE_OK;
        if (ok && request.method != "POST")
            ok = curl_easy_setopt (c, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8()) == CURLE_OK;
    }

    if (ok && request.timeoutMs > 0)
    {
        const auto seconds = ((long) request.timeoutMs + 999) / 1000;
        ok = curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT, seconds) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK &&
             curl_easy_setopt (c, CURLOPT_LOW_SPEED_TIME, seconds) == CURLE_OK;
        transfer.answerLimit = std::chrono::milliseconds (2 * juce::jmax (request.timeoutMs, 1000));
        transfer.averageAfter = std::chrono::milliseconds (juce::jmax (request.timeoutMs, 1000));
    }

    if (! ok)
        return response;

    const auto result = perform (c, transfer);
    response.body.setSize (transfer.answerSize);

    if (transfer.cancelled || transfer.givenUp)
        return {};

    // juce::URL hands out a stream as soon as the answer starts to arrive, so an answer cut off later
    // still counts as obtained; a transfer that failed before any of the answer came does not.
    if (transfer.tooLarge)
    {
        response.streamObtained = true;
        response.tooLarge = true;
        response.body.reset();
    }
    else
    {
        response.streamObtained = result == CURLE_OK || transfer.answerSize > 0;
    }

    long code = 0;
    if (response.streamObtained && curl_easy_getinfo (c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
        response.statusCode = (int) code;

    return response;
}

} // namespace vantorel

#endif
