// The Zint log's costs: Zints per second through /api/notarize on loopback and the log's share of each (the
// append, the check that the tree extends the last signed checkpoint, signing and keeping the new one), the
// start-up check and proofs at a million leaves, and corvale-verify on a 100 MB file against sha256sum.
#include "Codec.h"
#include "CorvaleServer.h"
#include "Crypto.h"
#include "Database.h"
#include "LeafRecord.h"
#include "LogTables.h"
#include "MerkleTree.h"
#include "SignedNote.h"
#include "Text.h"
#include "TransparencyLog.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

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

/** The log's own work per Zint: storing the leaf and the hashes it completes. */
void LogAppendPerZint (benchmark::State& state)
{
    const auto dir = scratch ("append");
    corvale::Database db ((dir / "db.sqlite3").string());
    db.exec ("PRAGMA foreign_keys=OFF"); // leaves without Zint rows: only the log's own work is timed
    corvale::LogTables tables (db);
    corvale::TransparencyLog tree (tables);
    const std::string record (450, 'r');
    std::int64_t id = 0;
    for (auto _ : state)
    {
        corvale::Database::Transaction t (db);
        tree.append (++id, record);
        t.commit();
    }
    fs::remove_all (dir);
}
BENCHMARK (LogAppendPerZint)->Unit (benchmark::kMicrosecond)->MinTime (3.0)->UseRealTime();

/** A log of a million leaves of a Zint record's usual size, with their stored hashes and a checkpoint signed
    for all of them, written straight into the log's tables. */
struct MillionLeafLog
{
    static constexpr std::uint64_t size = 1000000;
    fs::path dir = scratch ("million");
    std::unique_ptr<corvale::Database> db;
    std::unique_ptr<corvale::LogTables> tables;
    std::unique_ptr<corvale::TransparencyLog> tree;
    corvale::NoteSigner key{ "corvale-dev.local/bench", corvale::Ed25519Key::generate() };

    static std::string record (std::uint64_t i)
    {
        corvale::ZintRecord z;
        z.fingerprint = corvale::Sha256::hex ("manifest " + std::to_string (i));
        z.manifestId = "QZ_Asset_Ableton_" + std::to_string (1700000000000 + i);
        z.manifestHash = corvale::Sha256::hex ("session " + std::to_string (i));
        z.sessionCode = "ABC234";
        z.projectName = "Night Drive";
        z.projectPath = "/home/someone/Music/Night Drive Project";
        z.sessionFileName = "Night Drive.als";
        z.fileSha256 = corvale::Sha256::hex ("file " + std::to_string (i));
        z.fileSize = 123456;
        z.zintNumber = std::int64_t (i + 1);
        z.receivedMs = std::int64_t (1700000000000 + i);
        z.contributorsJson = R"([{"accountId":"acc_0123456789abcdef","alias":"nova","roles":["owner","primary",)"
                             R"("Producer"]}])";
        return corvale::leafRecord (z, i);
    }

    MillionLeafLog()
    {
        db = std::make_unique<corvale::Database> ((dir / "db.sqlite3").string());
        db->exec ("PRAGMA foreign_keys=OFF");
        tables = std::make_unique<corvale::LogTables> (*db);
        tree = std::make_unique<corvale::TransparencyLog> (*tables);
        corvale::Database::Transaction t (*db);
        std::vector<corvale::merkle::Hash> level;
        level.reserve (size);
        for (std::uint64_t i = 0; i < size; ++i)
        {
            const auto r = record (i);
            tables->addLeaf (i, std::int64_t (i + 1), r);
            level.push_back (corvale::merkle::leafHash (r));
        }
        for (int l = 0; ! level.empty(); ++l)
        {
            std::vector<corvale::merkle::Hash> up;
            for (std::size_t i = 0; i < level.size(); ++i)
            {
                tables->addNode (l, i, level[i]);
                if (i % 2 == 1)
                    up.push_back (corvale::merkle::nodeHash (level[i - 1], level[i]));
            }
            level = std::move (up);
        }
        const auto note = corvale::signNote (corvale::Checkpoint{ key.name, size, tree->root (size) }.body(), key);
        tables->keepCheckpoint (size, note);
        tables->replaceLatestCheckpoint (std::nullopt, note);
        t.commit();
    }
    ~MillionLeafLog()
    {
        tree.reset();
        tables.reset();
        db.reset();
        fs::remove_all (dir);
    }
};

MillionLeafLog& millionLeafLog()
{
    static MillionLeafLog log;
    return log;
}

/** What the service does at start: every leaf hashed again, every stored hash recomputed and the tree held
    against the latest signed checkpoint. Target: under 2 s. */
void StartupCheckOfAMillionLeaves (benchmark::State& state)
{
    auto& log = millionLeafLog();
    for (auto _ : state)
        if (log.tree->audit (log.key.verifier()))
            state.SkipWithError ("the log was found damaged");
}
BENCHMARK (StartupCheckOfAMillionLeaves)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

/** What each Zint adds before its checkpoint is signed: a consistency proof from the stored hashes that the
    tree of a million leaves extends the last signed one, and its check. */
void ForkCheckPerZintAtAMillion (benchmark::State& state)
{
    auto& log = millionLeafLog();
    const auto before = corvale::Checkpoint{ log.key.name, log.size - 1, log.tree->root (log.size - 1) };
    for (auto _ : state)
    {
        corvale::merkle::Hash rootNow{};
        std::string why;
        if (! log.tree->extends (before, log.size, rootNow, why))
            state.SkipWithError (why.c_str());
    }
}
BENCHMARK (ForkCheckPerZintAtAMillion)->Unit (benchmark::kMicrosecond);

/** And what keeping every checkpoint adds: signing it, keeping it and the compare-and-swap of the latest. */
void SignAndKeepCheckpoint (benchmark::State& state)
{
    const auto dir = scratch ("sign");
    corvale::Database db ((dir / "db.sqlite3").string());
    corvale::LogTables tables (db);
    const corvale::NoteSigner key{ "corvale-dev.local/bench", corvale::Ed25519Key::generate() };
    std::optional<std::string> latest;
    std::uint64_t size = 0;
    for (auto _ : state)
    {
        corvale::Database::Transaction t (db);
        const auto note = corvale::signNote (
            corvale::Checkpoint{ key.name, ++size, corvale::merkle::leafHash (std::to_string (size)) }.body(), key);
        if (! tables.keepCheckpoint (size, note) || ! tables.replaceLatestCheckpoint (latest, note))
            state.SkipWithError ("the checkpoint was not kept");
        latest = note;
        t.commit();
    }
    fs::remove_all (dir);
}
BENCHMARK (SignAndKeepCheckpoint)->Unit (benchmark::kMicrosecond)->MinTime (2.0)->UseRealTime();

void InclusionProofAtAMillion (benchmark::State& state)
{
    auto& log = millionLeafLog();
    std::mt19937_64 random (1);
    const auto root = log.tree->root (log.size);
    for (auto _ : state)
    {
        const auto index = random() % log.size;
        benchmark::DoNotOptimize (log.tree->inclusionProof (index, log.size));
    }
    // One check outside the timing that the proofs are real.
    const auto proof = log.tree->inclusionProof (123457, log.size);
    if (! corvale::merkle::verifyInclusion (123457, log.size,
                                            corvale::merkle::leafHash (MillionLeafLog::record (123457)), proof, root))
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
        benchmark::DoNotOptimize (log.tree->consistencyProof (first, log.size));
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
