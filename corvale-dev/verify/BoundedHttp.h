#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::verify
{

/** How much of another party's time and memory a request may take. */
struct HttpBounds
{
    std::size_t maxHeadBytes = 64 * 1024;
    std::size_t maxBodyBytes = std::size_t (4) << 20;
    std::chrono::milliseconds perRequest{ 10000 };
    std::chrono::steady_clock::time_point runDeadline = std::chrono::steady_clock::time_point::max();
};

struct HttpAnswer
{
    int status = 0;
    std::string body;
};

/** What a whole answer read so far gives: complete, incomplete (read on), or refused with a reason. */
struct ParsedAnswer
{
    enum Kind
    {
        complete,
        needMore,
        refused
    } kind = needMore;
    HttpAnswer answer;
    std::string problem;
};

/** Reads an HTTP/1.1 answer from the bytes received so far (`closed`: the other side ended the connection).
    Bodies framed by Content-Length, chunked, or by the connection's end; nothing beyond the bounds. */
ParsedAnswer parseHttpAnswer (std::string_view received, bool closed, const HttpBounds& bounds);

/** One GET over a connection of its own, held to `bounds`; on failure nothing, with a sentence saying
    what the service did ("answered more than 4 MiB", "did not answer within 10 s", ...). */
std::optional<HttpAnswer> boundedGet (const std::string& host, int port, const std::string& path,
                                      const HttpBounds& bounds, std::string& problem);

/** "http://host[:port]" split up; nothing for anything else (https is not spoken here). */
struct ServiceAddress
{
    std::string host;
    int port = 80;
    std::string basePath; // put before every path asked for, without a trailing '/'
};
std::optional<ServiceAddress> parseServiceAddress (std::string_view url, std::string& problem);

} // namespace corvale::verify
