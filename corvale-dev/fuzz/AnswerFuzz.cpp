// What a service sends corvale-verify --online, and the receipts it reads: the HTTP answer reader, with the
// bytes arriving whole or cut anywhere, and the strict JSON reader under the bounds it uses.

#include "BoundedHttp.h"
#include "BoundedJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view input (reinterpret_cast<const char*> (data), size);
    corvale::verify::HttpBounds bounds;
    bounds.maxHeadBytes = 512;
    bounds.maxBodyBytes = 1024;
    for (const bool closed : { false, true })
    {
        const auto whole = corvale::verify::parseHttpAnswer (input, closed, bounds);
        if (whole.kind == corvale::verify::ParsedAnswer::complete && whole.answer.body.size() > bounds.maxBodyBytes)
            std::abort();
        if (whole.kind == corvale::verify::ParsedAnswer::refused && whole.problem.empty())
            std::abort();
    }
    // An answer that is complete stays complete, with the same body, when more bytes follow it.
    const auto first = corvale::verify::parseHttpAnswer (input.substr (0, size / 2), false, bounds);
    if (first.kind == corvale::verify::ParsedAnswer::complete)
    {
        const auto later = corvale::verify::parseHttpAnswer (input, false, bounds);
        if (later.kind != corvale::verify::ParsedAnswer::complete || later.answer.body != first.answer.body)
            std::abort();
    }

    corvale::JsonLimits limits;
    limits.refuseDuplicateNames = true;
    std::string error;
    const auto parsed = corvale::parseBoundedObject (input, limits, error);
    if (! parsed && error.empty())
        std::abort();
    return 0;
}
