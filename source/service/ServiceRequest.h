#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace vantorel
{

/** One request to the Corvale service, as a plain value: built by the functions of ServiceEndpoints.h,
    sent by sendRequest. */
struct ServiceRequest
{
    juce::String method = "GET"; // "GET", "POST" or "PUT"
    juce::String url;            // the full address, query included
    juce::String extraHeaders;   // header lines joined with "\r\n", without a trailing line break
    juce::MemoryBlock body;      // sent as the request body for POST and PUT
    int timeoutMs = 0;           // connection timeout
    /** When set and it becomes true, the request stops as soon as it can and counts as failed. */
    std::shared_ptr<std::atomic<bool>> cancel;

    bool isValid() const { return url.isNotEmpty(); }
};

/** What came back: whether a stream could be opened at all, and the body read from it. */
struct ServiceResponse
{
    bool streamObtained = false;
    bool tooLarge = false; // the body went over the size cap; counts as a failed request
    int statusCode = 0;    // the final answer's HTTP status; 0 when none arrived or it is unknown
    juce::MemoryBlock body;

    /** True when a stream was obtained and the whole body was read within the cap. */
    bool succeeded() const { return streamObtained && ! tooLarge; }

    /** The body as UTF-8 text (empty when the request failed). */
    juce::String text() const;
};

/** True for http and https addresses, the only ones a request may go to. */
bool isWebAddress (const juce::String& url);

/** Answers larger than this count as failed, so a broken service cannot exhaust memory. */
constexpr size_t maxAnswerBytes = 16 * 1024 * 1024;

/** Sends a request with the rules every call shares: no status-code check, JUCE's default of 5 redirects,
    no retry, the connection timeout of the request, and a cancel flag honoured within a few tens of
    milliseconds (a cancelled request reports no stream). Blocks; call it from a worker thread. The request
    is taken by value so that a large body can be released as soon as the connection holds its own copy. */
ServiceResponse sendRequest (ServiceRequest request);

/** The same request through juce::URL's own stream (what sendRequest uses on Windows). A cancel returns
    within a few tens of milliseconds: on Windows the stream is carried by a thread of its own that keeps
    the plug-in's code loaded until WinINet lets it go; elsewhere a second thread watches the flag. */
ServiceResponse sendRequestThroughJuce (ServiceRequest request);

} // namespace vantorel
