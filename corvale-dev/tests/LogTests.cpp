/*
 * Tests the pure Merkle functions against fixed reference vectors, the signed-note signer and
 * verifier, and the database-backed transparency log with its HTTP endpoints. The merkle functions
 * compute roots and proofs from an in-memory vector of leaf hashes, and their results are the
 * expected values for TransparencyLog. TransparencyLog reads leaves and nodes through LogTables
 * from the same SQLite store that LogService writes when it records a Zint. After each record the
 * service signs a checkpoint note; tests open that note with the service's verifier, parse it as a
 * Checkpoint and compare its size and root with the recomputed tree. Endpoint tests use
 * ServerFixture's running server and check the proofs it returns with the same merkle verifiers.
 */
#include "Codec.h"
#include "LeafRecord.h"
#include "LogService.h"
#include "LogTables.h"
#include "MerkleTree.h"
#include "ServerFixture.h"
#include "SignedNote.h"
#include "TransparencyLog.h"

#include <sqlite3.h>

namespace corvale::testing
{
namespace
{
using merkle::Hash;
using nlohmann::json;

// Copies the decoded bytes into a zero-filled Hash. The optional from fromHex is dereferenced
// without a check, so callers pass only literals that decode; a shorter input leaves the trailing
// bytes zero.
Hash h (const char* hex)
{
    const auto raw = fromHex (hex);
    Hash out{};
    std::copy (raw->begin(), raw->end(), out.begin());
    return out;
}

// The reference tree of RFC 9162 / RFC 6962 test data: eight leaves and the roots of each prefix.
const std::vector<std::string> referenceLeaves{
    "", "00", "10", "2021", "3031", "40414243", "5051525354555657", "606162636465666768696a6b6c6d6e6f"
};
// referenceRoots[n] is the expected root of the first n reference leaves, so index 0 is the empty
// tree and index 8 covers all eight leaves; tests index it by tree size.
const char* const referenceRoots[] = { "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                                       "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
                                       "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
                                       "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
                                       "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
                                       "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
                                       "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
                                       "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
                                       "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328" };

// Decodes and leaf-hashes the first n reference leaves in order; n may not exceed 8, the number of
// reference leaves.
std::vector<Hash> referenceLeafHashes (std::size_t n)
{
    std::vector<Hash> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back (merkle::leafHash (*fromHex (referenceLeaves[i])));
    return out;
}

TEST (MerkleVectors, RootsOfEveryPrefix)
{
    // n runs from 0 to 8 inclusive, so the empty tree is checked along with every prefix.
    for (std::size_t n = 0; n <= 8; ++n)
        EXPECT_EQ (toHex (merkle::rootOf (referenceLeafHashes (n))), referenceRoots[n]) << n << " leaves";
}

// One proof case; whether a and b are an index and a size or two sizes depends on the table that
// holds it.
struct ProofVector
{
    std::uint64_t a, b; // inclusion: leaf index, tree size; consistency: first, second size
    std::vector<const char*> proof;
};

// A one-leaf tree needs an empty proof, because its leaf hash is the root. In the 8-leaf cases
// each proof has three hashes, one per level of the tree.
const ProofVector inclusionVectors[] = {
    { 0, 1, {} },
    { 0,
      8,
      { "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7",
        "5f083f0a1a33ca076a95279832580db3e0ef4584bdff1f54c8a360f50de3031e",
        "6b47aaf29ee3c2af9af889bc1fb9254dabd31177f16232dd6aab035ca39bf6e4" } },
    { 5,
      8,
      { "bc1a0643b12e4d2d7c77918f44e0f4f79a838b6cf9ec5b5c283e1f4d88599e6b",
        "ca854ea128ed050b41b35ffc1b87b8eb2bde461e9e3b5596ece6b9d5975a0ae0",
        "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7" } },
    { 2, 3, { "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125" } },
    { 1,
      5,
      { "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
        "5f083f0a1a33ca076a95279832580db3e0ef4584bdff1f54c8a360f50de3031e",
        "bc1a0643b12e4d2d7c77918f44e0f4f79a838b6cf9ec5b5c283e1f4d88599e6b" } },
};

// Equal sizes (1 to 1) need no proof at all. The 1-to-8 proof holds the same three hashes as the
// inclusion proof of leaf 0 in 8.
const ProofVector consistencyVectors[] = {
    { 1, 1, {} },
    { 1,
      8,
      { "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7",
        "5f083f0a1a33ca076a95279832580db3e0ef4584bdff1f54c8a360f50de3031e",
        "6b47aaf29ee3c2af9af889bc1fb9254dabd31177f16232dd6aab035ca39bf6e4" } },
    { 6,
      8,
      { "0ebc5d3437fbe2db158b9f126a1d118e308181031d0a949f8dededebc558ef6a",
        "ca854ea128ed050b41b35ffc1b87b8eb2bde461e9e3b5596ece6b9d5975a0ae0",
        "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7" } },
    { 2,
      5,
      { "5f083f0a1a33ca076a95279832580db3e0ef4584bdff1f54c8a360f50de3031e",
        "bc1a0643b12e4d2d7c77918f44e0f4f79a838b6cf9ec5b5c283e1f4d88599e6b" } },
    { 6,
      7,
      { "0ebc5d3437fbe2db158b9f126a1d118e308181031d0a949f8dededebc558ef6a",
        "b08693ec2e721597130641e8211e7eedccb4c26413963eee6c1e2ed16ffb1a5f",
        "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7" } },
};

// Keeps the input order, since verification depends on the position of each element.
std::vector<Hash> hashes (const std::vector<const char*>& hex)
{
    std::vector<Hash> out;
    for (const auto* x : hex)
        out.push_back (h (x));
    return out;
}

// For each case, builds the proof from the reference leaves, compares it with the published one
// and verifies it. Then it checks that each single change to the inputs makes verification fail.
TEST (MerkleVectors, InclusionProofsAreBuiltAndCheckedAsPublished)
{
    for (const auto& v : inclusionVectors)
    {
        // Labels every failure in this iteration with the case's leaf index and tree size.
        SCOPED_TRACE ("leaf " + std::to_string (v.a) + " of " + std::to_string (v.b));
        const auto leaves = referenceLeafHashes (v.b);
        const auto expected = hashes (v.proof);
        const auto root = h (referenceRoots[v.b]);
        EXPECT_EQ (merkle::inclusionProof (leaves, v.a), expected);
        EXPECT_TRUE (merkle::verifyInclusion (v.a, v.b, leaves[v.a], expected, root));

        // Any change to index, size, leaf, root or path is refused.
        EXPECT_FALSE (merkle::verifyInclusion (v.a + 1, v.b, leaves[v.a], expected, root));
        // Doubling the size, for example 8 to 16, describes another tree, so the unchanged proof
        // and root must not verify.
        EXPECT_FALSE (merkle::verifyInclusion (v.a, v.b * 2, leaves[v.a], expected, root));
        EXPECT_FALSE (merkle::verifyInclusion (v.a, v.b, merkle::leafHash ("x"), expected, root));
        EXPECT_FALSE (merkle::verifyInclusion (v.a, v.b, leaves[v.a], expected, merkle::emptyRoot()));
        // An extra trailing element must be refused rather than ignored, even when that element is
        // the root itself.
        auto longer = expected;
        longer.push_back (root);
        EXPECT_FALSE (merkle::verifyInclusion (v.a, v.b, leaves[v.a], longer, root));
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            auto flipped = expected;
            // XOR with 8 flips one bit in the first byte of one element; the loop tries each
            // element in turn.
            flipped[i][0] ^= 8;
            EXPECT_FALSE (merkle::verifyInclusion (v.a, v.b, leaves[v.a], flipped, root)) << "element " << i;
        }
        // The one-leaf case has no element to drop.
        if (! expected.empty())
        {
            auto shorter = expected;
            shorter.pop_back();
            EXPECT_FALSE (merkle::verifyInclusion (v.a, v.b, leaves[v.a], shorter, root));
        }
    }
}

// Same pattern as the inclusion test: build the proof, compare it with the table, verify it, then
// tamper with roots, sizes and elements.
TEST (MerkleVectors, ConsistencyProofsAreBuiltAndCheckedAsPublished)
{
    for (const auto& v : consistencyVectors)
    {
        SCOPED_TRACE (std::to_string (v.a) + " to " + std::to_string (v.b));
        const auto leaves = referenceLeafHashes (v.b);
        const auto expected = hashes (v.proof);
        // Both roots come from the root table by size: the smaller prefix and the whole tree.
        const auto first = h (referenceRoots[v.a]), second = h (referenceRoots[v.b]);
        EXPECT_EQ (merkle::consistencyProof (leaves, v.a), expected);
        EXPECT_TRUE (merkle::verifyConsistency (v.a, v.b, first, second, expected));
        // The 1-to-1 case has an empty proof, so there is nothing to tamper with and the negative
        // checks are skipped.
        if (expected.empty())
            continue;
        // Swapped roots must fail, because the proof ties the first root to the smaller size.
        EXPECT_FALSE (merkle::verifyConsistency (v.a, v.b, second, first, expected));
        EXPECT_FALSE (merkle::verifyConsistency (v.a + 1, v.b, first, second, expected));
        // Differing sizes can never be proven with an empty proof.
        EXPECT_FALSE (merkle::verifyConsistency (v.a, v.b, first, second, {}));
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            auto flipped = expected;
            // XOR 16 flips another bit than the inclusion test does, so a second bit position is
            // covered.
            flipped[i][0] ^= 16;
            EXPECT_FALSE (merkle::verifyConsistency (v.a, v.b, first, second, flipped)) << "element " << i;
        }
    }
}

// Grows one tree from 1 to 33 leaves, one leaf per round. At each size it checks the inclusion
// proof of every leaf and the consistency proof from every nonempty prefix, 1 through n, to the
// whole tree. Going past 32 covers full powers of two and the odd sizes just after them.
TEST (MerkleVectors, EveryProofUpTo33LeavesVerifies)
{
    std::vector<Hash> leaves;
    for (int n = 1; n <= 33; ++n)
    {
        leaves.push_back (merkle::leafHash ("leaf " + std::to_string (n)));
        const auto root = merkle::rootOf (leaves);
        for (int i = 0; i < n; ++i)
        {
            // ASSERT ends the test at the first failing pair instead of reporting again for every
            // later size.
            ASSERT_TRUE (merkle::verifyInclusion (i, n, leaves[i], merkle::inclusionProof (leaves, i), root));
            // prefix holds leaves 0 to i, which is size i + 1; when i is n - 1 this checks
            // consistency from n to n.
            const std::vector<Hash> prefix (leaves.begin(), leaves.begin() + i + 1);
            ASSERT_TRUE (merkle::verifyConsistency (i + 1, n, merkle::rootOf (prefix), root,
                                                    merkle::consistencyProof (leaves, i + 1)))
                << i + 1 << " to " << n;
        }
    }
}

//==============================================================================================
// The example key and note of the signed-note format's reference implementation.
constexpr const char* peterSigner = "PRIVATE+KEY+PeterNeumann+c74f20a3+AYEKFALVFGyNhPJEMzD1QIDr+Y7hfZx09iUvxdXHKDFz";
// The public half of the signer above; signer->verifier() must print exactly this text.
constexpr const char* peterVerifier = "PeterNeumann+c74f20a3+ARpc2QcUPDhMQegwxbzhKqiBfsVkmqq/LDE4izWy10TW";
constexpr const char* peterText = "If you think cryptography is the answer to your problem,\n"
                                  "then you don't know what your problem is.\n";
// The note text, a blank line, then one signature line made of an em dash in UTF-8, the key name
// and the base64 signature.
constexpr const char* peterNote =
    "If you think cryptography is the answer to your problem,\n"
    "then you don't know what your problem is.\n"
    "\n"
    "\xE2\x80\x94 PeterNeumann x08go/ZJkuBS9UG/SffcvIAQxVBtiFupLLr8pAcElZInNIuGUgYN1FFYC2pZSNXg"
    "KvqfqdngotpRZb6KE6RyyBwJnAM=\n";

// Parsing the signer and printing it must give back the same text. Signing must reproduce the
// reference note byte for byte, which can only hold if signNote gives the same signature every
// time for one key and text.
TEST (SignedNoteVector, SignsAndOpensTheReferenceNoteByteForByte)
{
    const auto signer = NoteSigner::parse (peterSigner);
    ASSERT_TRUE (signer);
    EXPECT_EQ (signer->text(), peterSigner);
    EXPECT_EQ (signer->verifier().text(), peterVerifier);
    EXPECT_EQ (signNote (peterText, *signer), peterNote);

    const auto verifier = NoteVerifier::parse (peterVerifier);
    ASSERT_TRUE (verifier);
    std::string why;
    // value_or puts the refusal reason into the mismatch message instead of comparing an empty
    // optional.
    EXPECT_EQ (openNote (peterNote, *verifier, why).value_or ("refused: " + why), peterText);
}

// Flips the lowest bit of each byte of the note in turn, across the text, the blank line and the
// signature line, and counts how many still open; none may.
TEST (SignedNoteVector, AnyChangedByteIsRefused)
{
    const auto verifier = NoteVerifier::parse (peterVerifier);
    ASSERT_TRUE (verifier);
    const std::string note = peterNote;
    int accepted = 0;
    for (std::size_t i = 0; i < note.size(); ++i)
    {
        auto changed = note;
        changed[i] = char (changed[i] ^ 0x01);
        std::string why;
        if (openNote (changed, *verifier, why))
            ++accepted;
    }
    EXPECT_EQ (accepted, 0);
    // A key line with a wrong id or a changed key byte is no key at all.
    EXPECT_FALSE (NoteVerifier::parse ("PeterNeumann+c74f20a4+ARpc2QcUPDhMQegwxbzhKqiBfsVkmqq/LDE4izWy10TW"));
    EXPECT_FALSE (NoteVerifier::parse ("PeterNeumann+c74f20a3+ARpc2QcUPDhMQegwxbzhKqiBfsVkmqq/LDE4izWy10TX"));
}

// A checkpoint body is the origin, the decimal size and the base64 root, each on its own line
// ending in a newline.
TEST (SignedNoteVector, CheckpointBodyRoundTripsAndRejectsMalformedOnes)
{
    Checkpoint c{ "corvale-dev.local/test", 8, h (referenceRoots[8]) };
    EXPECT_EQ (c.body(), "corvale-dev.local/test\n8\nXcnaeacGWamtVZy3Ad7ZoqudgjqtL0lgz+Nw7/RgQyg=\n");
    const auto back = Checkpoint::parse (c.body());
    ASSERT_TRUE (back);
    EXPECT_EQ (back->size, 8u);
    EXPECT_EQ (back->root, c.root);
    // Each bad body breaks one rule: a leading zero in the size, a root too short, no root line, a
    // negative size, and no final newline.
    for (const char* bad : { "o\n08\nXcnaeacGWamtVZy3Ad7ZoqudgjqtL0lgz+Nw7/RgQyg=\n", "o\n8\nXcna\n", "o\n8\n",
                             "o\n-8\nXcnaeacGWamtVZy3Ad7ZoqudgjqtL0lgz+Nw7/RgQyg=\n",
                             "o\n8\nXcnaeacGWamtVZy3Ad7ZoqudgjqtL0lgz+Nw7/RgQyg=" })
        EXPECT_FALSE (Checkpoint::parse (bad)) << bad;
}

//==============================================================================================
ZintRecord zintNumbered (int i)
{
    // Sets the manifest, file and time fields from i, so each i gives a different leaf. receivedMs
    // and manifestId use the same offset, so i = 7 gives time 1700000000007 and manifestId ending
    // in 1700000000007.
    auto r = songZint();
    r.fingerprint = Sha256::hex ("manifest " + std::to_string (i));
    r.manifestId = "QZ_Asset_Ableton_" + std::to_string (1700000000000 + i);
    r.manifestHash = std::string (64, 'a');
    r.fileSha256 = Sha256::hex (std::to_string (i));
    r.fileSize = i;
    r.fileSource = "upload";
    r.receivedMs = 1700000000000 + i;
    return r;
}

/** A store with its log, as the service opens them. */
struct LoggedStore
{
    // The members are built in declaration order. log and tables both need store, and tree needs
    // tables. open() runs only after all four exist.
    LoggedStore (const std::filesystem::path& folder)
        : store ((folder / "db.sqlite3").string())
        , log (store, (folder / "log-key").string())
        , tables (store.sharedDatabase())
        , tree (tables)
    {
        log.open();
    }

    // Records through the service and returns the record it gives back, which carries the assigned
    // logIndex.
    ZintRecord add (const ZintRecord& z) { return log.recordZint (z, 0, {}); }

    // Reads the stored record text of every leaf, from index 0 up to the tree's current size, in
    // log order.
    std::vector<std::string> leafRecords()
    {
        std::vector<std::string> out;
        for (std::uint64_t i = 0; i < tree.size(); ++i)
            out.push_back (tree.leaf (i)->record);
        return out;
    }

    // Declaration order is initialization order, so store must stay above log and tables, and
    // tables above tree.
    Store store;
    LogService log;
    LogTables tables;
    TransparencyLog tree;
};

// Adds 21 Zints one at a time. After each one, the database-backed root and every inclusion and
// consistency proof for the current size must equal those the merkle functions compute from the
// same records. The latest signed checkpoint must also name that size and root.
TEST (StoredLog, RootsAndProofsFromTheDatabaseEqualThoseOfTheWholeTree)
{
    std::string why;
    TempFolder folder;
    LoggedStore logged (folder.path());
    std::vector<Hash> leaves;
    for (int n = 1; n <= 21; ++n)
    {
        const auto z = logged.add (zintNumbered (n));
        // Log indices start at 0, so the nth Zint gets index n - 1.
        EXPECT_EQ (z.logIndex, n - 1);
        const auto records = logged.leafRecords();
        ASSERT_EQ (records.size(), std::size_t (n));
        // The expected tree hashes the stored record text itself, so any mismatch comes from how
        // nodes are stored and combined, not from the records.
        leaves.push_back (merkle::leafHash (records.back()));
        auto& tree = logged.tree;
        EXPECT_EQ (tree.root (n), merkle::rootOf (leaves));
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (tree.inclusionProof (i, n), merkle::inclusionProof (leaves, i));
            EXPECT_EQ (tree.consistencyProof (i + 1, n), merkle::consistencyProof (leaves, i + 1));
        }
        // Every Zint was signed for: the latest checkpoint covers it.
        const auto cp =
            Checkpoint::parse (openNote (logged.log.checkpoint(), logged.log.verifier(), why).value_or (""));
        // A refused note becomes an empty string, so parse fails and why gives the reason.
        ASSERT_TRUE (cp) << why;
        EXPECT_EQ (cp->size, std::uint64_t (n));
        EXPECT_EQ (cp->root, merkle::rootOf (leaves));
    }
}

// Pins the exact leaf text for one Zint. Keys are in alphabetical order. Contributors come from
// accountsJson: acc_1 has owner and primary merged into one entry, acc_2 is a contributor, and
// both have a null alias.
TEST (StoredLog, LeafIsTheCanonicalRecordOfTheZint)
{
    TempFolder folder;
    LoggedStore logged (folder.path());
    auto z = zintNumbered (7);
    z.accountId = "acc_1";
    z.accountsJson = R"({"accountIds":["acc_1","acc_2"],"ownerAccounts":["acc_1"],"primaryAccounts":["acc_1"]})";
    z = logged.add (z);
    const auto record = logged.leafRecords().at (0);
    EXPECT_EQ (record, R"({"contributors":[{"accountId":"acc_1","alias":null,"roles":["owner","primary"]},)"
                       R"({"accountId":"acc_2","alias":null,"roles":["contributor"]}],)"
                       R"("fileSha256":")" +
                           *z.fileSha256 + R"(","fileSize":7,"fingerprint":")" + z.fingerprint +
                           R"(","index":0,"manifestId":"QZ_Asset_Ableton_1700000000007","projectName":"Song",)"
                           R"("projectPath":"/p","sessionCode":"ABC234",)"
                           R"("sessionFileName":"Song.als","sessionHash":")" +
                           z.manifestHash + R"(","time":1700000000007,"zintNumber":1})");
    // leafDifferences returns the names of the fields where the record disagrees with the Zint at
    // the given index; an empty list means they match.
    EXPECT_TRUE (leafDifferences (record, 0, z).empty());
    z.fileSha256 = std::string (64, 'b');
    // Changing one field of the Zint must name only that field.
    EXPECT_EQ (leafDifferences (record, 0, z), std::vector<std::string>{ "fileSha256" });
}

// Writes five Zints, then makes the database look like one that never kept a log. Reopening it
// must rebuild the same leaves, in id order, and opening it a second time must not add them again.
TEST (StoredLog, ZintsOfAnOlderDatabaseJoinTheLogOnceInIdOrder)
{
    TempFolder folder;
    const auto path = (folder.path() / "db.sqlite3").string();
    std::vector<std::string> before;
    {
        LoggedStore logged (folder.path());
        for (int i = 1; i <= 5; ++i)
            logged.add (zintNumbered (i));
        before = logged.leafRecords();
    }
    // The database as the service wrote it before it kept a log.
    sqlite3* db = nullptr;
    // Opened only after the LoggedStore above has gone out of scope, so the service's connection
    // is already closed.
    ASSERT_EQ (sqlite3_open (path.c_str(), &db), SQLITE_OK);
    // Clearing contributors_json as well forces the rebuild to work out contributors again, and
    // the result must still equal the original records.
    ASSERT_EQ (sqlite3_exec (db,
                             "DROP TABLE log_leaves; DROP TABLE log_nodes; DROP TABLE log_checkpoints; "
                             "DROP TABLE log_latest_checkpoint; UPDATE zints SET contributors_json = NULL;",
                             nullptr, nullptr, nullptr),
               SQLITE_OK);
    sqlite3_close (db);

    // The second pass shows the rebuild is not repeated: there must be still five leaves, not ten.
    for (int reopen = 0; reopen < 2; ++reopen)
    {
        LoggedStore logged (folder.path());
        EXPECT_EQ (logged.leafRecords(), before) << "after opening " << reopen + 1 << " times";
        // Zint ids start at 1 while log indices start at 0, hence i + 1.
        for (std::uint64_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE (leafDifferences (before[i], i, *logged.store.findZint (std::int64_t (i + 1))).empty());
    }
}

//==============================================================================================
class LogEndpoints : public ServerFixture
{
protected:
    // Starts the server and records six Zints directly through its log service. Then it parses the
    // public key served at /api/log/key, which every later checkpoint is opened with.
    void SetUp() override
    {
        ServerFixture::SetUp();
        startServer();
        for (int i = 1; i <= 6; ++i)
            server->log().recordZint (zintNumbered (i), 0, {});
        const auto key = body (get ("/api/log/key"));
        verifier = NoteVerifier::parse (key.value ("publicKey", ""));
        ASSERT_TRUE (verifier);
    }

    // On any failure this records a non-fatal failure and returns a default-constructed
    // Checkpoint, so the calling test carries on.
    Checkpoint checkpoint()
    {
        const auto res = get ("/api/log/checkpoint");
        EXPECT_TRUE (res && res->status == 200);
        std::string why;
        const auto text = openNote (res ? res->body : "", *verifier, why);
        EXPECT_TRUE (text) << why;
        return Checkpoint::parse (text.value_or ("")).value_or (Checkpoint{});
    }

    // Decodes each base64 element of the answer's proof array. A missing array gives an empty
    // proof, and an element that fails to decode stays a zero-filled hash, so positions stay
    // aligned.
    static std::vector<Hash> proofOf (const json& answer)
    {
        std::vector<Hash> out;
        for (const auto& p : answer.value ("proof", json::array()))
        {
            const auto raw = decodeBase64 (p.get<std::string>()).value_or ("");
            Hash x{};
            std::copy (raw.begin(), raw.end(), x.begin());
            out.push_back (x);
        }
        return out;
    }

    // Set in SetUp; tests dereference it only after SetUp's ASSERT has passed.
    std::optional<NoteVerifier> verifier;
};

// Fetches each of the six leaves and its inclusion proof over HTTP and verifies them against the
// signed root. Then it records a seventh Zint and checks that the 6-to-7 consistency proof links
// the old signed root to the new one.
TEST_F (LogEndpoints, SignedCheckpointAndProofsCheckOut)
{
    const auto cp = checkpoint();
    EXPECT_EQ (cp.size, 6u);
    EXPECT_EQ (cp.origin, verifier->name);
    for (int i = 0; i < 6; ++i)
    {
        const auto leaf = body (get ("/api/log/leaf/" + std::to_string (i)));
        const auto record = leaf.value ("record", "");
        // An empty zintDifferences means the stored row still matches its leaf.
        EXPECT_TRUE (leaf["zintDifferences"].empty());
        const auto inclusion = body (get ("/api/log/proof/inclusion?index=" + std::to_string (i) + "&size=6"));
        EXPECT_TRUE (merkle::verifyInclusion (i, 6, merkle::leafHash (record), proofOf (inclusion), cp.root)) << i;
    }
    server->log().recordZint (zintNumbered (7), 0, {});
    const auto later = checkpoint();
    EXPECT_EQ (later.size, 7u);
    const auto consistency = body (get ("/api/log/proof/consistency?from=6&to=7"));
    EXPECT_TRUE (merkle::verifyConsistency (6, 7, cp.root, later.root, proofOf (consistency)));
}

// Malformed, missing or contradictory arguments give 400; well-formed ones beyond the six leaves
// give 404. For example, index=6 is 404 because indices run 0 to 5, while index=3&size=3 is 400
// because the index must be below the size. A leaf number too large for 64 bits is 400, not 404.
// Every refusal must be JSON with success false and a non-empty error.
TEST_F (LogEndpoints, BadOrOutOfRangeArgumentsAreRefusedWithJson)
{
    const std::pair<const char*, int> cases[] = {
        { "/api/log/proof/inclusion", 400 },
        { "/api/log/proof/inclusion?index=x", 400 },
        { "/api/log/proof/inclusion?index=-1", 400 },
        { "/api/log/proof/inclusion?index=01", 400 },
        { "/api/log/proof/inclusion?index=6", 404 },
        { "/api/log/proof/inclusion?index=3&size=3", 400 },
        { "/api/log/proof/inclusion?index=0&size=7", 404 },
        { "/api/log/proof/consistency?from=1", 400 },
        { "/api/log/proof/consistency?from=0&to=3", 400 },
        { "/api/log/proof/consistency?from=4&to=3", 400 },
        { "/api/log/proof/consistency?from=1&to=99", 404 },
        { "/api/log/leaf/6", 404 },
        { "/api/log/leaf/abc", 400 },
        { "/api/log/leaf/99999999999999999999", 400 },
        { "/api/log/receipt/999", 404 },
        { "/api/log/lookup?sha256=xyz", 400 },
    };
    for (const auto& [path, status] : cases)
    {
        const auto res = get (path);
        ASSERT_TRUE (res) << path;
        EXPECT_EQ (res->status, status) << path;
        const auto answer = json::parse (res->body, nullptr, false);
        EXPECT_EQ (answer.value ("success", true), false) << path;
        EXPECT_FALSE (answer.value ("error", "").empty()) << path;
    }
}

// The key file may have only owner read and write; masking with perms::all ignores the type and
// special bits. After a restart the public key must be the same, and the checkpoint must still
// cover six leaves.
TEST_F (LogEndpoints, KeyFileIsPrivateAndKeptAcrossRestarts)
{
    const auto keyFile = data.path() / "service" / "log-key";
    EXPECT_EQ (std::filesystem::status (keyFile).permissions() & std::filesystem::perms::all,
               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto before = server->logPublicKey();
    server->stop();
    server.reset();
    startServer();
    EXPECT_EQ (server->logPublicKey(), before);
    EXPECT_EQ (checkpoint().size, 6u);
}

// An SQL edit behind the log must show up on that leaf only. Row id 2 is log index 1, and leaf 0
// stays clean.
TEST_F (LogEndpoints, LeafAnswerShowsARowChangedBehindTheLog)
{
    server->store().withDatabase (
        [] (sqlite3* db)
        { sqlite3_exec (db, "UPDATE zints SET file_sha256 = 'ab' WHERE id = 2", nullptr, nullptr, nullptr); });
    const auto leaf = body (get ("/api/log/leaf/1"));
    EXPECT_EQ (leaf["zintDifferences"], json::array ({ "fileSha256" }));
    EXPECT_TRUE (body (get ("/api/log/leaf/0"))["zintDifferences"].empty());
}

// Each round records a fresh Zint and confirms that its leaf matches. It then changes one column
// in SQL and expects the leaf answer to name exactly one leaf field, and the session's catalog
// page to show the same warning. Column names map to leaf names, such as manifest_hash to
// sessionHash and received_ms to time.
TEST_F (LogEndpoints, EveryFieldOfTheLeafIsComparedWithTheRowContributorsIncluded)
{
    // alice joined the session as a Producer; acc_2 is an account this service does not know.
    Store::ConnectRequest join;
    join.sessionCode = "ABC234";
    join.newAlias = join.newDisplayName = "alice";
    join.contributorRoles = std::vector<std::string>{ "Producer" };
    join.nowMs = 1;
    // alice is an account the store knows, so her contributor entry carries her alias and the
    // session role Producer along with owner and primary.
    const auto alice = server->store().connect (join).account.id;
    // Builds an accounts_json assignment with the given ids and owner; alice is always the primary
    // account.
    auto accounts = [&] (const std::string& ids, const std::string& owner)
    {
        return "accounts_json = '{\"accountIds\":[" + ids + "],\"ownerAccounts\":[\"" + owner +
               "\"],\"primaryAccounts\":[\"" + alice + "\"]}'";
    };
    // The first three changes alter the account set, and all of them show up as contributors,
    // because contributors are derived from accounts_json.
    const std::pair<std::string, std::string> cases[] = {
        { accounts ("\"" + alice + "\",\"acc_3\"", alice), "contributors" },   // another account
        { accounts ("\"" + alice + "\",\"acc_2\"", "acc_2"), "contributors" }, // another owner
        { accounts ("\"" + alice + "\"", alice), "contributors" },             // one account fewer
        { "contributors_json = replace(contributors_json, 'Producer', 'Engineer')", "contributors" },
        { "project_name = 'Another Song'", "projectName" },
        { "project_path = '/elsewhere'", "projectPath" },
        { "session_file_name = 'Other.als'", "sessionFileName" },
        { "received_ms = received_ms + 1", "time" },
        { "zint_number = zint_number + 5", "zintNumber" },
        { "manifest_hash = 'ff' || manifest_hash", "sessionHash" },
        { "manifest_id = 'QZ_Asset_Ableton_1'", "manifestId" },
        { "fingerprint = 'ee' || fingerprint", "fingerprint" },
        { "file_size = file_size + 1", "fileSize" },
        { "file_sha256 = 'ab' || file_sha256", "fileSha256" },
    };
    for (const auto& [change, field] : cases)
    {
        SCOPED_TRACE (change);
        const std::string update = change; // a lambda may not capture a structured binding before C++20
        // A new Zint each round, because the previous round's row was altered; each one gets the
        // next log index.
        auto z = zintNumbered (100);
        z.accountId = alice;
        z.accountsJson = R"({"accountIds":[")" + alice + R"(","acc_2"],"ownerAccounts":[")" + alice +
                         R"("],"primaryAccounts":[")" + alice + R"("]})";
        z = server->log().recordZint (z, 0, {});
        const auto leafPath = "/api/log/leaf/" + std::to_string (z.logIndex);
        const auto before = body (get (leafPath));
        EXPECT_TRUE (before["zintDifferences"].empty()) << before.dump();
        EXPECT_NE (before.value ("record", "").find (R"("alias":"alice","roles":["owner","primary","Producer"])"),
                   std::string::npos)
            << before.dump();
        server->store().withDatabase (
            [&] (sqlite3* db)
            {
                const auto sql = "UPDATE zints SET " + update + " WHERE id = " + std::to_string (z.id);
                ASSERT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
            });
        const auto leaf = body (get (leafPath));
        EXPECT_EQ (leaf["zintDifferences"], json::array ({ field })) << leaf.dump();
        // The catalog page for the session must report the same field.
        const auto catalog = get ("/?code=ABC234");
        ASSERT_TRUE (catalog);
        EXPECT_NE (catalog->body.find ("differs from its leaf in the log (" + field + ")"), std::string::npos);
    }
}

// A leaf written before projectName and projectPath were recorded lacks those keys. Comparison
// looks only at the fields the leaf has, while the index is always compared with the position
// passed in.
TEST (LeafRecord, LeavesWrittenBeforeTheProjectWasRecordedStillCompare)
{
    auto z = zintNumbered (3);
    z.contributorsJson = "[]";
    auto record = json::parse (leafRecord (z, 4));
    EXPECT_EQ (record.value ("projectName", ""), "Song");
    EXPECT_EQ (record.value ("projectPath", ""), "/p");
    record.erase ("projectName");
    record.erase ("projectPath");
    const auto older = record.dump();
    EXPECT_TRUE (leafDifferences (older, 4, z).empty());
    // The same record checked at position 5 differs only in index.
    EXPECT_EQ (leafDifferences (older, 5, z), std::vector<std::string>{ "index" });
    z.projectName = "Renamed";
    EXPECT_TRUE (leafDifferences (older, 4, z).empty()) << "a field the leaf never had cannot disagree";
    // A leaf that does carry projectName still notices the rename.
    EXPECT_EQ (leafDifferences (leafRecord (zintNumbered (3), 4), 4, z), std::vector<std::string>{ "projectName" });
}

} // namespace
} // namespace corvale::testing
