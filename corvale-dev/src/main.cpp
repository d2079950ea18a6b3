// corvale-dev: a local Corvale service for development, demonstrations and end-to-end tests.

#include "CorvaleServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace
{
// Printed to standard output for --help and again after an unknown option.
void printUsage()
{
    std::printf ("Usage: corvale-dev [options]\n"
                 "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8787)\n"
                 "  --data DIR             database and stored files (default ./corvale-dev-data)\n"
                 "  --public-url URL       address a phone can reach, used in QR codes (default http://HOST:PORT)\n"
                 "  --write-receipts       write Zint receipts beside session files found on this machine\n"
                 "  --receipts-root DIR    only write receipts below this folder (default: $HOME)\n"
                 "  --max-upload-mib N     largest session file upload (default 512)\n"
                 "  --quiet                do not log requests\n"
                 "  --help\n");
}

// Splits at the last colon, so a bracketed IPv6 address works: "[::1]:8787" gives host "::1" and
// port 8787. An empty host, text after the port digits, an empty port (which parses as 0) or a
// port outside 1 to 65535 returns false. host is already written by then.
bool parseListen (const std::string& text, std::string& host, int& port)
{
    const auto colon = text.find_last_of (':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr (0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr (1, host.size() - 2);
    char* end = nullptr;
    const auto value = std::strtol (text.c_str() + colon + 1, &end, 10);
    if (end == nullptr || *end != 0 || value < 1 || value > 65535)
        return false;
    port = int (value);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = 8787;
    corvale::ServerOptions options;
    options.dataDir = "corvale-dev-data";
    options.logRequests = true;
    // An unset or empty HOME leaves receiptsRoot at whatever ServerOptions starts with.
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        options.receiptsRoot = home;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it. A missing value exits at once
        // with status 2, the same status as the other usage errors.
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
            {
                std::fprintf (stderr, "corvale-dev: %s needs a value\n", arg.c_str());
                std::exit (2);
            }
            return argv[++i];
        };
        if (arg == "--listen")
        {
            if (! parseListen (value(), host, port))
            {
                std::fprintf (stderr, "corvale-dev: --listen wants HOST:PORT\n");
                return 2;
            }
        }
        else if (arg == "--data")
            options.dataDir = value();
        else if (arg == "--public-url")
        {
            options.publicUrl = value();
            if (options.publicUrl.rfind ("http://", 0) != 0 && options.publicUrl.rfind ("https://", 0) != 0)
            {
                std::fprintf (stderr, "corvale-dev: --public-url must start with http:// or https://\n");
                return 2;
            }
        }
        else if (arg == "--write-receipts")
            options.writeReceipts = true;
        else if (arg == "--receipts-root")
            options.receiptsRoot = value();
        else if (arg == "--max-upload-mib")
        {
            // Text without leading digits parses as 0 and is refused, and a negative number wraps
            // to a huge unsigned value and is refused too. A value of 512 becomes 512 << 20 =
            // 536870912 bytes.
            const auto mib = std::strtoul (value().c_str(), nullptr, 10);
            if (mib < 1 || mib > 4096)
            {
                std::fprintf (stderr, "corvale-dev: --max-upload-mib wants 1 to 4096\n");
                return 2;
            }
            options.maxUploadBytes = std::size_t (mib) << 20;
        }
        else if (arg == "--quiet")
            options.logRequests = false;
        else if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        else
        {
            std::fprintf (stderr, "corvale-dev: unknown option %s\n", arg.c_str());
            printUsage();
            return 2;
        }
    }

    // The server's threads inherit this mask, so only the wait below sees the signals.
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a closed connection fails with an error instead of ending
    // the process.
    std::signal (SIGPIPE, SIG_IGN);

    corvale::CorvaleServer server (options);
    try
    {
        // Failing to start exits with status 1, which sets it apart from the usage errors' status
        // 2.
        server.start (host, port);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "corvale-dev: %s\n", e.what());
        return 1;
    }

    // The receipts string is a temporary that lives until this call ends, so its c_str pointer
    // stays valid while it is printed.
    std::fprintf (stderr,
                  "corvale-dev: serving %s (phones use %s), data in %s%s\n"
                  "corvale-dev: a development service: it keeps every session file it is sent\n",
                  server.baseUrl().c_str(), server.publicUrl().c_str(), options.dataDir.c_str(),
                  options.writeReceipts ? (", receipts below " + options.receiptsRoot).c_str() : "");
    std::fprintf (stderr, "corvale-dev: Zint log key %s (check receipts with corvale-verify --key)\n",
                  server.logPublicKey().c_str());
    // The hint is given only for the two literal wildcard forms.
    if (host == "0.0.0.0" || host == "::")
        std::fprintf (stderr,
                      "corvale-dev: listening on every interface; set --public-url to an address phones reach\n");

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; the server is then stopped before main returns 0.
    sigwait (&signals, &received);
    std::fprintf (stderr, "corvale-dev: stopping\n");
    server.stop();
    return 0;
}
