// The plug-in's own request builders and answer parsers against the development service: what the
// plug-in sends is accepted, and what the service answers is what the plug-in reads.
#include "CorvaleDevFixture.h"

#include "notarization/Manifest.h"
#include "notarization/SessionHash.h"
#include "notarization/ZintJob.h"
#include "service/ImageAnswer.h"
#include "service/ServiceAnswers.h"
#include "service/ServiceEndpoints.h"

#include <functional>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// The session code used in every case. Only the unknown-session case asks about a different code.
constexpr const char* code = "QRSTUV";

// Reads a std::string from the store as UTF-8, so it can be compared with the juce::String values
// the plug-in uses.
juce::String str (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

/** A session with two contributors, a pending pairing and a session file on disk. */
struct World
{
    // The running fixture, which gives the cases the store, stored blobs and SHA-256 helpers.
    CorvaleDevTest& t;
    juce::String base;
    corvale::Account owner, guest;
    corvale::Pairing pairing;
    juce::File sessionFile;
    // The random bytes written to sessionFile. The upload and hash checks compare against these.
    juce::MemoryBlock fileBytes;

    // Sends through the same sendRequest the plug-in uses, so the request builders are tested as
    // they are actually sent.
    ServiceResponse send (ServiceRequest request) const { return sendRequest (std::move (request)); }

    // Builds a job the way the plug-in does. Both accounts are connected, and only the owner is
    // primary and owner. It sets the session code, the chosen path and the file; the file is not
    // checked to exist here.
    ZintJob zintJob (ZintPath path, const juce::File& file) const
    {
        ZintJob job;
        job.serviceBaseUrl = base;
        auto& m = job.manifest;
        m.path = path;
        m.manifestId = makeManifestId (juce::Time::currentTimeMillis());
        m.sessionFilePath = file.getFullPathName();
        m.isAccountConnected = true;
        m.accountIds = { str (owner.id), str (guest.id) };
        m.primaryAccounts = { str (owner.id) };
        m.ownerAccounts = { str (owner.id) };
        m.corvaleSessionId = code;
        m.osName = "Linux";
        return job;
    }

    /** Runs the plug-in's Zint routine and checks the record the service kept against what was sent. */
    void zintAccepted (ZintPath path, const juce::File& file, const char* expectedSource, bool expectVerified) const
    {
        const auto job = zintJob (path, file);
        const auto result = runZint (job);
        juce::String fingerprint;
        ASSERT_TRUE (zintSucceeded (result, fingerprint)) << result.responseText;

        // The service keeps the manifest under its fingerprint. The SHA-256 of those bytes must
        // equal the fingerprint, and the manifestId must be the one the job made.
        const auto manifestBytes = t.storedBytes (fingerprint);
        ASSERT_GT (manifestBytes.getSize(), 0u);
        EXPECT_EQ (CorvaleDevTest::sha256Hex (manifestBytes), fingerprint) << "fingerprint is SHA-256 of the manifest";
        const auto manifest = juce::JSON::parse (manifestBytes.toString());
        EXPECT_EQ (manifest["manifestId"].toString(), job.manifest.manifestId);

        const auto records = t.store().zintsForSession (code);
        ASSERT_FALSE (records.empty());
        // The last record for the session is taken to be the one this call just made.
        const auto& r = records.back();
        EXPECT_EQ (str (r.fingerprint), fingerprint);
        EXPECT_EQ (str (r.manifestId), job.manifest.manifestId);
        // Per the cases below, the file source is "upload" for a background Zint, "embedded" for a
        // manual one, and "none" when the file could not be read.
        EXPECT_EQ (r.fileSource, expectedSource);
        EXPECT_EQ (r.hashVerified, expectVerified);
        EXPECT_EQ (str (r.sessionFilePath), file.getFullPathName());
        EXPECT_EQ (str (r.projectPath), file.getParentDirectory().getFullPathName());
        EXPECT_EQ (str (r.projectName), file.getFileNameWithoutExtension());
        // Hashes are compared only when the service verified the file, because an unreadable file
        // gives it no bytes to hash.
        if (expectVerified)
        {
            // manifestHash is checked against the plug-in's sessionHash, and fileSha256 against
            // plain SHA-256. Both are over the same bytes, so a mix-up between the two shows.
            EXPECT_EQ (str (r.manifestHash), sessionHash (fileBytes.getData(), fileBytes.getSize()));
            EXPECT_EQ (str (r.fileSha256.value_or ("")), CorvaleDevTest::sha256Hex (fileBytes));
        }
    }
};

// One row of the table: a name, used for the test's name, and the exchange it runs against a
// prepared World.
struct ContractCase
{
    const char* name;
    std::function<void (World&)> exchange;
};

// gtest calls this to print a parameter. Printing only the name keeps a failure message readable
// instead of dumping the std::function.
void PrintTo (const ContractCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each row drives one plug-in request builder and parser against the service, and checks the store
// where the service should have written.
const std::vector<ContractCase> contractCases{
    { "UploadAnswersTheContentKey",
      [] (World& w)
      {
          const auto answer =
              parseUploadAnswer (w.send (endpoints::uploadSessionFile (w.base, w.fileBytes, "Song.als")).text());
          ASSERT_TRUE (answer.ok && answer.success);
          // The file key answered is the SHA-256 of the content. The store holds exactly those
          // bytes under that key, at the same size.
          EXPECT_EQ (answer.fileKey, CorvaleDevTest::sha256Hex (w.fileBytes));
          EXPECT_EQ (w.t.store().blobSize (answer.fileKey.toStdString()), (std::int64_t) w.fileBytes.getSize());
          EXPECT_EQ (w.t.storedBytes (answer.fileKey), w.fileBytes);
      } },
    { "BackgroundZintUploadsThenNotarizes",
      [] (World& w) { w.zintAccepted (ZintPath::background, w.sessionFile, "upload", true); } },
    { "ManualZintEmbedsTheFile",
      [] (World& w) { w.zintAccepted (ZintPath::manual, w.sessionFile, "embedded", true); } },
    { "ZintOfAnUnreadableFileIsKeptUnverified", [] (World& w)
      { w.zintAccepted (ZintPath::background, w.sessionFile.getSiblingFile ("Gone.als"), "none", false); } },
    { "ZintWhoseHashDoesNotMatchIsRefused",
      [] (World& w)
      {
          // Builds a manual manifest by hand, filling the fields that runZint would otherwise
          // fill. The manifest hash is 64 zeros instead of the hash of the embedded bytes.
          auto job = w.zintJob (ZintPath::manual, w.sessionFile);
          auto& m = job.manifest;
          m.manifestHash = juce::String::repeatedString ("0", 64);
          m.projectPath = w.sessionFile.getParentDirectory().getFullPathName();
          m.projectName = w.sessionFile.getFileNameWithoutExtension();
          m.sessionFileName = w.sessionFile.getFileName();
          m.fileHasContent = true;
          m.sessionFileBase64 = juce::Base64::toBase64 (w.fileBytes.getData(), w.fileBytes.getSize());
          const auto response = w.send (endpoints::notarize (w.base, serialiseManifest (buildManifest (m))));
          // The HTTP exchange itself succeeds. The refusal is in the answer, so zintSucceeded must
          // read it as a failure, and the store must hold no Zint for the session.
          ASSERT_TRUE (response.succeeded());
          juce::String fingerprint;
          // Wraps the raw response in the same kind of result runZint returns, so the same success
          // check is applied.
          EXPECT_FALSE (zintSucceeded ({ true, response.statusCode, response.text() }, fingerprint)) << response.text();
          EXPECT_TRUE (w.t.store().zintsForSession (code).empty());
      } },
    { "PairInitiateAnswersAPairingAndItsPicture",
      [] (World& w)
      {
          const auto answer = parsePairInitiateAnswer (
              w.send (endpoints::pairInitiate (w.base, "Studio (REAPER)", code, endpoints::pairInitiateTimeoutMs))
                  .text());
          ASSERT_TRUE (answer.ok && answer.success);
          const auto pairing = w.t.store().findPairing (answer.pairingId.toStdString());
          ASSERT_TRUE (pairing.has_value());
          EXPECT_EQ (pairing->deviceName, "Studio (REAPER)");
          EXPECT_EQ (pairing->sessionCode, code);
          // The QR code URL points at the same service. The picture fetched from it must be square
          // and at least 100 pixels wide.
          EXPECT_TRUE (answer.qrCodeUrl.startsWith (w.base + "/")) << answer.qrCodeUrl;

          const auto picture = fetchImage (endpoints::qrCodeImage (answer.qrCodeUrl));
          ASSERT_TRUE (picture.isValid());
          EXPECT_EQ (picture.getWidth(), picture.getHeight());
          EXPECT_GE (picture.getWidth(), 100);
      } },
    { "PairInitiateRefusalCarriesTheReason",
      [] (World& w)
      {
          // With the code "abc" the service still answers in the expected form (ok), but refuses
          // (success false) and gives a non-empty reason.
          const auto answer =
              parsePairInitiateAnswer (w.send (endpoints::pairInitiate (w.base, "Studio", "abc", 5000)).text());
          EXPECT_TRUE (answer.ok);
          EXPECT_FALSE (answer.success);
          EXPECT_TRUE (answer.error.isNotEmpty());
      } },
    { "SessionQrPictureDecodes",
      [] (World& w)
      {
          // The QR picture for the pending pairing decodes to a square image. A 32-character id
          // that names no pairing gives no valid image.
          const auto picture = fetchImage (endpoints::sessionQrImage (w.base, code, str (w.pairing.id)));
          ASSERT_TRUE (picture.isValid());
          EXPECT_EQ (picture.getWidth(), picture.getHeight());
          EXPECT_FALSE (
              fetchImage (endpoints::sessionQrImage (w.base, code, juce::String::repeatedString ("a", 32))).isValid())
              << "unknown pairing";
      } },
    { "PairStatusPendingThenCompleted",
      [] (World& w)
      {
          // Before anyone joins, the status is "pending" and completed() is false.
          const auto pending =
              parsePairStatusAnswer (w.send (endpoints::pairStatus (w.base, str (w.pairing.id))).text());
          EXPECT_TRUE (pending.ok && pending.success);
          EXPECT_EQ (pending.status, "pending");
          EXPECT_FALSE (pending.completed());

          // Completes the pairing directly in the store, with a 60-second lifetime and a new
          // account. The next status answer must then carry that account's id, alias and display
          // name.
          corvale::Store::ConnectRequest request;
          request.sessionCode = code;
          request.pairingId = w.pairing.id;
          request.newAlias = "Lux";
          request.newDisplayName = "Lux Marin";
          request.nowMs = juce::Time::currentTimeMillis();
          request.pairingLifetimeMs = 60000;
          const auto joined = w.t.store().connect (request);
          ASSERT_EQ (joined.outcome, corvale::Store::ConnectOutcome::connected);

          const auto done = parsePairStatusAnswer (w.send (endpoints::pairStatus (w.base, str (w.pairing.id))).text());
          EXPECT_TRUE (done.completed());
          EXPECT_EQ (done.accountId, str (joined.account.id));
          EXPECT_EQ (done.alias, "Lux");
          EXPECT_EQ (done.displayName, "Lux Marin");
      } },
    { "PairStatusOfAnUnknownPairingIsNotCompleted",
      [] (World& w)
      {
          // A 32-character id that names no pairing still parses (ok), but is neither a success
          // nor completed.
          const auto answer = parsePairStatusAnswer (
              w.send (endpoints::pairStatus (w.base, juce::String::repeatedString ("b", 32))).text());
          EXPECT_TRUE (answer.ok);
          EXPECT_FALSE (answer.success);
          EXPECT_FALSE (answer.completed());
      } },
    { "ContributorsWithRolesAndNames",
      [] (World& w)
      {
          // The owner, who joined first, is listed first. Only the guest carries a separate
          // contributorRoles list, holding the roles it joined with.
          const auto answer =
              parseSessionContributorsAnswer (w.send (endpoints::sessionContributors (w.base, code)).text());
          ASSERT_TRUE (answer.usable());
          ASSERT_EQ (answer.accounts.size(), 2u);
          const auto& first = answer.accounts[0];
          EXPECT_EQ (first.accountId, str (w.owner.id));
          EXPECT_EQ (first.alias, "Nova");
          EXPECT_EQ (first.displayName, "Nova Reyes");
          // role is one comma-separated string. Splitting it, with no quote characters, gives
          // "owner" then "primary".
          EXPECT_EQ (juce::StringArray::fromTokens (first.role, ",", ""), juce::StringArray ("owner", "primary"));
          const auto& second = answer.accounts[1];
          EXPECT_EQ (second.accountId, str (w.guest.id));
          EXPECT_EQ (second.alias, "Kai");
          EXPECT_EQ (second.role, "contributor");
          ASSERT_TRUE (second.contributorRoles.has_value());
          EXPECT_EQ (*second.contributorRoles, juce::StringArray ("Mixer", "Engineer"));
      } },
    { "ContributorsOfAnUnknownSessionAreNotUsable",
      [] (World& w)
      {
          // A code with no session parses (ok), but usable() is false, so the plug-in would not
          // use the list.
          const auto answer =
              parseSessionContributorsAnswer (w.send (endpoints::sessionContributors (w.base, "ZZZZZZ")).text());
          EXPECT_TRUE (answer.ok);
          EXPECT_FALSE (answer.usable());
      } },
    { "AccountNamesForKnownIds",
      [] (World& w)
      {
          // An unknown id between two known ones is left out, so two names come back. They are
          // keyed here by id, so the order of the answer does not matter.
          const auto answer = parseAccountNamesAnswer (
              w.send (endpoints::accountNames (w.base, { str (w.guest.id), "acc_unknown", str (w.owner.id) })).text());
          ASSERT_TRUE (answer.ok);
          std::map<juce::String, std::pair<juce::String, juce::String>> names;
          for (const auto& n : answer.names)
              names[n.accountId] = { n.alias, n.displayName };
          EXPECT_EQ (names.size(), 2u);
          EXPECT_EQ (names[str (w.owner.id)], std::make_pair (juce::String ("Nova"), juce::String ("Nova Reyes")));
          EXPECT_EQ (names[str (w.guest.id)], std::make_pair (juce::String ("Kai"), juce::String ("Kai Oduya")));
      } },
    { "RemoveContributorLeavesTheOthers",
      [] (World& w)
      {
          // After the guest is removed, the answer's JSON has success true. The store keeps only
          // the owner as a member, and the contributors endpoint lists one account.
          const auto response = w.send (endpoints::removeContributor (w.base, str (w.guest.id), code));
          ASSERT_TRUE (response.succeeded());
          EXPECT_TRUE ((bool) parseAnswerJson (response.text())["success"]) << response.text();
          const auto members = w.t.store().members (code);
          ASSERT_EQ (members.size(), 1u);
          EXPECT_EQ (members[0].accountId, w.owner.id);

          const auto answer =
              parseSessionContributorsAnswer (w.send (endpoints::sessionContributors (w.base, code)).text());
          ASSERT_TRUE (answer.usable());
          EXPECT_EQ (answer.accounts.size(), 1u);
      } },
};

// A parameterised fixture: each row of contractCases runs as its own test.
class ServiceContract : public CorvaleDevTest, public ::testing::WithParamInterface<ContractCase>
{
};
} // namespace

TEST_P (ServiceContract, BothDirections)
{
    // The World starts with empty accounts and is filled below. The owner joins before the guest,
    // which the contributor-order checks rely on.
    World w{ *this, baseUrl(), {}, {}, {}, {}, {} };
    w.owner = joinAccount (code, "Nova", "Nova Reyes");
    w.guest = joinAccount (code, "Kai", "Kai Oduya", { "Mixer", "Engineer" });
    // A pending pairing, used by the QR picture and pair-status cases.
    w.pairing = store().createPairing (code, "Studio (REAPER)", juce::Time::currentTimeMillis());

    // Bytes that are not text, with an odd length, so that hashing, upload and Base64 all matter.
    juce::Random random (42);
    // Seed 42 gives the same bytes on every run. 100003 bytes is 33334 groups of three plus one
    // byte, so Base64 needs two padding characters.
    for (int i = 0; i < 100003; ++i)
    {
        const auto byte = (juce::uint8) random.nextInt (256);
        w.fileBytes.append (&byte, 1);
    }
    w.sessionFile = sessions.file ("Night Drive Project/Night Drive.als");
    w.sessionFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (w.sessionFile.replaceWithData (w.fileBytes.getData(), w.fileBytes.getSize()));

    // Runs the row's exchange against the world prepared above.
    GetParam().exchange (w);
}

// Each test is named after its row, for example
// Rows/ServiceContract.BothDirections/UploadAnswersTheContentKey.
INSTANTIATE_TEST_SUITE_P (Rows, ServiceContract, ::testing::ValuesIn (contractCases),
                          [] (const auto& info) { return std::string (info.param.name); });
