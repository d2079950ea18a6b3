/*
 * Test scaffolding: a time scale that stretches timeouts, a temporary folder that removes itself,
 * and the ServerFixture methods that configure, start, query and stop a server on 127.0.0.1. SetUp
 * only fills options; derived fixtures change them and then call startServer(), after which
 * client(), get(), postJson() and raw() reach the port the server chose. body() turns each answer
 * into JSON and records a failure instead of throwing. newPairing() and joinNewAccount() chain the
 * pairing calls that tests share, and TearDown stops the server only if one was started.
 */
#include "ServerFixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvale::testing
{

double timeScale()
{
    // The environment is read once per process; the initialisation of a function-local static is
    // thread-safe.
    static const double scale = []
    {
        const auto* text = std::getenv ("VANTOREL_TEST_TIME_SCALE");
        const auto value = text != nullptr ? std::strtod (text, nullptr) : 0.0;
        // Unset, zero, negative or unparsable values all fall back to 4: "2.5" gives 2.5, "abc"
        // parses as 0 and gives 4.
        return value > 0.0 ? value : 4.0;
    }();
    return scale;
}

int scaledMs (int milliseconds)
{
    // The cap keeps the product below the int maximum (about 2.147e9) before the cast. At scale 4,
    // 5000 ms becomes 20000.
    return int (std::min (2.0e9, milliseconds * timeScale()));
}

double scaledSeconds (double seconds)
{
    return seconds * timeScale();
}

TempFolder::TempFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "corvale-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why the string's own buffer is passed.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary folder");
    folder = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all (folder, ec);
}

void ServerFixture::SetUp()
{
    options.dataDir = (data.path() / "service").string();
    // The limits are 1 MiB for uploads, 256 KiB for manifests and 4 KiB for other JSON bodies.
    options.maxUploadBytes = 1 << 20;
    options.maxManifestBytes = 256 << 10;
    options.maxJsonBytes = 4 << 10;
}

void ServerFixture::TearDown()
{
    // server is null when a test never called startServer().
    if (server)
        server->stop();
}

void ServerFixture::startServer()
{
    server = std::make_unique<CorvaleServer> (options);
    // Port 0 lets the system pick a free port; port() reports the chosen one to the clients.
    server->start ("127.0.0.1", 0);
}

// Each call makes a new client. At the default scale it waits 20 s to connect and 40 s for a
// reply.
httplib::Client ServerFixture::client() const
{
    httplib::Client c ("127.0.0.1", server->port());
    c.set_connection_timeout (std::chrono::milliseconds (scaledMs (5000)));
    c.set_read_timeout (std::chrono::milliseconds (scaledMs (10000)));
    return c;
}

nlohmann::json ServerFixture::body (const httplib::Result& result)
{
    if (! result)
    {
        ADD_FAILURE() << "no answer: " << httplib::to_string (result.error());
        return {};
    }
    // Parsing without exceptions returns a discarded value for text that is not JSON. Tests then
    // fail on their own checks rather than on a throw.
    auto parsed = nlohmann::json::parse (result->body, nullptr, false);
    if (parsed.is_discarded())
        ADD_FAILURE() << "answer is not JSON: " << result->body.substr (0, 200);
    return parsed;
}

httplib::Result ServerFixture::postJson (const std::string& path, const std::string& json) const
{
    return client().Post (path, json, "application/json");
}

httplib::Result ServerFixture::get (const std::string& path) const
{
    return client().Get (path);
}

std::string ServerFixture::raw (const std::string& request) const
{
    const int fd = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons (std::uint16_t (server->port()));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    const auto limitMs = scaledMs (5000);
    timeval timeout{ limitMs / 1000, (limitMs % 1000) * 1000 };
    // The receive timeout ends the read loop below if the server keeps the connection open without
    // closing it.
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    std::string answer;
    if (connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        std::size_t sent = 0;
        while (sent < request.size())
        {
            // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
            // SIGPIPE.
            const auto n = send (fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t (n);
        }
        char buffer[4096];
        ssize_t n;
        // Reads until the server closes the connection (0) or an error or timeout occurs (-1).
        while ((n = recv (fd, buffer, sizeof (buffer), 0)) > 0)
            answer.append (buffer, std::size_t (n));
    }
    close (fd);
    return answer;
}

std::string ServerFixture::newPairing (const std::string& sessionCode)
{
    const auto answer = body (postJson (
        "/api/pair/initiate", nlohmann::json{ { "deviceName", "Test Rig" }, { "sessionCode", sessionCode } }.dump()));
    // Returns an empty id if the answer carries no pairingId.
    return answer.value ("pairingId", std::string());
}

std::string ServerFixture::joinNewAccount (const std::string& sessionCode, const std::string& alias)
{
    const auto pairing = newPairing (sessionCode);
    const auto answer = body (postJson ("/api/connect", nlohmann::json{ { "sessionCode", sessionCode },
                                                                        { "pairingId", pairing },
                                                                        { "alias", alias },
                                                                        { "displayName", alias + " Display" } }
                                                            .dump()));
    return answer.value ("accountId", std::string());
}

ZintRecord songZint()
{
    ZintRecord r;
    r.sessionCode = "ABC234";
    r.projectName = "Song";
    r.projectPath = "/p";
    r.sessionFilePath = "/p/Song.als";
    r.sessionFileName = "Song.als";
    r.osName = "Linux";
    r.accountsJson = "{}";
    r.fileSource = "none";
    return r;
}

} // namespace corvale::testing
