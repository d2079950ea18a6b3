#include "service/ServiceRequest.h"

namespace vantorel
{

juce::String ServiceResponse::text() const
{
    if (! succeeded() || body.isEmpty())
        return {};

    // JUCE's UTF-8 decoder looks one byte past a truncated sequence; zero padding keeps it inside the copy.
    juce::MemoryBlock padded (body);
    padded.append ("\0\0\0\0", 4);
    return juce::String::fromUTF8 (static_cast<const char*> (padded.getData()), (int) body.getSize());
}

bool isWebAddress (const juce::String& url)
{
    const auto lower = url.toLowerCase();
    return lower.startsWith ("http://") || lower.startsWith ("https://");
}

ServiceResponse sendRequest (ServiceRequest request)
{
    ServiceResponse response;
    // Never a local file or another scheme, whatever a caller or an answer put into the address.
    if (! request.isValid() || ! isWebAddress (request.url))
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
    {
        // Scoped: the stream sets the block's final size when it goes away.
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
    }
    if (response.tooLarge)
        response.body.reset();
    return response;
}

} // namespace vantorel
