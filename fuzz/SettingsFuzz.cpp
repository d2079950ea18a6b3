// settings.json's service address.
#include "FuzzSupport.h"

#include "service/ServiceSettings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto url = vantorel::serviceUrlFromSettings (reinterpret_cast<const char*> (data), size);
    FUZZ_CHECK (url.isEmpty() || url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://"));
    return 0;
}
