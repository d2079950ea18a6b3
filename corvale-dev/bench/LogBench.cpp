// The Zint log's costs: Zints per second through /api/notarize on loopback and the log's share of each,
// proofs at a million leaves, and corvale-verify on a 100 MB file against sha256sum of the same file.
#include "Codec.h"
#include "CorvaleServer.h"
#include "Crypto.h"
#include "LogService.h"
#include "MerkleTree.h"
#include "Store.h"
#include "Text.h"
#include "TransparencyLog.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path scratch (const std::string& name)
{
    auto dir = fs::temp_directory_path() / ("corvale-bench-" + name);
    fs::remove_all (dir);
    fs::create_directories (dir);
    return dir;
}

std::string manifest (int i)
{
    const auto content = "small session file " + std::to_string (i);
    return nlohmann::json{
        { "manifestId", "QZ_Asset_Ableton_" + std::to_string (1700000000000 + i) },
        { "manifestHash", corvale::SessionHash::of (content) },
        { "projectPath", "/bench" },
        { "projectName", "Song" },
        { "sessionFilePath", "/bench/Song.als" },
        { "sessionFileBase64", corvale::encodeBase64 (content) },
        { "sessionFileName", "Song.als" },
        { "sessionData", { { "corvaleSessionId", "ABC234" }, { "osName", "Linux" } } }
    }.dump();
}

void NotarizeLoopback (benchmark::State& state)
{
    const auto dir = scratch ("notarize");
    corvale::ServerOptions options;
    options.dataDir = dir.string();
    corvale::CorvaleServer server (options);
    server.start();
    httplib::Client client (server.baseUrl());
    client.set_keep_alive (true);
    client.set_tcp_nodelay (true); // as curl, which the plug-in uses, does
    int i = 0;
    for (auto _ : state)
    {
        const auto res = client.Post ("/api/notarize", manifest (i++), "application/json");
        if (! res || res->status != 200)
            state.SkipWithError ("notarize failed");
    }
    state.SetItemsProcessed (state.iterations());
    server.stop();
    fs::remove_all (dir);
}
BENCHMARK (NotarizeLoopback)->Unit (benchmark::kMicrosecond)->MinTime (3.0)->UseRealTime();

/** The log's own work per Zint: building the leaf record and storing it with the hashes it completes. */
void LogAppendPerZint (benchmark::State& state)
{
    const auto dir = scratch ("append");
    corvale::Store store ((dir / "db.sqlite3").string());
    corvale::ZintRecord z;
    z.fingerprint = std::string (64, 'f');
    z.manifestId = "QZ_Asset_Ableton_1";
    z.manifestHash = std::string (64, 'a');
    z.sessionCode = "ABC234";
    z.projectName = "Song";
    z.projectPath = "/bench";
    z.sessionFilePath = "/bench/Song.als";
    z.sessionFileName = "Song.als";
    z.accountsJson = "{}";
    z.fileSource = "none";
    // Rows to hang leaves on, made outside the timing.
    store.withDatabase (
        [&] (sqlite3* db)
        {
            sqlite3_exec (db, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < 200000; ++i)
                sqlite3_exec (db,
                              "INSERT INTO zints (fingerprint, manifest_id, manifest_hash, project_name, project_path, "
                              "session_file_path, session_file_name, os_name, account_id, accounts_json, file_size, "
                              "file_source, hash_verified, zint_number, received_ms) VALUES ('f','m','h','p','p','s',"
                              "'s','o','','{}',0,'none',0,1,0)",
                              nullptr, nullptr, nullptr);
            sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr);
        });
    std::int64_t id = 0;
    for (auto _ : state)
    {
        z.id = ++id;
        store.withDatabase (
            [&] (sqlite3* db)
            {
                sqlite3_exec (db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                corvale::tlog::append (db, z);
                sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr);
            });
    }
    fs::remove_all (dir);
}
BENCHMARK (LogAppendPerZint)->Unit (benchmark::kMicrosecond)->MinTime (3.0)->UseRealTime();

/** A log of a million leaves, written straight into the tables the proofs read. */
struct MillionLeafLog
{
    static constexpr std::uint64_t size = 1000000;
    fs::path dir = scratch ("million");
    sqlite3* db = nullptr;

    MillionLeafLog()
    {
        sqlite3_open ((dir / "db.sqlite3").c_str(), &db);
        sqlite3_exec (db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec (db, "CREATE TABLE zints (id INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr);
        corvale::tlog::createSchema (db);
        sqlite3_exec (db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2 (db, "INSERT INTO log_nodes (level, idx, hash) VALUES (?, ?, ?)", -1, &insert, nullptr);
        std::vector<corvale::merkle::Hash> level;
        for (std::uint64_t i = 0; i < size; ++i)
            level.push_back (corvale::merkle::leafHash ("leaf " + std::to_string (i)));
        for (int l = 0; ! level.empty(); ++l)
        {
            std::vector<corvale::merkle::Hash> up;
            for (std::size_t i = 0; i < level.size(); ++i)
            {
                sqlite3_reset (insert);
                sqlite3_bind_int64 (insert, 1, l);
                sqlite3_bind_int64 (insert, 2, std::int64_t (i));
                sqlite3_bind_blob (insert, 3, level[i].data(), 32, SQLITE_STATIC);
                sqlite3_step (insert);
                if (i % 2 == 1)
                    up.push_back (corvale::merkle::nodeHash (level[i - 1], level[i]));
            }
            level = std::move (up);
        }
        sqlite3_finalize (insert);
        sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~MillionLeafLog()
    {
        sqlite3_close (db);
        fs::remove_all (dir);
    }
};

MillionLeafLog& millionLeafLog()
{
    static MillionLeafLog log;
    return log;
}

void InclusionProofAtAMillion (benchmark::State& state)
{
    auto& log = millionLeafLog();
    std::mt19937_64 random (1);
    const auto root = corvale::tlog::root (log.db, log.size);
    for (auto _ : state)
    {
        const auto index = random() % log.size;
        benchmark::DoNotOptimize (corvale::tlog::inclusionProof (log.db, index, log.size));
    }
    // One check outside the timing that the proofs are real.
    const auto proof = corvale::tlog::inclusionProof (log.db, 123457, log.size);
    if (! corvale::merkle::verifyInclusion (123457, log.size, corvale::merkle::leafHash ("leaf 123457"), proof, root))
        state.SkipWithError ("proof does not verify");
}
BENCHMARK (InclusionProofAtAMillion)->Unit (benchmark::kMicrosecond);

void ConsistencyProofAtAMillion (benchmark::State& state)
{
    auto& log = millionLeafLog();
    std::mt19937_64 random (2);
    for (auto _ : state)
    {
        const auto first = 1 + random() % (log.size - 1);
        benchmark::DoNotOptimize (corvale::tlog::consistencyProof (log.db, first, log.size));
    }
}
BENCHMARK (ConsistencyProofAtAMillion)->Unit (benchmark::kMicrosecond);

//==============================================================================================
const fs::path& hundredMegabytes()
{
    static const fs::path file = []
    {
        const auto path = scratch ("verify") / "Big.als";
        std::ofstream out (path, std::ios::binary);
        std::mt19937_64 random (3);
        std::vector<std::uint64_t> block (1 << 17);
        for (int i = 0; i < 100; ++i)
        {
            for (auto& w : block)
                w = random();
            out.write (reinterpret_cast<const char*> (block.data()), std::streamsize (block.size() * 8));
        }
        return path;
    }();
    return file;
}

void timeCommand (benchmark::State& state, const std::string& command)
{
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const int status = std::system (command.c_str());
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        if (status == -1)
            state.SkipWithError ("cannot run the command");
    }
}

void Sha256sumOf100MB (benchmark::State& state)
{
    timeCommand (state, "sha256sum '" + hundredMegabytes().string() + "' > /dev/null");
}
BENCHMARK (Sha256sumOf100MB)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);

void CorvaleVerifyOf100MB (benchmark::State& state)
{
    // No receipts: the time is the file's two hashes and the program's start, which is what differs.
    timeCommand (state,
                 std::string (CORVALE_VERIFY_PROGRAM) + " '" + hundredMegabytes().string() + "' > /dev/null 2>&1");
}
BENCHMARK (CorvaleVerifyOf100MB)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace

BENCHMARK_MAIN();
