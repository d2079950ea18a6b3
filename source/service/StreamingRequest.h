#pragma once

#include "service/ServiceRequest.h"

namespace vantorel
{

/** Sends a request like sendRequest does (same method, headers, connection timeout, JUCE's rules of
    5 redirects, no status-code check, the same answer cap), but streams the body to the connection
    straight from `request.body` instead of copying it. juce::URL keeps up to three copies of a body
    while it is being sent, which for a session file of a hundred megabytes is too much; the Zint
    requests go through here. Blocks; call it from a worker thread. */
ServiceResponse sendRequestStreaming (const ServiceRequest& request);

} // namespace vantorel
