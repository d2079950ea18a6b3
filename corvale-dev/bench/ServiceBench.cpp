// Resource figures of the service binary under hostile and heavy traffic, on loopback. The service runs as
// a child process so that its peak resident memory can be read from /proc. CORVALE_DEV_BINARY picks another
// build of the service to compare against.

#include "Codec.h"
#include "Store.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This is 64 MiB (64 << 20 = 67108864 bytes), the size both kinds of manifest body in `peakMemory`
// are built to.
constexpr std::size_t maxManifest = std::size_t (64) << 20;

// Binding port 0 (the value-initialised `sin_port`) makes the kernel choose a free loopback port.
// `getsockname` reads that port back, and the socket is closed so the service can bind it.
int freePort()
{
    const int fd = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    socklen_t n = sizeof (a);
    getsockname (fd, reinterpret_cast<sockaddr*> (&a), &n);
    close (fd);
    return ntohs (a.sin_port);
}

/** The service binary in a child process with a data folder of its own. */
class Service
{
public:
    // The port is chosen before the fork, so the parent knows where the child will listen. The
    // constructor returns only once the health endpoint answers 200.
    explicit Service (const fs::path& dataDir)
        : port (freePort())
    {
        const char* chosen = std::getenv ("CORVALE_DEV_BINARY");
        const std::string binary = chosen != nullptr ? chosen : CORVALE_DEV_BINARY_PATH;
        const auto listen = "127.0.0.1:" + std::to_string (port);
        pid = fork();
        if (pid == 0)
        {
            execl (binary.c_str(), binary.c_str(), "--listen", listen.c_str(), "--data", dataDir.c_str(), "--quiet",
                   static_cast<char*> (nullptr));
            // `_exit` ends a child whose exec failed without running the parent's exit handlers or
            // flushing the stdio buffers it copied.
            _exit (127);
        }
        // The service gets up to 500 attempts, each with a 100 ms connection timeout and a 20 ms
        // pause, so at least 10 s before the constructor gives up.
        for (int i = 0; i < 500; ++i)
        {
            httplib::Client c ("127.0.0.1", port);
            c.set_connection_timeout (0, 100000);
            if (auto r = c.Get ("/api/health"); r && r->status == 200)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        throw std::runtime_error ("the service did not start");
    }

    ~Service()
    {
        // SIGTERM allows a clean stop, polled for up to 500 × 10 ms = 5 s. SIGKILL then ends a
        // service that is still running, and the blocking `waitpid` reaps it so no zombie is left.
        kill (pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid (pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    /** Peak resident memory so far, in bytes. */
    std::size_t peakRss() const
    {
        // VmHWM is the high-water mark of resident memory, given in kB. `strtoull` skips the
        // spaces after the six-character prefix; for example, "VmHWM:   12345 kB" gives 12345 ×
        // 1024 = 12641280 bytes. Nothing is found once the process has gone, which gives 0.
        std::ifstream in ("/proc/" + std::to_string (pid) + "/status");
        std::string line;
        while (std::getline (in, line))
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::size_t (std::strtoull (line.c_str() + 6, nullptr, 10)) * 1024;
        return 0;
    }

    httplib::Client client() const
    {
        httplib::Client c ("127.0.0.1", port);
        // The long read and write timeouts let 64 MiB uploads and their slow parsing finish. Each
        // call returns a new client.
        c.set_connection_timeout (5);
        c.set_read_timeout (120);
        c.set_write_timeout (120);
        return c;
    }

    int port;
    // This is -1 until the fork.
    pid_t pid = -1;
};

struct TempDir
{
    TempDir()
    {
        auto pattern = (fs::temp_directory_path() / "corvale-bench-XXXXXX").string();
        // `mkdtemp` replaces the XXXXXX in the string's own buffer and creates the folder. The
        // path is read back from that buffer.
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("mkdtemp");
        path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // Errors are ignored, so a destructor never throws.
        fs::remove_all (path, ec);
    }
    fs::path path;
};

/** `{"x":[0,0,...]}` of exactly `size` bytes: the cheapest body to send and the dearest to parse. */
std::string zeroArray (std::size_t size)
{
    // Each "0," adds 2 bytes, and the loop stops once 5 more bytes would not fit, leaving room for
    // the closing "0]}". For size 13, the body grows from 6 to 8 to 10 bytes, then "0]}" makes 13.
    // For an even size, the result is one byte short.
    std::string body = "{\"x\":[";
    body.reserve (size);
    while (body.size() + 5 <= size)
        body += "0,";
    body += "0]}";
    return body;
}

/** A manifest that is accepted, carrying as large a session file as the limit allows. */
std::string largestValidManifest (std::size_t size)
{
    // The fixed part reserves the head, 64 bytes for the hash and 400 bytes for the other members.
    // The rest holds Base64, which turns every 3 bytes into 4: if 4000 bytes remain, the file is
    // 3000 bytes, encoded as 4000 characters.
    const std::string head = R"({"manifestId":"QZ_Asset_Ableton_1","manifestHash":")";
    const std::size_t fixed = head.size() + 64 + 400;
    std::string file ((size - fixed) / 4 * 3, 'a');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = char ('a' + (i * 7919) % 26);
    // The hash is taken over the raw file, while the file itself travels Base64-encoded in
    // `sessionFileBase64`.
    return head + corvale::SessionHash::of (file) +
           R"(","projectPath":"/p","projectName":"Song","sessionFilePath":"/p/Song.als",)"
           R"("sessionFileName":"Song.als","sessionFileBase64":")" +
           corvale::encodeBase64 (file) + R"(","sessionData":{"corvaleSessionId":"ABC234","osName":"Linux"}})";
}

void peakMemory (benchmark::State& state, bool valid)
{
    // `range(0)` is the number of uploads sent at once, 1 or 4 as registered below.
    const auto concurrent = std::size_t (state.range (0));
    // The body is built once, outside the timing loop, and the sender threads only read it.
    const auto body = valid ? largestValidManifest (maxManifest) : zeroArray (maxManifest);
    for (auto _ : state)
    {
        // Locals are destroyed in reverse order, so the service is stopped before its data folder
        // is removed. A fresh service per iteration keeps VmHWM to this run alone.
        TempDir data;
        Service service (data.path);
        const auto before = service.peakRss();
        std::vector<std::thread> senders;
        // These are atomic because every sender thread updates them. `lastStatus` holds the status
        // of whichever answer was stored last.
        std::atomic<int> answered{ 0 }, lastStatus{ 0 };
        for (std::size_t i = 0; i < concurrent; ++i)
            senders.emplace_back (
                [&]
                {
                    auto c = service.client();
                    // `r` is empty when no answer came, for example on a timeout, and such
                    // requests are not counted.
                    if (auto r = c.Post ("/api/notarize", body, "application/json"); r)
                    {
                        ++answered;
                        lastStatus = r->status;
                    }
                });
        for (auto& t : senders)
            t.join();
        // The peak is read only after every thread has been joined, so all uploads have been
        // answered or have failed.
        const auto peak = service.peakRss();
        state.counters["answered"] = answered.load();
        state.counters["status"] = lastStatus.load();
        state.counters["idle_MiB"] = double (before) / (1 << 20);
        state.counters["peak_MiB"] = double (peak) / (1 << 20);
        // Peak memory per byte sent: for example, 4 uploads of 64 MiB with a 512 MiB peak give
        // 2.0.
        state.counters["peak_per_manifest_ratio"] = double (peak) / double (concurrent * body.size());
    }
}

void BM_PeakMemoryZeroArrayManifests (benchmark::State& state)
{
    peakMemory (state, false);
}
// One iteration each, since every iteration starts a service and uploads up to 4 × 64 MiB.
BENCHMARK (BM_PeakMemoryZeroArrayManifests)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_PeakMemoryValidManifests (benchmark::State& state)
{
    peakMemory (state, true);
}
BENCHMARK (BM_PeakMemoryValidManifests)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_CatalogFirstPageAt10000Zints (benchmark::State& state)
{
    TempDir data;
    {
        // The store is filled and goes out of scope before the service starts on the same data
        // folder.
        corvale::Store store ((data.path / "corvale.sqlite3").string());
        for (int i = 0; i < 10000; ++i)
        {
            corvale::ZintRecord r;
            r.fingerprint = std::string (64, 'f');
            r.manifestId = "QZ_Asset_Ableton_" + std::to_string (i);
            r.manifestHash = std::string (64, 'a');
            // Every record shares this session code, so the query below matches all 10000.
            r.sessionCode = "ABC234";
            r.projectName = "Song";
            r.projectPath = "/p";
            r.sessionFilePath = "/p/Song.als";
            r.sessionFileName = "Song.als";
            r.osName = "Linux";
            r.accountsJson = R"({"accountIds":["acc_0123456789abcdef"]})";
            r.fileSource = "none";
            // Each record gets a distinct `receivedMs`, 1 ms apart.
            r.receivedMs = 1700000000000 + i;
            store.addZint (r);
        }
    }
    Service service (data.path);
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Only the request is timed. Manual time makes the figure exclude the client's setup.
        const auto start = Clock::now();
        auto r = service.client().Get ("/?code=ABC234");
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        if (! r || r->status != 200)
            state.SkipWithError ("the catalog did not answer");
        else
            bytes = r->body.size();
        state.SetIterationTime (elapsed);
    }
    state.counters["page_KiB"] = double (bytes) / 1024;
}
BENCHMARK (BM_CatalogFirstPageAt10000Zints)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

int connectTo (int port)
{
    const int fd = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons (std::uint16_t (port));
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // A failed connect gives -1. Callers store it, and the cleanup loop skips it.
    if (connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0)
    {
        close (fd);
        return -1;
    }
    return fd;
}

/** /api/health while 8 clients send their request head one byte a second and 200 send nothing. */
void BM_HealthUnderSlowAndIdleClients (benchmark::State& state)
{
    TempDir data;
    Service service (data.path);
    std::atomic<bool> stop{ false };
    std::vector<int> idle;
    // These 200 connections are opened and never written to.
    for (int i = 0; i < 200; ++i)
        idle.push_back (connectTo (service.port));
    std::vector<std::thread> slow;
    for (int i = 0; i < 8; ++i)
        slow.emplace_back (
            [&]
            {
                const int fd = connectTo (service.port);
                const std::string head = "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Padding: ";
                std::size_t sent = 0;
                // One byte a second for at most a minute.
                for (int t = 0; t < 600 && ! stop; ++t)
                {
                    if (t % 10 == 0)
                    {
                        // After the head, 'a's keep extending the header line, so the request
                        // never ends.
                        const char c = sent < head.size() ? head[sent] : 'a';
                        // MSG_NOSIGNAL makes a send on a connection the service closed return an
                        // error instead of raising SIGPIPE in the benchmark.
                        if (send (fd, &c, 1, MSG_NOSIGNAL) != 1)
                            break;
                        ++sent;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
                close (fd);
            });
    // Two seconds gives the slow senders time to connect and begin before timing starts.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    double worst = 0;
    int failures = 0;
    for (auto _ : state)
    {
        httplib::Client c ("127.0.0.1", service.port);
        // The 15 s timeouts let a stalled health check count as a failure with its time recorded,
        // rather than hanging the run.
        c.set_connection_timeout (15);
        c.set_read_timeout (15);
        const auto start = Clock::now();
        auto r = c.Get ("/api/health");
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        if (! r || r->status != 200)
            ++failures;
        // `worst` is the slowest of the five checks, reported in milliseconds.
        worst = std::max (worst, elapsed);
        state.SetIterationTime (elapsed);
    }
    // The slow threads are stopped and joined before the idle sockets are closed.
    stop = true;
    for (auto& t : slow)
        t.join();
    for (auto fd : idle)
        if (fd >= 0)
            close (fd);
    state.counters["failures"] = failures;
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK (BM_HealthUnderSlowAndIdleClients)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
