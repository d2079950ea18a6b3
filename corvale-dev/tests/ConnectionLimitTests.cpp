#include "Codec.h"
#include "ServerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace corvale::testing
{
namespace
{
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A loopback connection closed on destruction. */
class Socket
{
public:
    explicit Socket (int port)
        : fd (socket (AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (std::uint16_t (port));
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        connected = connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }
    ~Socket() { close (fd); }
    Socket (const Socket&) = delete;
    Socket& operator= (const Socket&) = delete;

    bool sendAll (const std::string& bytes) const
    {
        std::size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t (n);
        }
        return true;
    }

    struct Received
    {
        std::string bytes;
        bool closed = false; // the other side closed or reset the connection
    };

    /** Everything until the other side closes, or `until` has arrived, or `seconds` pass. */
    Received receive (double seconds, const char* until = nullptr) const
    {
        timeval timeout{ 0, 100 * 1000 };
        setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        const auto start = Clock::now();
        Received received;
        char buffer[4096];
        while (secondsSince (start) < seconds)
        {
            const auto n = recv (fd, buffer, sizeof (buffer), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            {
                received.closed = true;
                break;
            }
            if (n > 0)
                received.bytes.append (buffer, std::size_t (n));
            if (until != nullptr && received.bytes.find (until) != std::string::npos)
                break;
        }
        return received;
    }

    std::string readAll (double seconds, const char* until = nullptr) const { return receive (seconds, until).bytes; }

    int fd;
    bool connected = false;
};

std::string smallManifest (int n)
{
    return json{
        { "manifestId", "QZ_Asset_Ableton_" + std::to_string (n) },
        { "manifestHash", std::string (64, '0') },
        { "projectPath", "/p" },
        { "projectName", "Song" },
        { "sessionFilePath", "/p/Song.als" },
        { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } }
    }.dump();
}

class ConnectionLimits : public ServerFixture
{
protected:
    /** /api/health, a notarize and the catalog, each answered within a (scaled) second: well before the
        slow clients below give up, so a service they hold up cannot pass. */
    void expectEverythingAnswersQuickly()
    {
        const auto quickly = scaledSeconds (1.0);
        auto c = client();
        c.set_connection_timeout (std::chrono::milliseconds (scaledMs (1000)));
        c.set_read_timeout (std::chrono::milliseconds (scaledMs (1000)));
        struct Probe
        {
            const char* name;
            std::function<httplib::Result()> send;
        };
        int n = 0;
        const Probe probes[] = {
            { "health", [&] { return c.Get ("/api/health"); } },
            { "notarize", [&] { return c.Post ("/api/notarize", smallManifest (++n), "application/json"); } },
            { "catalog", [&] { return c.Get ("/?code=ABC234"); } },
        };
        for (const auto& probe : probes)
        {
            const auto start = Clock::now();
            const auto result = probe.send();
            const auto elapsed = secondsSince (start);
            ASSERT_TRUE (result) << probe.name << ": " << httplib::to_string (result.error());
            EXPECT_EQ (result->status, 200) << probe.name;
            EXPECT_LT (elapsed, quickly) << probe.name;
        }
    }
};

enum class Slowness
{
    head,
    smallBody,
    largeBody,
};

struct SlowCase
{
    const char* name;
    Slowness slowness;
};

class SlowClients : public ConnectionLimits, public ::testing::WithParamInterface<SlowCase>
{
};

TEST_P (SlowClients, MoreSlowClientsThanWorkersLeaveTheServiceAnswering)
{
    startServer();
    constexpr int slowClients = 16; // twice the workers
    std::atomic<bool> stop{ false };
    std::atomic<int> sending{ 0 };
    // The slow clients keep on for four times as long as a probe may take.
    const int bytesAtMost = int (40 * timeScale());
    std::vector<std::thread> senders;
    for (int i = 0; i < slowClients; ++i)
        senders.emplace_back (
            [&, i]
            {
                Socket s (server->port());
                std::string start = "POST /api/notarize HTTP/1.1\r\nHost: x\r\n";
                if (GetParam().slowness == Slowness::head)
                    start += "X-Slow: ";
                else
                    start += "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string (GetParam().slowness == Slowness::smallBody ? 1000 : 200000) +
                             "\r\n\r\n{\"a\":\"";
                s.sendAll (start);
                ++sending;
                // One byte every 100 ms, stopped early when the probes are done.
                for (int t = 0; t < bytesAtMost && ! stop; ++t)
                {
                    s.sendAll (std::string (1, char ('a' + i)));
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
            });
    const auto deadline = Clock::now() + std::chrono::milliseconds (scaledMs (5000));
    while (sending < slowClients && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const bool allSending = sending == slowClients;
    if (allSending)
    {
        // Their first bytes reach the service's workers.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        expectEverythingAnswersQuickly();
    }
    stop = true;
    for (auto& t : senders)
        t.join();
    EXPECT_TRUE (allSending) << "only " << sending << " of " << slowClients << " slow clients got going";
}

INSTANTIATE_TEST_SUITE_P (Kinds, SlowClients,
                          ::testing::Values (SlowCase{ "OneHeadByteAtATime", Slowness::head },
                                             SlowCase{ "SmallBodyByteByByte", Slowness::smallBody },
                                             SlowCase{ "LargeBodyByteByByte", Slowness::largeBody }),
                          [] (const ::testing::TestParamInfo<SlowCase>& info)
                          { return std::string (info.param.name); });

TEST_F (ConnectionLimits, TwoHundredIdleConnectionsLeaveTheServiceAnswering)
{
    startServer();
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back (std::make_unique<Socket> (server->port()));
    for (const auto& s : idle)
        ASSERT_TRUE (s->connected);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    expectEverythingAnswersQuickly();
}

TEST_F (ConnectionLimits, AFullHouseDropsTheOldestIdleConnectionForANewClient)
{
    options.connectionLimits.maxConnections = 20;
    startServer();
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back (std::make_unique<Socket> (server->port()));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    expectEverythingAnswersQuickly();
    // The oldest were let go, closed without an answer.
    const auto oldest = idle.front()->receive (scaledSeconds (5.0));
    EXPECT_TRUE (oldest.closed) << "the oldest connection is still open";
    EXPECT_EQ (oldest.bytes, "");
    const auto newest = idle.back()->receive (0.3);
    EXPECT_FALSE (newest.closed) << "the newest connection was let go too";
}

TEST_F (ConnectionLimits, TheHeadDeadlineDoesNotRestartWithEachByte)
{
    options.connectionLimits.headSeconds = 1;
    startServer();
    Socket s (server->port());
    s.sendAll ("GET /api/health HTTP/1.1\r\n");
    std::atomic<bool> stop{ false };
    std::thread trickle (
        [&]
        {
            for (int i = 0; i < 40 && ! stop; ++i)
            {
                s.sendAll ("X");
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        });
    const auto start = Clock::now();
    const auto answer = s.readAll (3.5);
    const auto elapsed = secondsSince (start);
    stop = true;
    trickle.join();
    EXPECT_EQ (answer.rfind ("HTTP/1.1 408", 0), 0u) << answer;
    EXPECT_LT (elapsed, 3.0);
}

TEST_F (ConnectionLimits, IdleConnectionsAreClosedAfterTheHeadDeadline)
{
    options.connectionLimits.headSeconds = 1;
    startServer();
    Socket s (server->port());
    const auto start = Clock::now();
    const auto received = s.receive (4.0);
    EXPECT_TRUE (received.closed) << "the idle connection was not closed";
    EXPECT_EQ (received.bytes, "");
    EXPECT_LT (secondsSince (start), 3.0) << "the idle connection was closed late";
}

TEST_F (ConnectionLimits, ABodyBelowTheMinimumRateIsCutOff)
{
    options.connectionLimits.rateGraceSeconds = 1;
    options.connectionLimits.minBytesPerSecond = 1000;
    startServer();
    for (const std::size_t length : { std::size_t (1000), std::size_t (200000) })
    {
        Socket s (server->port());
        s.sendAll ("PUT /api/notarize/upload-als HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string (length) +
                   "\r\n\r\n");
        std::atomic<bool> stop{ false };
        std::thread trickle (
            [&]
            {
                for (int i = 0; i < 40 && ! stop; ++i)
                {
                    s.sendAll ("0123456789");
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
            });
        const auto start = Clock::now();
        const auto answer = s.readAll (3.5, "}");
        const auto elapsed = secondsSince (start);
        stop = true;
        trickle.join();
        EXPECT_LT (elapsed, 3.0) << length << ": no answer while the body trickles";
        EXPECT_EQ (answer.rfind ("HTTP/1.1 408", 0), 0u) << answer;
    }
}

struct HalfCloseCase
{
    const char* name;
    std::string request;
    const char* expected;
};

class HalfClosedClients : public ConnectionLimits, public ::testing::WithParamInterface<HalfCloseCase>
{
};

TEST_P (HalfClosedClients, StillGetTheirAnswer)
{
    startServer();
    Socket s (server->port());
    ASSERT_TRUE (s.sendAll (GetParam().request));
    shutdown (s.fd, SHUT_WR);
    const auto answer = s.readAll (5.0);
    EXPECT_EQ (answer.rfind ("HTTP/1.1 200", 0), 0u) << answer.substr (0, 300);
    EXPECT_NE (answer.find (GetParam().expected), std::string::npos) << answer.substr (0, 300);
}

std::string post (const std::string& path, const std::string& body)
{
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) +
           "\r\n\r\n" + body;
}

INSTANTIATE_TEST_SUITE_P (
    Requests, HalfClosedClients,
    ::testing::Values (HalfCloseCase{ "Health", "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n", "\"success\":true" },
                       HalfCloseCase{ "Notarize", post ("/api/notarize", smallManifest (1)), "\"zintNumber\":1" },
                       HalfCloseCase{
                           "LargeUpload",
                           "PUT /api/notarize/upload-als HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n" +
                               std::string (200000, 'u'),
                           "\"size\":200000" }),
    [] (const ::testing::TestParamInfo<HalfCloseCase>& info) { return std::string (info.param.name); });

TEST_F (ConnectionLimits, ManyLargeRequestsWaitTheirTurnAndAllSucceed)
{
    options.connectionLimits.maxStreamingRequests = 2;
    startServer();
    constexpr int uploads = 6;
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{ 0 };
    for (int i = 0; i < uploads; ++i)
        threads.emplace_back (
            [&, i]
            {
                auto c = client();
                const auto r = c.Put ("/api/notarize/upload-als", std::string (300000, char ('a' + i)),
                                      "application/octet-stream");
                if (r && r->status == 200)
                    ++succeeded;
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (succeeded, uploads);
}
} // namespace
} // namespace corvale::testing
