/*
 * Sends one ServiceRequest through WinHTTP, writing the body in 64 KiB chunks straight from the
 * request's block and reading the answer into the response's block under maxAnswerBytes.
 * sendRequestStreaming cracks the address into a Target, opens a session, then loops: connect,
 * open the request with WinHTTP's own redirects off, add headers, declare the length, write the
 * body, and receive. A redirect status re-cracks Location into the same Target and goes round
 * again. One SpeedWatch spans every round and both directions, and the cancel flag is checked
 * between chunks and before receiving.
 */
#include "service/StreamingRequest.h"

// The Windows sender: WinHTTP, with the same behaviour as the libcurl one in StreamingRequest.cpp.
#if JUCE_WINDOWS

#include <windows.h>
#include <winhttp.h>

#include <memory>

namespace vantorel
{
namespace
{
// Lets unique_ptr close session, connection and request handles; the connection and request
// handles are declared inside the loop, so each round's pair is closed before the next round opens
// its own.
struct HandleCloser
{
    void operator() (HINTERNET handle) const { WinHttpCloseHandle (handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

constexpr int maxRedirects = 5; // juce::URL's default
constexpr size_t chunkBytes = 64 * 1024;
constexpr juce::int64 lowSpeedBytesPerSecond = 100;

bool isCancelled (const ServiceRequest& request)
{
    return request.cancel != nullptr && request.cancel->load();
}

/** The libcurl sender's low-speed rule: fewer than 100 bytes a second, averaged over the timeout, ends
    the transfer. A call that moves nothing at all is ended by WinHTTP's own send and receive timeouts. */
class SpeedWatch
{
public:
    // The window is rounded up to whole seconds, as the libcurl sender rounds its timeout: 1500 ms
    // gives 2000 ms. A zero or negative timeout disables the check.
    explicit SpeedWatch (int timeoutMs)
        : windowMs (timeoutMs > 0 ? ((timeoutMs + 999) / 1000) * 1000 : 0)
    {
    }

    /** Counts bytes moved; false when the transfer has become too slow. */
    bool moved (size_t bytes)
    {
        if (windowMs <= 0)
            return true;
        bytesInWindow += (juce::int64) bytes;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - windowStart < windowMs)
            return true;
        // Compares without dividing: 150 bytes over a 2000 ms window gives 150000 against 200000,
        // so too slow. The window restarts after every check, and a check only happens when some
        // bytes have moved.
        const bool fastEnough = bytesInWindow * 1000 >= lowSpeedBytesPerSecond * (juce::int64) (now - windowStart);
        windowStart = now;
        bytesInWindow = 0;
        return fastEnough;
    }

private:
    int windowMs;
    double windowStart = juce::Time::getMillisecondCounterHiRes();
    juce::int64 bytesInWindow = 0;
};

struct Target
{
    bool secure = false;
    juce::String host;
    INTERNET_PORT port = 0;
    juce::String pathAndQuery;
    juce::String origin; // scheme://host:port, for redirects to a path
};

bool crack (const juce::String& url, Target& target)
{
    if (! isWebAddress (url))
        return false;

    // Lengths of -1 with null pointers make WinHttpCrackUrl return pointers into this wide string
    // rather than copies, so the string must outlive the reads below.
    const auto wide = url.toWideCharPointer();
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof (parts);
    parts.dwSchemeLength = (DWORD) -1;
    parts.dwHostNameLength = (DWORD) -1;
    parts.dwUrlPathLength = (DWORD) -1;
    parts.dwExtraInfoLength = (DWORD) -1;
    if (! WinHttpCrackUrl (wide, 0, 0, &parts) || parts.dwHostNameLength == 0)
        return false;

    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.host = juce::String (parts.lpszHostName, (size_t) parts.dwHostNameLength);
    target.port = parts.nPort;
    target.pathAndQuery = juce::String (parts.lpszUrlPath, (size_t) parts.dwUrlPathLength) +
                          juce::String (parts.lpszExtraInfo, (size_t) parts.dwExtraInfoLength);
    if (target.pathAndQuery.isEmpty())
        target.pathAndQuery = "/";
    target.origin = (target.secure ? "https://" : "http://") + target.host + ":" + juce::String ((int) target.port);
    return true;
}

juce::String headerText (HINTERNET request, DWORD query)
{
    DWORD size = 0;
    // The first call has no buffer; it only fills in the size in bytes and fails with
    // ERROR_INSUFFICIENT_BUFFER. Any other outcome means there is no such header.
    WinHttpQueryHeaders (request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                         WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return {};
    // One extra zeroed wide character ends the string that juce::String reads.
    juce::HeapBlock<wchar_t> buffer (size / sizeof (wchar_t) + 1, true);
    if (! WinHttpQueryHeaders (request, query, WINHTTP_HEADER_NAME_BY_INDEX, buffer.get(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return {};
    return juce::String (buffer.get());
}

int statusCode (HINTERNET request)
{
    // Returns 0 when no status can be read, which then counts as no redirect.
    DWORD code = 0, size = sizeof (code);
    if (! WinHttpQueryHeaders (request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return (int) code;
}

bool sendBody (HINTERNET request, const ServiceRequest& r, const juce::MemoryBlock& body, SpeedWatch& speed)
{
    const auto* data = static_cast<const char*> (body.getData());
    for (size_t position = 0; position < body.getSize();)
    {
        if (isCancelled (r))
            return false;
        const auto n = (DWORD) juce::jmin (chunkBytes, body.getSize() - position);
        DWORD written = 0;
        // A write that accepts zero bytes counts as failure, so the loop cannot spin in place.
        if (! WinHttpWriteData (request, data + position, n, &written) || written == 0)
            return false;
        position += written;
        if (! speed.moved (written))
            return false;
    }
    return true;
}

/** Reads the answer within the cap; the result tells whether the whole answer came. */
bool readAnswer (HINTERNET request, const ServiceRequest& r, ServiceResponse& response, size_t& answerSize,
                 SpeedWatch& speed)
{
    for (;;)
    {
        if (isCancelled (r))
            return false;
        DWORD available = 0;
        if (! WinHttpQueryDataAvailable (request, &available))
            return false;
        if (available == 0)
            return true;

        // The cap is checked before growing. Growth at least doubles the block, so many small
        // reads do not recopy the whole answer each time; the block may end up larger than
        // answerSize, which the caller trims.
        if (answerSize + available > maxAnswerBytes)
        {
            response.tooLarge = true;
            return false;
        }
        if (response.body.getSize() < answerSize + available)
            response.body.setSize (juce::jmax (answerSize + available, response.body.getSize() * 2), false);

        DWORD read = 0;
        if (! WinHttpReadData (request, static_cast<char*> (response.body.getData()) + answerSize, available, &read))
            return false;
        // Either no data available or a zero-byte read marks the end of the answer, which counts
        // as complete.
        if (read == 0)
            return true;
        answerSize += read;
        if (! speed.moved (read))
            return false;
    }
}
} // namespace

ServiceResponse sendRequestStreaming (const ServiceRequest& request)
{
    ServiceResponse response;
    Target target;
    if (! request.isValid() || ! crack (request.url, target) || isCancelled (request))
        return response;

    // The same user agent juce::URL's WinINet requests carry, so the service sees the same request.
    Handle session (
        WinHttpOpen (L"juce", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session == nullptr)
        return response;
    // The same value bounds name resolution, connecting, sending and receiving.
    if (request.timeoutMs > 0)
        WinHttpSetTimeouts (session.get(), request.timeoutMs, request.timeoutMs, request.timeoutMs, request.timeoutMs);

    auto method = request.method;
    bool withBody = method != "GET";
    SpeedWatch speed (request.timeoutMs);

    for (int redirects = 0;; ++redirects)
    {
        Handle connection (WinHttpConnect (session.get(), target.host.toWideCharPointer(), target.port, 0));
        if (connection == nullptr)
            return response;

        Handle http (WinHttpOpenRequest (connection.get(), method.toWideCharPointer(),
                                         target.pathAndQuery.toWideCharPointer(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
        if (http == nullptr)
            return response;

        // Redirects are followed here, so that the body is sent again from its start (WinHTTP cannot
        // resend a body it was handed piece by piece).
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption (http.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof (noRedirects));

        // ADD with REPLACE adds each line, or replaces a header of the same name that WinHTTP
        // would otherwise send.
        for (const auto& line : juce::StringArray::fromLines (request.extraHeaders))
            if (line.isNotEmpty())
                WinHttpAddRequestHeaders (http.get(), line.toWideCharPointer(), (DWORD) -1,
                                          WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);

        // Declaring the total length up front is what allows the body to be written afterwards in
        // pieces with WinHttpWriteData.
        const auto bodySize = withBody ? (DWORD) request.body.getSize() : 0;
        if (! WinHttpSendRequest (http.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, bodySize,
                                  0))
            return response;
        if (withBody && ! sendBody (http.get(), request, request.body, speed))
            return response;
        if (isCancelled (request) || ! WinHttpReceiveResponse (http.get(), nullptr))
            return response;

        const auto code = statusCode (http.get());
        const bool isRedirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
        // redirects counts redirects already followed, so the sixth redirect answer ends with an
        // empty response.
        if (isRedirect && redirects >= maxRedirects)
            return response; // libcurl gives up here without an answer
        if (isRedirect)
        {
            auto location = headerText (http.get(), WINHTTP_QUERY_LOCATION).trim();
            if (location.startsWithChar ('/'))
                location = target.origin + location;
            if (! crack (location, target))
                return response;
            // Like libcurl: 307 and 308 keep the method and the body, the others go on as a GET.
            if (code != 307 && code != 308)
            {
                method = "GET";
                withBody = false;
            }
            continue;
        }

        size_t answerSize = 0;
        const bool complete = readAnswer (http.get(), request, response, answerSize, speed);
        // Trims the block's over-allocation down to the bytes actually read.
        response.body.setSize (answerSize);

        // As with juce::URL, an answer counts once it has started to arrive.
        if (response.tooLarge)
        {
            response.streamObtained = true;
            response.body.reset();
        }
        else
        {
            // A cancel seen after the answer started still turns even a partial answer into no
            // stream, and statusCode stays 0 unless a stream was obtained.
            response.streamObtained = (complete || answerSize > 0) && ! isCancelled (request);
        }
        if (response.streamObtained)
            response.statusCode = code;
        return response;
    }
}

} // namespace vantorel

#endif
