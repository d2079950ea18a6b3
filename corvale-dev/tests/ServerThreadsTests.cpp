/*
 * Runs the server under concurrent load and while it is being stopped. In the first test, several
 * threads each upload a file, notarize it and start a pairing in every round. The store is then
 * read directly to check that each Zint was kept, that numbers per session file run from 1 to the
 * round count without gaps or repeats, and that the database passes its integrity check. In the
 * second test, stop() is called while a thread keeps sending requests. It then checks that a
 * second stop() does no harm and that nothing answers afterwards.
 */
#include "Codec.h"
#include "ServerFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <numeric>
#include <thread>

namespace corvale::testing
{
namespace
{
using nlohmann::json;

class CorvaleServerThreads : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
    }
};

TEST_F (CorvaleServerThreads, ParallelClientsGetConsistentAnswers)
{
    constexpr int clients = 4, rounds = 8;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed.
    std::vector<int> failures (clients, 0);
    for (int t = 0; t < clients; ++t)
        threads.emplace_back (
            [this, t, &failures]
            {
                auto c = client();
                // Each thread has its own session file, so numbers compete across the session
                // while each file's count rises in one thread.
                const auto path = "/p/Song" + std::to_string (t) + ".als";
                for (int i = 0; i < rounds; ++i)
                {
                    const auto bytes = "song " + std::to_string (t) + " take " + std::to_string (i);
                    const auto up = c.Put ("/api/notarize/upload-als", bytes, "application/octet-stream");
                    // The fileKey from the upload ties the manifest to the uploaded bytes; a
                    // failed upload leaves the key empty.
                    const auto key = up ? json::parse (up->body, nullptr, false).value ("fileKey", "") : "";
                    const json manifest{ { "manifestId", "QZ_Asset_Ableton_" + std::to_string (i) },
                                         { "manifestHash", SessionHash::of (bytes) },
                                         { "projectPath", "/p" },
                                         { "projectName", "Song" + std::to_string (t) },
                                         { "sessionFilePath", path },
                                         { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } },
                                         { "sessionFileKey", key },
                                         { "sessionFileName", "Song.als" } };
                    const auto zint = c.Post ("/api/notarize", manifest.dump(), "application/json");
                    const auto pair = c.Post ("/api/pair/initiate",
                                              R"({"deviceName":"QR Scan","sessionCode":"ABC234"})", "application/json");
                    // Counts a round as failed if either call gets no answer or a status other
                    // than 200.
                    if (! zint || zint->status != 200 || ! pair || pair->status != 200)
                        ++failures[std::size_t (t)];
                }
            });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures, std::vector<int> (clients, 0));
    const auto zints = server->store().zintsForSession ("ABC234");
    // 4 clients × 8 rounds gives 32 Zints in session ABC234.
    ASSERT_EQ (zints.size(), std::size_t (clients * rounds));
    // Numbers are per session file and never handed out twice.
    std::map<std::string, std::vector<std::int64_t>> numbers;
    for (const auto& z : zints)
        numbers[z.sessionFilePath].push_back (z.zintNumber);
    for (const auto& [path, list] : numbers)
    {
        auto sorted = list;
        std::sort (sorted.begin(), sorted.end());
        std::vector<std::int64_t> expected (rounds);
        // Each file must hold exactly the numbers 1 to 8, whatever order the threads ran in.
        std::iota (expected.begin(), expected.end(), 1);
        EXPECT_EQ (sorted, expected) << path;
    }
    EXPECT_EQ (server->store().integrityCheck(), "ok");
}

TEST_F (CorvaleServerThreads, StopWhileRequestsAreInFlight)
{
    std::atomic<bool> go{ true };
    std::thread hammer (
        [this, &go]
        {
            auto c = client();
            // This overload takes seconds, so connection attempts after the stop give up quickly.
            c.set_connection_timeout (1);
            while (go)
                c.Get ("/api/health");
        });
    // The pause lets requests start flowing before the server stops.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    server->stop();
    go = false;
    hammer.join();
    // Stopping twice is harmless, and nothing answers any more.
    server->stop();
    // A Result converts to false when no connection or answer was obtained.
    EXPECT_FALSE (client().Get ("/api/health"));
}
} // namespace
} // namespace corvale::testing
