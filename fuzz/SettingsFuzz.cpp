// settings.json's service address, read as leniently as JUCE's reader did.
#include "FuzzSupport.h"

#include "service/ServiceSettings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto reading = vantorel::readSettings (reinterpret_cast<const char*> (data), size);
    const auto& url = reading.serviceUrl;
    FUZZ_CHECK (url.isEmpty() || url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://"));
    // Exactly one of an address or a problem comes back.
    FUZZ_CHECK (url.isEmpty() != reading.problem.isEmpty());
    // The plain address function gives the same answer for the same bytes.
    FUZZ_CHECK (url == vantorel::serviceUrlFromSettings (reinterpret_cast<const char*> (data), size));
    return 0;
}
