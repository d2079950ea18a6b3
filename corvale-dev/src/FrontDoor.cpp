/*
 * A single-threaded epoll relay that accepts clients, reads each request head itself, then
 * connects to a worker on the loopback port and copies bytes both ways. Each Connection moves
 * through Phase: small known-length bodies are buffered whole before a worker is contacted, while
 * other bodies need one of a limited number of streaming slots and otherwise wait in a FIFO queue.
 * After every socket event and every tick, settle() advances the phase and resets the epoll masks,
 * which is how backpressure works. tick() enforces the head, queue, minimum-rate and linger
 * limits, and problems are answered with short JSON errors built here.
 */
#include "FrontDoor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvale
{
namespace
{
using Clock = std::chrono::steady_clock;

// Connection tags are id << 1 for the client socket and (id << 1) | 1 for the worker socket; since
// ids start at 2 the smallest connection tag is 4, so neither reserved tag collides.
constexpr std::uint64_t listenTag = 0, wakeTag = 1;
// 64 KiB: the size of each recv buffer and the amount of unsent request data at which reading from
// the client pauses.
constexpr std::size_t relayChunk = std::size_t (64) << 10;
constexpr double lingerSeconds = 2.0;

enum class Phase
{
    head,    // reading the request head
    body,    // reading a small body whole
    queued,  // head read, waiting for a streaming turn
    relay,   // connected to a worker
    closing, // answer sent, reading and dropping what the client still sends
};

// One accepted client and its worker socket. in and out are buffers with send offsets; progress
// counts body bytes taken from the client plus answer bytes sent to it, and feeds the minimum-rate
// check in tick().
struct Connection
{
    std::uint64_t id = 0;
    int client = -1, backend = -1;
    Phase phase = Phase::head;
    Clock::time_point opened, phaseStart;
    std::string in; // request bytes not yet passed to the worker
    std::size_t inSent = 0;
    std::string out; // answer bytes not yet passed to the client
    std::size_t outSent = 0;
    bool backendConnecting = false, backendEof = false, backendShut = false;
    bool clientEof = false, requestComplete = false, knownLength = true, holdsSlot = false;
    std::uint64_t bodyLeft = 0;
    double waitedOnClient = 0;
    std::uint64_t progress = 0;
    // The masks last given to epoll, so settle() can skip epoll_ctl when nothing changed.
    std::uint32_t clientMask = 0, backendMask = 0;

    std::size_t inPending() const { return in.size() - inSent; }
    std::size_t outPending() const { return out.size() - outSent; }
};

// The cast to unsigned char keeps tolower defined for bytes above 127.
bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower (static_cast<unsigned char> (a[i])) != std::tolower (static_cast<unsigned char> (b[i])))
            return false;
    return true;
}

std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix (1);
    while (! s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix (1);
    return s;
}

struct HeadFacts
{
    bool knownLength = true;
    std::uint64_t contentLength = 0;
    bool expectsContinue = false;
};

/** Just enough of the head to know where the body ends; the workers parse it properly. */
HeadFacts readHead (std::string_view head)
{
    // Scanning starts after the request line. Each header line is cut at the next CRLF; the empty
    // line that ends the head has no colon and is skipped. Any Transfer-Encoding makes the length
    // unknown whatever its value.
    HeadFacts facts;
    bool sawLength = false;
    std::size_t start = head.find ("\r\n");
    while (start != std::string_view::npos && start + 2 < head.size())
    {
        start += 2;
        const auto end = head.find ("\r\n", start);
        const auto line = head.substr (start, end == std::string_view::npos ? head.size() - start : end - start);
        start = end;
        const auto colon = line.find (':');
        if (colon == std::string_view::npos)
            continue;
        const auto name = line.substr (0, colon);
        const auto value = trimmed (line.substr (colon + 1));
        if (equalsIgnoringCase (name, "transfer-encoding"))
            facts.knownLength = false;
        else if (equalsIgnoringCase (name, "expect"))
            facts.expectsContinue = true;
        else if (equalsIgnoringCase (name, "content-length"))
        {
            std::uint64_t n = 0;
            // At most 18 digits keeps n below 10^18, so the running value cannot overflow 64 bits.
            // Conflicting lengths also count as unknown: Content-Length 12 followed by
            // Content-Length 13 gives knownLength false.
            bool valid = ! value.empty() && value.size() <= 18;
            for (auto c : value)
            {
                if (c < '0' || c > '9')
                    valid = false;
                n = n * 10 + std::uint64_t (c - '0');
            }
            if (! valid || (sawLength && n != facts.contentLength))
                facts.knownLength = false;
            facts.contentLength = n;
            sawLength = true;
        }
    }
    return facts;
}

std::string cannedAnswer (int status, const char* reason, const char* message)
{
    // The message goes into the JSON as is, so callers pass fixed text without quotes or
    // backslashes.
    const std::string body = std::string (R"({"success":false,"error":")") + message + "\"}";
    return "HTTP/1.1 " + std::to_string (status) + " " + reason +
           "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
           std::to_string (body.size()) + "\r\n\r\n" + body;
}

void setNoDelay (int fd)
{
    int one = 1;
    // Small heads and answers go out without delay; a failure here is ignored.
    setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
}
} // namespace

//==============================================================================================
struct FrontDoor::Impl
{
    Impl (FrontDoorLimits l, int port)
        : limits (l)
        , backendPort (port)
    {
    }

    FrontDoorLimits limits;
    int backendPort;
    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::thread thread;
    std::atomic<bool> running{ false };
    // Mirrors connections.size() so openConnections() can read it from other threads.
    std::atomic<std::size_t> connectionCount{ 0 };
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    // May still hold ids of connections dropped or answered since they queued; admitWaiting()
    // skips those.
    std::deque<std::uint64_t> waiting;
    std::size_t slotsInUse = 0;
    std::uint64_t nextId = 2;

    //------------------------------------------------------------------------------------------
    void watch (int fd, std::uint64_t tag, std::uint32_t mask, bool add)
    {
        epoll_event ev{};
        ev.events = mask;
        ev.data.u64 = tag;
        // All watches are level-triggered: nothing here sets EPOLLET, so unfinished reads or
        // writes are reported again.
        epoll_ctl (epollFd, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
    }

    void closeBackend (Connection& c)
    {
        if (c.backend >= 0)
        {
            close (c.backend);
            c.backend = -1;
        }
        c.backendMask = 0;
        c.backendConnecting = false;
        // Freeing a streaming slot immediately lets the next queued connection connect, which may
        // be another connection than c.
        if (c.holdsSlot)
        {
            c.holdsSlot = false;
            --slotsInUse;
            admitWaiting();
        }
    }

    void drop (std::uint64_t id)
    {
        const auto found = connections.find (id);
        if (found == connections.end())
            return;
        auto& c = *found->second;
        closeBackend (c);
        // Closing a descriptor also removes it from epoll. After this, any reference to the
        // connection is dangling, which is why callers return false or continue.
        close (c.client);
        connections.erase (found);
        connectionCount = connections.size();
    }

    /** Answers from here, without a worker, and closes once it is sent. */
    void answer (Connection& c, int status, const char* reason, const char* message)
    {
        // Marks the worker as finished and the request as whole, so settle() stops reading the
        // client, half-closes it once the canned answer is sent and moves to closing.
        closeBackend (c);
        c.in.clear();
        c.inSent = 0;
        c.out = cannedAnswer (status, reason, message);
        c.outSent = 0;
        c.backendEof = true;
        c.requestComplete = true;
        enter (c, Phase::relay);
    }

    void enter (Connection& c, Phase phase)
    {
        c.phase = phase;
        c.phaseStart = Clock::now();
    }

    //------------------------------------------------------------------------------------------
    void connectBackend (Connection& c)
    {
        const int fd = socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return answer (c, 503, "Service unavailable", "Service unavailable");
        setNoDelay (fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (std::uint16_t (backendPort));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // A non-blocking connect normally returns EINPROGRESS; the outcome arrives as writability
        // and is checked in backendConnected(). A failure answers 503 instead of dropping, which
        // also frees any slot held.
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 && errno != EINPROGRESS)
        {
            close (fd);
            return answer (c, 503, "Service unavailable", "Service unavailable");
        }
        c.backend = fd;
        c.backendConnecting = true;
        c.backendMask = EPOLLOUT;
        watch (fd, (c.id << 1) | 1, c.backendMask, true);
        enter (c, Phase::relay);
    }

    void admitWaiting()
    {
        while (slotsInUse < limits.maxStreamingRequests && ! waiting.empty())
        {
            const auto id = waiting.front();
            waiting.pop_front();
            const auto found = connections.find (id);
            // Stale entries are skipped without spending a slot.
            if (found == connections.end() || found->second->phase != Phase::queued)
                continue;
            ++slotsInUse;
            found->second->holdsSlot = true;
            connectBackend (*found->second);
        }
    }

    void headComplete (Connection& c, std::size_t headEnd)
    {
        const auto facts = readHead (std::string_view (c.in).substr (0, headEnd));
        const auto bodyBytes = c.in.size() - headEnd;
        c.knownLength = facts.knownLength;
        if (facts.knownLength)
        {
            // Example: head ends at 300, Content-Length 100. With 350 bytes read, taken is 50,
            // bodyLeft 50. With 450 read, taken is 100, in is cut to 400, bodyLeft 0 and the
            // request is complete.
            const auto taken = std::min<std::uint64_t> (bodyBytes, facts.contentLength);
            c.in.resize (headEnd + taken); // anything after the body is not ours to pass on
            c.bodyLeft = facts.contentLength - taken;
            c.progress += taken;
            c.requestComplete = c.bodyLeft == 0;
        }
        c.waitedOnClient = 0;

        // A client sending Expect: 100-continue may hold its body until the worker replies, so
        // buffering here could wait forever; such bodies stream instead. Small bodies never use a
        // streaming slot.
        const bool small = facts.knownLength && facts.contentLength <= limits.bufferedBodyBytes &&
                           ! (facts.expectsContinue && c.bodyLeft > 0);
        if (small)
        {
            if (c.requestComplete)
                connectBackend (c);
            else
                enter (c, Phase::body);
            return;
        }
        if (slotsInUse < limits.maxStreamingRequests)
        {
            ++slotsInUse;
            c.holdsSlot = true;
            connectBackend (c);
            return;
        }
        enter (c, Phase::queued);
        waiting.push_back (c.id);
    }

    //------------------------------------------------------------------------------------------
    /** False when the connection was dropped. */
    bool readClient (Connection& c)
    {
        // A 64 KiB stack buffer per call, read once per readiness event.
        char buffer[relayChunk];
        const auto n = recv (c.client, buffer, sizeof (buffer), 0);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return true;
            drop (c.id);
            return false;
        }
        if (n == 0)
        {
            c.clientEof = true;
            switch (c.phase)
            {
                case Phase::head:
                case Phase::body:
                case Phase::queued:
                case Phase::closing:
                    drop (c.id);
                    return false;
                case Phase::relay:
                    // A cut-off body of known length is over: let the worker see the end. Once the
                    // request is whole, the client merely stopped sending and still gets its answer.
                    if (! c.requestComplete && c.knownLength)
                        c.requestComplete = true;
                    return true;
            }
            return true;
        }
        const auto size = std::size_t (n);
        switch (c.phase)
        {
            case Phase::head:
            {
                // Searching from three bytes back finds a terminator split across reads, such as a
                // read ending in CR LF CR followed by one starting with LF, without rescanning the
                // whole head.
                const auto searchFrom = c.in.size() > 3 ? c.in.size() - 3 : 0;
                c.in.append (buffer, size);
                const auto end = c.in.find ("\r\n\r\n", searchFrom);
                // A terminator lying beyond maxHeadBytes counts as not found; the 431 is sent once
                // the buffer itself passes the limit, and until then reading goes on.
                if (end == std::string::npos || end + 4 > limits.maxHeadBytes)
                {
                    if (c.in.size() > limits.maxHeadBytes)
                        answer (c, 431, "Request Header Fields Too Large", "Request headers too large");
                    return true;
                }
                headComplete (c, end + 4);
                return true;
            }
            case Phase::body:
            case Phase::relay:
            {
                // Bytes after a complete request are read and discarded, never passed to the
                // worker.
                if (c.requestComplete)
                    return true;
                std::size_t taken = size;
                // With unknown length every byte is passed on, and the worker finds the end of the
                // body itself.
                if (c.knownLength)
                {
                    taken = std::size_t (std::min<std::uint64_t> (size, c.bodyLeft));
                    c.bodyLeft -= taken;
                    c.requestComplete = c.bodyLeft == 0;
                }
                c.in.append (buffer, taken);
                c.progress += taken;
                if (c.phase == Phase::body && c.requestComplete)
                    connectBackend (c);
                return true;
            }
            case Phase::queued:
            // Bytes read while closing are discarded; draining them keeps unread data from making
            // the close reset the connection while the answer is still in flight.
            case Phase::closing:
                return true;
        }
        return true;
    }

    bool writeClient (Connection& c)
    {
        const auto n = send (c.client, c.out.data() + c.outSent, c.outPending(), MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return true;
            drop (c.id);
            return false;
        }
        c.outSent += std::size_t (n);
        // Answer bytes count as progress, so a client that reads slowly is held to the same rate
        // as one that sends slowly.
        c.progress += std::size_t (n);
        if (c.outSent == c.out.size())
        {
            // Buffers are emptied once fully sent, so they do not grow across the whole exchange.
            c.out.clear();
            c.outSent = 0;
        }
        return true;
    }

    void readBackend (Connection& c)
    {
        char buffer[relayChunk];
        const auto n = recv (c.backend, buffer, sizeof (buffer), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // End of stream and any other error both end the answer; closeBackend() also frees the
        // slot.
        if (n <= 0)
        {
            c.backendEof = true;
            closeBackend (c);
            return;
        }
        // The answer buffer is limited only by settle() ceasing to watch EPOLLIN, so it can exceed
        // maxAnswerBufferBytes by up to one chunk.
        c.out.append (buffer, std::size_t (n));
    }

    void writeBackend (Connection& c)
    {
        if (c.inPending() == 0)
            return;
        const auto n = send (c.backend, c.in.data() + c.inSent, c.inPending(), MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            // The worker stopped reading; its answer may still be waiting to be read.
            c.in.clear();
            c.inSent = 0;
            c.requestComplete = true;
            return;
        }
        c.inSent += std::size_t (n);
        if (c.inSent == c.in.size())
        {
            c.in.clear();
            c.inSent = 0;
        }
    }

    void backendConnected (Connection& c)
    {
        int error = 0;
        socklen_t length = sizeof (error);
        // SO_ERROR carries the outcome of the non-blocking connect started in connectBackend().
        getsockopt (c.backend, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return answer (c, 503, "Service unavailable", "Service unavailable");
        c.backendConnecting = false;
    }

    //------------------------------------------------------------------------------------------
    /** Moves a connection on after its sockets were served and sets what it waits for next. */
    void settle (Connection& c)
    {
        if (c.phase == Phase::relay)
        {
            // The client closed in the middle of a known-length body: once everything received has
            // been passed on, half-closing the worker socket lets the worker see the end of its
            // input instead of waiting for bytes that will never come.
            if (c.backend >= 0 && c.clientEof && c.requestComplete && c.knownLength && c.bodyLeft > 0 &&
                c.inPending() == 0 && ! c.backendShut)
            {
                shutdown (c.backend, SHUT_WR);
                c.backendShut = true;
            }
            // The worker is done and its whole answer is sent, so the client's write side is
            // closed and the connection lingers in closing.
            if (c.backendEof && c.outPending() == 0)
            {
                shutdown (c.client, SHUT_WR);
                enter (c, Phase::closing);
            }
        }

        std::uint32_t clientMask = 0;
        switch (c.phase)
        {
            case Phase::head:
            case Phase::body:
            case Phase::closing:
                clientMask = EPOLLIN;
                break;
            case Phase::relay:
                // Reading pauses when 64 KiB of request data is still unsent to the worker and
                // resumes as it drains.
                if (! c.requestComplete && ! c.clientEof && c.inPending() < relayChunk)
                    clientMask = EPOLLIN;
                break;
            case Phase::queued:
                break;
        }
        // EPOLLOUT is asked for only while there is something to send; level triggering would
        // otherwise wake the loop constantly.
        if (c.outPending() > 0)
            clientMask |= EPOLLOUT;
        if (clientMask != c.clientMask)
        {
            c.clientMask = clientMask;
            watch (c.client, c.id << 1, clientMask, false);
        }

        if (c.backend >= 0)
        {
            std::uint32_t backendMask = 0;
            // While connecting, only writability matters, since it signals that the connect has
            // finished.
            if (c.backendConnecting)
                backendMask = EPOLLOUT;
            else
            {
                // Reading from the worker stops while the client lags behind by
                // maxAnswerBufferBytes.
                if (c.outPending() < limits.maxAnswerBufferBytes)
                    backendMask |= EPOLLIN;
                if (c.inPending() > 0)
                    backendMask |= EPOLLOUT;
            }
            if (backendMask != c.backendMask)
            {
                c.backendMask = backendMask;
                watch (c.backend, (c.id << 1) | 1, backendMask, false);
            }
        }
    }

    void serve (std::uint64_t tag, std::uint32_t events)
    {
        // Events for a connection dropped earlier in the same batch find nothing and are ignored.
        const auto found = connections.find (tag >> 1);
        if (found == connections.end())
            return;
        auto& c = *found->second;
        if ((tag & 1) == 0)
        {
            // A hangup outside relay leaves nothing to deliver. In relay, a hangup that comes with
            // readable data is read first so the end of the request is seen and the answer can
            // still go out.
            if ((events & EPOLLERR) != 0 || ((events & EPOLLHUP) != 0 && c.phase != Phase::relay))
                return drop (c.id);
            if ((events & EPOLLHUP) != 0 && (events & EPOLLIN) == 0)
                return drop (c.id); // gone both ways: nobody to answer
            if ((events & EPOLLIN) != 0 && ! readClient (c))
                return;
            if ((events & EPOLLOUT) != 0 && c.outPending() > 0 && ! writeClient (c))
                return;
        }
        else if (c.backend >= 0)
        {
            if (c.backendConnecting)
                backendConnected (c);
            else
            {
                // The request is forwarded before the answer is read within the same event.
                if ((events & EPOLLOUT) != 0)
                    writeBackend (c);
                if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0)
                    readBackend (c);
            }
        }
        settle (c);
    }

    void acceptClients()
    {
        // At most 64 accepts per wakeup so other connections are still served; the level-triggered
        // listen socket reports again if more are waiting.
        for (int i = 0; i < 64; ++i)
        {
            const int fd = accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
            {
                // Out of descriptors: free one for the waiting client, or it would be offered again at once.
                if ((errno == EMFILE || errno == ENFILE) && evictOldestWaitingForHead())
                    continue;
                return;
            }
            // When full, the oldest connection still sending its head is given up; with none to
            // evict, the newcomer gets a best-effort 503 whose send result is ignored.
            if (connections.size() >= limits.maxConnections && ! evictOldestWaitingForHead())
            {
                const auto busy = cannedAnswer (503, "Service Unavailable", "Too many connections");
                send (fd, busy.data(), busy.size(), MSG_NOSIGNAL);
                close (fd);
                continue;
            }
            setNoDelay (fd);
            auto c = std::make_unique<Connection>();
            // Ids only increase, so a stale tag or queue entry never matches a newer connection.
            c->id = nextId++;
            c->client = fd;
            c->opened = c->phaseStart = Clock::now();
            c->clientMask = EPOLLIN;
            watch (fd, c->id << 1, EPOLLIN, true);
            connections.emplace (c->id, std::move (c));
            connectionCount = connections.size();
        }
    }

    /** A full house makes room by dropping whoever has taken longest to say what it wants. */
    bool evictOldestWaitingForHead()
    {
        Connection* oldest = nullptr;
        // A linear scan over all connections; only connections still in head are considered.
        for (auto& [id, c] : connections)
            if (c->phase == Phase::head && (oldest == nullptr || c->opened < oldest->opened))
                oldest = c.get();
        if (oldest == nullptr)
            return false;
        drop (oldest->id);
        return true;
    }

    //------------------------------------------------------------------------------------------
    void tick (Clock::time_point now, double elapsed)
    {
        // Ids are copied first because drop() erases from the map during the loop.
        std::vector<std::uint64_t> ids;
        ids.reserve (connections.size());
        for (auto& entry : connections)
            ids.push_back (entry.first);
        for (const auto id : ids)
        {
            const auto found = connections.find (id);
            if (found == connections.end())
                continue;
            auto& c = *found->second;
            const double inPhase = std::chrono::duration<double> (now - c.phaseStart).count();
            switch (c.phase)
            {
                case Phase::head:
                    // The head limit is measured from opening, not from phaseStart. A client that
                    // sent nothing is dropped silently; a partial head gets a 408.
                    if (std::chrono::duration<double> (now - c.opened).count() > limits.headSeconds)
                    {
                        if (c.in.empty())
                        {
                            drop (id);
                            continue;
                        }
                        answer (c, 408, "Request Timeout", "The request head took too long");
                    }
                    break;
                case Phase::queued:
                    if (inPhase > limits.queueSeconds)
                        answer (c, 503, "Service Unavailable", "Too many large requests at once; try again");
                    break;
                case Phase::body:
                case Phase::relay:
                {
                    // Room in the buffer means the body waits for the client, not for the worker.
                    const bool waitingForBody =
                        c.phase == Phase::body ||
                        (! c.requestComplete && c.inPending() < relayChunk && ! c.backendConnecting && ! c.clientEof);
                    // Time counts against the client only while it is expected to act: in body,
                    // while a relay has room for more body, or while answer bytes wait to be sent.
                    if (waitingForBody || c.outPending() > 0)
                        c.waitedOnClient += elapsed;
                    // Example: 1000 bytes per second with 5 seconds of grace and 8 seconds waited
                    // gives 3000 owed; below 3000 bytes of progress the connection fails. Within
                    // the grace period the amount owed is negative and never exceeds progress.
                    const double owed =
                        double (limits.minBytesPerSecond) * (c.waitedOnClient - limits.rateGraceSeconds);
                    if (owed > double (c.progress))
                    {
                        // A 408 is possible only when no answer bytes have been buffered or sent;
                        // after that, a canned answer would corrupt the stream, so the connection
                        // is dropped.
                        if (c.phase == Phase::body || (c.outSent == 0 && c.out.empty() && ! c.requestComplete))
                            answer (c, 408, "Request Timeout", "The request body came too slowly");
                        else
                        {
                            drop (id);
                            continue;
                        }
                    }
                    break;
                }
                case Phase::closing:
                    if (inPhase > lingerSeconds)
                    {
                        drop (id);
                        continue;
                    }
                    break;
            }
            // Changes made by tick, such as a new canned answer, need new epoll masks.
            settle (c);
        }
    }

    void run()
    {
        epoll_event events[64];
        auto lastTick = Clock::now();
        while (running)
        {
            // The 100 ms timeout lets timeouts fire even when no socket is active; epoll_wait
            // failing with EINTR simply loops again.
            const int n = epoll_wait (epollFd, events, 64, 100);
            for (int i = 0; i < n; ++i)
            {
                const auto tag = events[i].data.u64;
                if (tag == listenTag)
                    acceptClients();
                else if (tag == wakeTag)
                {
                    std::uint64_t value = 0;
                    // The eventfd is drained only to reset it; its sole purpose is to break
                    // epoll_wait so the loop notices that running was cleared.
                    [[maybe_unused]] const auto ignored = read (wakeFd, &value, sizeof (value));
                }
                else
                    serve (tag, events[i].events);
            }
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double> (now - lastTick).count();
            // elapsed is passed on so rate accounting uses the real interval, not a nominal 0.1 s.
            if (elapsed >= 0.1)
            {
                tick (now, elapsed);
                lastTick = now;
            }
        }
        // Runs on the loop thread after it leaves, so no other code touches the map.
        while (! connections.empty())
            drop (connections.begin()->first);
        waiting.clear();
    }
};

//==============================================================================================
FrontDoor::FrontDoor (FrontDoorLimits limits, int backendPort)
    : impl (std::make_unique<Impl> (limits, backendPort))
{
}

FrontDoor::~FrontDoor()
{
    stop();
    // stop() closes the listen socket only if the loop was started; this covers listen() without
    // start().
    if (impl->listenFd >= 0)
        close (impl->listenFd);
}

int FrontDoor::listen (const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // AI_NUMERICSERV stops the port from being looked up as a service name. The listen socket is
    // non-blocking, so acceptClients() can stop when accept4 would block.
    if (getaddrinfo (host.c_str(), std::to_string (port).c_str(), &hints, &found) != 0 || found == nullptr)
        throw std::runtime_error ("cannot resolve " + host);
    int fd = -1;
    // Addresses are tried in order until one binds and listens, with a backlog of 512.
    for (auto* a = found; a != nullptr && fd < 0; a = a->ai_next)
    {
        fd = socket (a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
        if (bind (fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen (fd, 512) != 0)
        {
            close (fd);
            fd = -1;
        }
    }
    freeaddrinfo (found);
    if (fd < 0)
        throw std::runtime_error ("cannot listen on " + host + ":" + std::to_string (port));
    sockaddr_storage bound{};
    socklen_t length = sizeof (bound);
    getsockname (fd, reinterpret_cast<sockaddr*> (&bound), &length);
    impl->listenFd = fd;
    // Reports the port actually bound, which differs from the one requested when port 0 lets the
    // system choose.
    return bound.ss_family == AF_INET6 ? ntohs (reinterpret_cast<sockaddr_in6*> (&bound)->sin6_port)
                                       : ntohs (reinterpret_cast<sockaddr_in*> (&bound)->sin_port);
}

void FrontDoor::start()
{
    // listen() must succeed first, and starting twice is refused.
    if (impl->running || impl->listenFd < 0)
        throw std::logic_error ("the front door is not ready to start");
    impl->epollFd = epoll_create1 (EPOLL_CLOEXEC);
    impl->wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->epollFd < 0 || impl->wakeFd < 0)
        throw std::runtime_error ("cannot set up the connection loop");
    impl->watch (impl->listenFd, listenTag, EPOLLIN, true);
    impl->watch (impl->wakeFd, wakeTag, EPOLLIN, true);
    impl->running = true;
    // The thread captures this, so the FrontDoor must outlive it; stop() and the destructor join
    // it.
    impl->thread = std::thread ([this] { impl->run(); });
}

void FrontDoor::stop()
{
    // Does nothing when the loop was never started or has already been stopped.
    if (! impl->thread.joinable())
        return;
    impl->running = false;
    const std::uint64_t one = 1;
    // Waking the loop makes it see running false at once instead of after its 100 ms timeout.
    [[maybe_unused]] const auto ignored = write (impl->wakeFd, &one, sizeof (one));
    impl->thread.join();
    // Descriptors are closed only after the join, so the loop thread never uses a closed one.
    close (impl->epollFd);
    close (impl->wakeFd);
    impl->epollFd = impl->wakeFd = -1;
    if (impl->listenFd >= 0)
    {
        close (impl->listenFd);
        impl->listenFd = -1;
    }
}

std::size_t FrontDoor::openConnections() const
{
    // Safe to call from any thread: it reads the atomic copy, not the map.
    return impl->connectionCount;
}

} // namespace corvale
