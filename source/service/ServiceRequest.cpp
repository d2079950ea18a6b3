#include "service/ServiceRequest.h"

namespace vantorel
{

juce::String ServiceResponse::text() const
{
    if (! succeeded())
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
}

ServiceResponse sendRequest (ServiceRequest request)
{
    ServiceResponse response;
    if (! request.isValid())
        return response;

    const bool hasBody = request.method != "GET";
    auto url = juce::URL (request.url);
    if (hasBody)
    {
        url = url.withPOSTData (request.body);
        request.body.reset(); // the URL holds its own copy now
    }

    // Extra headers and the request command are left at JUCE's defaults when the request names none.
    const auto options = juce::URL::InputStreamOptions (hasBody ? juce::URL::ParameterHandling::inPostData
                                                                : juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (request.timeoutMs)
                             .withExtraHeaders (request.extraHeaders)
                             .withHttpRequestCmd (request.method == "PUT" ? juce::String ("PUT") : juce::String());
    auto stream = url.createInputStream (options);
    if (stream == nullptr)
        return response;

    response.streamObtained = true;
    juce::MemoryOutputStream out (response.body, false);
    char buffer[65536];
    for (;;)
    {
        const auto n = stream->read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        if (out.getDataSize() + (size_t) n > maxAnswerBytes)
        {
            response.tooLarge = true;
            break;
        }
        out.write (buffer, (size_t) n);
    }
    out.flush();
    if (response.tooLarge)
        response.body.reset();
    return response;
}

} // namespace vantorel
