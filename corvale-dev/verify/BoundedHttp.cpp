#include "BoundedHttp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvale::verify
{
namespace
{
using Clock = std::chrono::steady_clock;

// Sizes for messages: whole mebibytes read as "N MiB", anything else as bytes; 4 << 20 gives "4
// MiB", 1000 gives "1000 bytes".
std::string mebibytes (std::size_t bytes)
{
    if (bytes % (std::size_t (1) << 20) == 0)
        return std::to_string (bytes >> 20) + " MiB";
    return std::to_string (bytes) + " bytes";
}

// ASCII case-insensitive equality for header names and values; the unsigned char casts keep
// std::tolower defined for bytes above 0x7f.
bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [] (char x, char y)
                       { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

// Strips spaces and tabs, HTTP's optional whitespace, from both ends; the result views the same
// bytes, nothing is copied.
std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix (1);
    while (! s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix (1);
    return s;
}

// Builds the refused result; boundedGet turns its problem into a sentence by adding " to <path>".
ParsedAnswer refuse (std::string why)
{
    ParsedAnswer p;
    p.kind = ParsedAnswer::refused;
    p.problem = std::move (why);
    return p;
}

/** Decimal digits only, at most `limit`; nothing when longer, larger or not a number. */
std::optional<std::size_t> decimal (std::string_view s, std::size_t limit)
{
    // At most 19 digits: every prefix of such a number is below 10^18, so v * 10 + 9 stays below
    // 10^19 and cannot wrap a 64-bit size_t before the limit check.
    if (s.empty() || s.size() > 19)
        return std::nullopt;
    std::size_t v = 0;
    for (auto c : s)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + std::size_t (c - '0');
        // Checked after each digit, so a value is refused as soon as it passes the limit; with
        // limit 999, "1000" fails at its fourth digit.
        if (v > limit)
            return std::nullopt;
    }
    return v;
}

/** The chunked body from `s`; needMore until the last chunk and its trailers arrived. */
ParsedAnswer dechunk (std::string_view s, bool closed, const HttpBounds& bounds, HttpAnswer answer)
{
    // p is where the next chunk-size line starts in s. The caller passes the whole body received
    // so far and a fresh answer each time, so the chunks are parsed again from the start on every
    // read.
    std::size_t p = 0;
    for (;;)
    {
        const auto lineEnd = s.find ("\r\n", p);
        if (lineEnd == std::string_view::npos)
        {
            // A size line still lacking its CRLF may grow only to 1 KiB, so no peer can keep the
            // buffer growing with one endless line; shorter, it waits for more bytes.
            if (s.size() - p > 1024)
                return refuse ("sent a chunk-size line longer than 1 KiB");
            break;
        }
        auto sizeText = s.substr (p, lineEnd - p);
        // Chunk extensions after ';' are dropped before the hex digits are read.
        sizeText = trimmed (sizeText.substr (0, sizeText.find (';')));
        // Eight hex digits at most keep size below 2^32, so size * 16 cannot wrap; "1A" gives 26.
        if (sizeText.empty() || sizeText.size() > 8)
            return refuse ("sent a malformed chunk size");
        std::size_t size = 0;
        for (auto c : sizeText)
        {
            const int v = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0)
                return refuse ("sent a malformed chunk size");
            size = size * 16 + std::size_t (v);
        }
        // Checked from the size line alone, before the chunk's bytes arrive, so an oversize chunk
        // is refused at once.
        if (answer.body.size() + size > bounds.maxBodyBytes)
            return refuse ("answered more than " + mebibytes (bounds.maxBodyBytes));
        p = lineEnd + 2;
        // A zero-size chunk ends the body; trailer lines follow up to an empty line, and all of
        // them are skipped.
        if (size == 0)
        {
            // Trailers, then an empty line.
            for (;;)
            {
                const auto end = s.find ("\r\n", p);
                if (end == std::string_view::npos)
                    break;
                // CRLF right at p is the empty line that ends the trailers: with no trailers, the
                // bytes after "0\r\n" are just "\r\n".
                if (end == p)
                {
                    ParsedAnswer done;
                    done.kind = ParsedAnswer::complete;
                    done.answer = std::move (answer);
                    return done;
                }
                p = end + 2;
            }
            break;
        }
        // The chunk's data and its CRLF have not all arrived: wait for more, unless the connection
        // closed.
        if (s.size() - p < size + 2)
            break;
        // Each chunk's data must end in CRLF; anything else means the size line did not match the
        // data.
        if (s.substr (p + size, 2) != "\r\n")
            return refuse ("sent a chunk not followed by CRLF");
        answer.body.append (s.data() + p, size);
        p += size + 2;
    }
    // Reached only when the bytes ran out before the final empty line.
    if (closed)
        return refuse ("closed the connection in the middle of its answer");
    // A default ParsedAnswer is needMore.
    return {};
}
} // namespace

// Called again after every read with everything received so far; the head limit covers the head
// including its closing blank line.
ParsedAnswer parseHttpAnswer (std::string_view received, bool closed, const HttpBounds& bounds)
{
    // No blank line yet, or the head with its four-byte terminator is larger than maxHeadBytes.
    const auto headEnd = received.find ("\r\n\r\n");
    if (headEnd == std::string_view::npos || headEnd + 4 > bounds.maxHeadBytes)
    {
        // Too long either way: more bytes than a head may have and still no end, or an end found
        // past the limit. With the default 64 KiB, a head ending at byte 70000 is refused however
        // short its body.
        if (received.size() > bounds.maxHeadBytes || (headEnd != std::string_view::npos))
            return refuse ("sent an answer head of more than " + std::to_string (bounds.maxHeadBytes / 1024) + " KiB");
        if (closed)
            return refuse (received.empty() ? "closed the connection without answering"
                                            : "closed the connection in the middle of its answer's head");
        return {};
    }
    // head keeps the CRLF of its last header line, so every line in it, the status line included,
    // ends in CRLF and the finds below stay within it.
    const auto head = received.substr (0, headEnd + 2);
    const auto firstEnd = head.find ("\r\n");
    const auto statusLine = head.substr (0, firstEnd);
    // Status line "HTTP/1.x SSS[ reason]": characters 0 to 6 fixed, 7 the minor version, 8 a
    // space, 9 to 11 the code and 12, when present, a space; "HTTP/1.1 200 OK" passes.
    if (statusLine.size() < 12 || statusLine.substr (0, 7) != "HTTP/1." || statusLine[8] != ' ' ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return refuse ("did not answer in HTTP/1.x");
    // Three decimal digits of at least 100; "099" is refused.
    const auto status = decimal (statusLine.substr (9, 3), 999);
    if (! status || *status < 100)
        return refuse ("answered with a malformed status line");

    HttpAnswer answer;
    answer.status = int (*status);
    std::optional<std::size_t> length;
    bool chunked = false;
    std::size_t p = firstEnd + 2;
    while (p < head.size())
    {
        // Each header line must have a name before its colon; the value is trimmed of spaces and
        // tabs.
        const auto end = head.find ("\r\n", p);
        const auto line = head.substr (p, end - p);
        p = end + 2;
        const auto colon = line.find (':');
        if (colon == std::string_view::npos || colon == 0)
            return refuse ("sent a malformed header line");
        const auto name = line.substr (0, colon);
        const auto value = trimmed (line.substr (colon + 1));
        if (equalsIgnoringCase (name, "Content-Length"))
        {
            // Values up to 2^62 are parsed so the sentence below can quote the announced size;
            // repeated Content-Length headers must agree.
            const auto n = decimal (value, std::size_t (1) << 62);
            if (! n || (length && *length != *n))
                return refuse ("sent a malformed Content-Length");
            // Refused from the header alone, before any body byte is read.
            if (*n > bounds.maxBodyBytes)
                return refuse ("announced an answer of " + std::to_string (*n) + " bytes, more than " +
                               mebibytes (bounds.maxBodyBytes));
            length = n;
        }
        else if (equalsIgnoringCase (name, "Transfer-Encoding"))
        {
            // Only "chunked" in any case is accepted; a list such as "gzip, chunked" is refused.
            if (! equalsIgnoringCase (value, "chunked"))
                return refuse ("sent a transfer encoding other than chunked");
            chunked = true;
        }
    }
    // Both framings at once are refused rather than one being chosen.
    if (chunked && length)
        return refuse ("sent both Content-Length and chunked transfer encoding");

    const auto body = received.substr (headEnd + 4);
    // 1xx, 204 and 304 answers carry no body by HTTP's rules: Content-Length and chunked framing
    // are then ignored and bytes after the head are not read as a body.
    const bool noBody = answer.status < 200 || answer.status == 204 || answer.status == 304;
    if (chunked && ! noBody)
        return dechunk (body, closed, bounds, std::move (answer));
    ParsedAnswer parsed;
    if (noBody)
        length = 0;
    // Content-Length framing: exactly that many bytes are taken, and bytes after them are ignored.
    if (length)
    {
        if (body.size() < *length)
        {
            if (closed)
                return refuse ("closed the connection in the middle of its answer");
            return parsed;
        }
        answer.body.assign (body.data(), *length);
    }
    else
    {
        // Neither length nor chunks: the body runs until the peer closes, so it is complete only
        // once closed is true; until then only its size is checked.
        if (body.size() > bounds.maxBodyBytes)
            return refuse ("answered more than " + mebibytes (bounds.maxBodyBytes));
        if (! closed)
            return parsed;
        answer.body.assign (body.data(), body.size());
    }
    parsed.kind = ParsedAnswer::complete;
    parsed.answer = std::move (answer);
    return parsed;
}

std::optional<ServiceAddress> parseServiceAddress (std::string_view url, std::string& problem)
{
    // https is tested first so that its message names the actual reason instead of the general
    // one.
    if (url.rfind ("https://", 0) == 0)
    {
        problem = "--online speaks plain http:// only";
        return std::nullopt;
    }
    if (url.rfind ("http://", 0) != 0)
    {
        problem = "--online wants an http:// address";
        return std::nullopt;
    }
    auto rest = url.substr (7);
    const auto slash = rest.find ('/');
    auto hostPort = rest.substr (0, slash);
    // The base path keeps its leading '/' and loses trailing ones, so joined with a path that
    // starts with '/' it gives a single slash.
    std::string base (slash == std::string_view::npos ? std::string_view() : rest.substr (slash));
    while (! base.empty() && base.back() == '/')
        base.pop_back();
    ServiceAddress a;
    a.basePath = base;
    std::string_view portText;
    // Bracketed form: the host is what lies between '[' and ']', and only ":port" may follow the
    // ']'.
    if (! hostPort.empty() && hostPort.front() == '[')
    {
        const auto close = hostPort.find (']');
        if (close == std::string_view::npos)
        {
            problem = "the --online address has an unclosed '['";
            return std::nullopt;
        }
        a.host = std::string (hostPort.substr (1, close - 1));
        if (close + 1 < hostPort.size())
        {
            if (hostPort[close + 1] != ':')
            {
                problem = "the --online address is malformed";
                return std::nullopt;
            }
            portText = hostPort.substr (close + 2);
        }
    }
    else
    {
        // Plain form: the first ':' separates host from port; "example:" leaves portText empty.
        const auto colon = hostPort.find (':');
        a.host = std::string (hostPort.substr (0, colon));
        if (colon != std::string_view::npos)
            portText = hostPort.substr (colon + 1);
    }
    // When hostPort holds a ':' or a port was found, the port must be decimal and between 1 and
    // 65535, so "host:" and "host:0" are refused; otherwise port stays 80.
    if (! portText.empty() || hostPort.find (':') != std::string_view::npos)
    {
        const auto port = decimal (portText, 65535);
        if (! port || *port == 0)
        {
            problem = "the --online address has no valid port";
            return std::nullopt;
        }
        a.port = int (*port);
    }
    // The host may not hold '@', '?', '#' or a space, and the base path no '?', '#' or space.
    if (a.host.empty() || a.host.find_first_of ("@?# ") != std::string::npos ||
        base.find_first_of ("?# ") != std::string::npos)
    {
        problem = "the --online address is malformed";
        return std::nullopt;
    }
    return a;
}

namespace
{
// Owns the connected descriptor and closes it whenever boundedGet returns after connecting;
// copying is deleted so it is closed once.
class Socket
{
public:
    explicit Socket (int f)
        : fd (f)
    {
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Socket (const Socket&) = delete;
    Socket& operator= (const Socket&) = delete;
    int fd;
};

/** Milliseconds left until `deadline`, at least 0. */
int remainingMs (Clock::time_point deadline)
{
    // Clamped to 0 once the deadline passed, so poll returns at once rather than waiting, and to
    // 2^30 ms so the value fits an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return int (std::clamp<long long> (left, 0, 1 << 30));
}

// Waits until fd is ready for events or the deadline passes. poll counting an error or hang-up as
// ready also gives true, leaving send or recv to report it; an interrupted poll is retried with
// the time that remains.
bool waitFor (int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        pollfd p{ fd, events, 0 };
        const int n = ::poll (&p, 1, remainingMs (deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}
} // namespace

// Returns the answer whatever its status code; only failing to connect, send, read or frame an
// answer sets problem.
std::optional<HttpAnswer> boundedGet (const std::string& host, int port, const std::string& path,
                                      const HttpBounds& bounds, std::string& problem)
{
    const auto start = Clock::now();
    // One deadline for connect, send and receive together: with perRequest 10 s and runDeadline 4
    // s away, every wait ends 4 s after start.
    const auto deadline = std::min (start + bounds.perRequest, bounds.runDeadline);
    // The time allowed, for messages: 10000 ms reads "10 s", 2500 ms reads "2500 ms".
    const auto timeText = [&]
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - start).count();
        return ms % 1000 == 0 ? std::to_string (ms / 1000) + " s" : std::to_string (ms) + " ms";
    };
    // The run's deadline passed before this request began.
    if (deadline <= start)
    {
        problem = "was not asked for " + path + ": the time for the whole check ran out";
        return std::nullopt;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV: the port is given as digits, so no service-name lookup is made.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo (host.c_str(), std::to_string (port).c_str(), &hints, &found) != 0 || found == nullptr)
    {
        problem = "cannot be found (no address for " + host + ")";
        return std::nullopt;
    }
    int connected = -1;
    std::string connectProblem = "cannot be reached";
    // Each resolved address is tried in turn until one connects; connectProblem keeps the reason
    // of the last attempt that failed.
    for (auto* a = found; a != nullptr && connected < 0; a = a->ai_next)
    {
        // Non-blocking so the connect can be bounded by poll; CLOEXEC keeps the descriptor out of
        // child processes.
        const int fd = ::socket (a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect (fd, a->ai_addr, a->ai_addrlen) == 0)
        {
            connected = fd;
            break;
        }
        // A non-blocking connect in progress is finished when the socket turns writable; SO_ERROR
        // then says whether it succeeded.
        if (errno == EINPROGRESS && waitFor (fd, POLLOUT, deadline))
        {
            int error = 0;
            socklen_t size = sizeof (error);
            if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            {
                connected = fd;
                break;
            }
            connectProblem = std::string ("refused the connection (") + std::strerror (error) + ")";
        }
        else if (Clock::now() >= deadline)
            connectProblem = "did not accept a connection within " + timeText();
        else
            connectProblem = std::string ("cannot be reached (") + std::strerror (errno) + ")";
        ::close (fd);
    }
    ::freeaddrinfo (found);
    if (connected < 0)
    {
        problem = connectProblem;
        return std::nullopt;
    }
    Socket socket (connected);

    // A host holding ':' is an IPv6 literal and is bracketed again for the Host header, as in
    // "[::1]:8080".
    const auto hostHeader =
        (host.find (':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string (port);
    // "Connection: close" asks the peer to close after its answer, which ends a body framed by the
    // connection's end.
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                         "\r\nAccept: application/json, text/plain\r\nUser-Agent: corvale-verify\r\n"
                         "Connection: close\r\n\r\n";
    std::size_t sent = 0;
    // send may take only part of the request; the loop sends the rest from sent.
    while (sent < request.size())
    {
        if (! waitFor (socket.fd, POLLOUT, deadline))
        {
            problem = "did not take the request for " + path + " within " + timeText();
            return std::nullopt;
        }
        // MSG_NOSIGNAL: a peer that already closed yields an error instead of SIGPIPE ending the
        // process.
        const auto n = ::send (socket.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // EAGAIN despite poll reporting writable goes back through waitFor.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
        {
            problem = "dropped the connection while asked for " + path;
            return std::nullopt;
        }
        sent += std::size_t (n);
    }

    // Raw bytes are bounded too: a chunked body's framing may not make it much larger than its content.
    const auto rawLimit = bounds.maxHeadBytes + 2 * bounds.maxBodyBytes + 4096;
    // Everything received so far, reparsed from the start after each read; with default bounds the
    // raw limit is 64 KiB + 8 MiB + 4096 bytes.
    std::string received;
    char buffer[64 * 1024];
    for (;;)
    {
        if (! waitFor (socket.fd, POLLIN, deadline))
        {
            problem = "did not finish its answer to " + path + " within " + timeText() + " (" +
                      std::to_string (received.size()) + " bytes came)";
            return std::nullopt;
        }
        const auto n = ::recv (socket.fd, buffer, sizeof (buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
        {
            problem = std::string ("broke the connection while answering ") + path + " (" + std::strerror (errno) + ")";
            return std::nullopt;
        }
        // A read of 0 bytes means the peer closed: nothing is appended and closed is passed as
        // true, and with closed set parseHttpAnswer returns complete or refused on every path, so
        // the loop ends.
        received.append (buffer, std::size_t (n));
        auto parsed = parseHttpAnswer (received, n == 0, bounds);
        if (parsed.kind == ParsedAnswer::complete)
            return std::move (parsed.answer);
        if (parsed.kind == ParsedAnswer::refused)
        {
            problem = parsed.problem + " to " + path;
            return std::nullopt;
        }
        // Checked after parsing, so an answer completed by this read is returned even if the raw
        // bytes passed the limit.
        if (received.size() > rawLimit)
        {
            problem = "sent more than " + std::to_string (rawLimit) + " bytes for " + path;
            return std::nullopt;
        }
    }
}

} // namespace corvale::verify
