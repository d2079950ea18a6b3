/*
 * Drives the processor's background Zint end to end against a fake service, then checks what
 * reached the wire and what the processor keeps afterwards. SetUp writes random session bytes with
 * a pinned modification time, fills in a connected processor, and registers successful answers for
 * the upload PUT and the manifest POST. Tests swap in failing, delayed or odd replies. zint()
 * clears the status mailbox, triggers backgroundNotarize and pumps until the worker posts a
 * nonzero status, and the recorded requests are then inspected. A derived fixture destroys the
 * processor mid-flight to time the destructor's wait and watch the worker drop its link. A last
 * test runs the manual path's job directly.
 */
#include "core/FileTimes.h"
#include "core/SessionCode.h"
#include "core/VantorelProcessor.h"
#include "notarization/SessionHash.h"
#include "notarization/ZintJob.h"
#include "support/FakeCorvaleService.h"
#include "support/JucePrinters.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Routes the fake service matches. The upload goes as a PUT and the manifest as a POST, as
// answerUpload and answerNotarize register them.
const std::string uploadPath = "/api/notarize/upload-als";
const std::string notarizePath = "/api/notarize";
// Nothing listens on the discard port: a redirect there is a request that gets no stream.
const std::string deadAddress = "http://127.0.0.1:9/nothing";
// Pinned on the session file in SetUp. After any Zint on an existing file, the tests expect
// lastNotarizationTimeMs to equal this value.
constexpr juce::int64 savedAtMs = 1700000000123;

// Returns the property names in insertion order, so comparing against a token list also checks the
// order the manifest was built in. A var that is not an object, such as an array or void, yields
// an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// Builds {"success": true} plus one string member when key is non-null. Passing nullptr gives an
// answer that succeeds but lacks the expected field, which two tests rely on.
juce::var successWith (const char* key, const char* value)
{
    auto o = std::make_unique<juce::DynamicObject>();
    o->setProperty ("success", true);
    if (key != nullptr)
        o->setProperty (key, value);
    // The var takes its own reference-counted hold on the object, so the unique_ptr gives up
    // ownership rather than freeing it.
    return juce::var (o.release());
}

// Deterministic filler: the same seed gives the same bytes on every run, so a failing byte
// comparison reproduces. Each mt19937 output is truncated to one char.
juce::MemoryBlock randomBytes (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    juce::MemoryBlock block (n);
    for (size_t i = 0; i < n; ++i)
        block[i] = (char) random();
    return block;
}

class BackgroundZint : public FakeServiceTest
{
protected:
    TempDir temp;
    juce::File session;
    // Over a megabyte, so that both requests go through libcurl's "Expect: 100-continue" exchange.
    juce::MemoryBlock content = randomBytes (1500001, 3);
    // Held through a unique_ptr so TearDown and the lifetime tests can destroy it at a chosen
    // moment and time the destructor.
    std::unique_ptr<VantorelProcessor> processor = std::make_unique<VantorelProcessor>();

    void SetUp() override
    {
        // The parent folder becomes the manifest's projectPath and the stem "Song" becomes
        // projectName, as the first test checks.
        session = temp.file ("My Project/Song.als");
        session.getParentDirectory().createDirectory();
        ASSERT_TRUE (session.replaceWithData (content.getData(), content.getSize()));
        // Pinned after the data is written, because writing would otherwise move the modification
        // time.
        ASSERT_TRUE (setModificationTimeMs (session, savedAtMs));

        auto& p = *processor;
        p.selectedFilePath = session.getFullPathName();
        p.sessionFileName = session.getFileName();
        p.isFileAttached = true;
        p.isAccountConnected = true;
        // The manifest's accountId comes out as acc-1, not the primary acc-2. The primary and
        // owner lists differ, so a mix-up between them would show in the manifest.
        p.accountIds = { "acc-1", "acc-2" };
        p.primaryAccounts = { "acc-2" };
        p.ownerAccounts = { "acc-1" };
        // A non-empty code, so background Zints send it as sessionData.corvaleSessionId and
        // generate nothing. One test clears it to watch generation happen.
        p.corvaleSessionId = "ABC234";

        // Default answers: the upload returns fileKey files/song-1 and the manifest returns
        // fingerprint fp-1. Tests call answerUpload or answerNotarize again to register other
        // replies for the same route.
        answerUpload (Reply::json (successWith ("fileKey", "files/song-1")));
        answerNotarize (Reply::json (successWith ("fingerprintHash", "fp-1")));
    }

    void TearDown() override
    {
        // Frees any held request and waits for the worker to clear isNotarizing, so no test ends
        // with a worker still running. The short pump afterwards lets the posted result run while
        // the processor still exists.
        EXPECT_TRUE (releaseUntil ([this] { return ! processor->isNotarizing.load(); }));
        pumpFor (20);
        processor.reset();
    }

    /** Lets held requests go until the condition holds. Released again and again: a request that arrives
        just as it is released would otherwise start waiting afresh. */
    ::testing::AssertionResult releaseUntil (const std::function<bool()>& condition)
    {
        return pumpUntil (
            [&]
            {
                // Release comes before the check, so each poll first frees whatever request is
                // held at that moment. The whole poll gives up after 10000 ms.
                service.releaseHeld();
                return condition();
            },
            10000);
    }

    void answerUpload (const Reply& reply) { service.on ("PUT", uploadPath, reply); }
    void answerNotarize (const Reply& reply) { service.on ("POST", notarizePath, reply); }

    /** Starts a background Zint and waits for its result in the mailbox. */
    int zint()
    {
        // Zero means no result yet. Clearing it first stops a status left by an earlier zint()
        // from ending the wait at once.
        processor->backgroundNotarizationStatus = 0;
        processor->backgroundNotarize();
        EXPECT_TRUE (pumpUntil ([this] { return processor->backgroundNotarizationStatus != 0; }, 10000));
        // The tests expect 2 when the manifest request succeeds and -1 when it fails. The value is
        // still 0 if the wait timed out.
        return processor->backgroundNotarizationStatus;
    }

    std::vector<RecordedRequest> uploads() const { return service.requestsTo ("PUT", uploadPath); }

    // Takes the latest POST, so loops that do or don't clear requests between cases still read the
    // current manifest. When nothing was posted, the test fails and an empty request is returned
    // instead of indexing an empty vector.
    RecordedRequest lastManifestRequest() const
    {
        const auto all = service.requestsTo ("POST", notarizePath);
        EXPECT_FALSE (all.empty());
        return all.empty() ? RecordedRequest{} : all.back();
    }

    juce::var lastManifest() const { return lastManifestRequest().bodyJson(); }
};
} // namespace

// Happy path: the raw file goes up first, the manifest follows naming the returned key, and the
// processor updates its counters and fingerprint from the answer.
TEST_F (BackgroundZint, UploadThenManifestNamingTheFileKeyAtItsEnd)
{
    processor->contributorsChanged = true;
    // Starting at 4 shows that success increments the count, to 5 below, rather than setting it.
    processor->notarizationCount = 4;

    ASSERT_EQ (zint(), 2);

    const auto all = service.requests();
    // Exactly two requests, upload then manifest: neither is retried or duplicated.
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all[0].method, "PUT");
    EXPECT_EQ (all[0].path, uploadPath);
    EXPECT_EQ (all[1].method, "POST");
    EXPECT_EQ (all[1].path, notarizePath);

    const auto& upload = all[0];
    EXPECT_EQ (upload.body.size(), content.getSize());
    // Compared as a std::string of explicit length, so zero bytes inside the random content are
    // compared too.
    EXPECT_TRUE (upload.body == std::string (static_cast<const char*> (content.getData()), content.getSize()));
    EXPECT_EQ (upload.header ("Content-Type"), "application/octet-stream");
    EXPECT_EQ (upload.header ("X-File-Name"), "Song.als");

    const auto& request = all[1];
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
    const auto manifest = request.bodyJson();
    // Sent in JSON::toString's default layout.
    EXPECT_EQ (request.bodyText(), juce::JSON::toString (manifest));
    // The order matters here: on the upload path, sessionFileKey and sessionFileName come last,
    // after sessionData.
    EXPECT_EQ (keysOf (manifest), juce::StringArray::fromTokens (
                                      "manifestId manifestHash projectPath projectName sessionFilePath accountId "
                                      "accountIds primaryAccounts ownerAccounts sessionData sessionFileKey "
                                      "sessionFileName",
                                      " ", ""));
    EXPECT_TRUE (manifest["manifestId"].toString().matchesWildcard ("QZ_Asset_Ableton_*", false));
    EXPECT_EQ (manifest["manifestHash"].toString(), sessionHash (content.getData(), content.getSize()));
    EXPECT_EQ (manifest["projectPath"].toString(), session.getParentDirectory().getFullPathName());
    EXPECT_EQ (manifest["projectName"].toString(), "Song");
    EXPECT_EQ (manifest["sessionFilePath"].toString(), session.getFullPathName());
    EXPECT_EQ (manifest["accountId"].toString(), "acc-1");
    EXPECT_EQ (manifest["sessionData"]["corvaleSessionId"].toString(), "ABC234");
    EXPECT_EQ (manifest["sessionData"]["osName"].toString(), juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (manifest["sessionFileKey"].toString(), "files/song-1");
    EXPECT_EQ (manifest["sessionFileName"].toString(), "Song.als");

    EXPECT_FALSE (processor->isNotarizing.load());
    EXPECT_EQ (processor->notarizationCount, 5);
    EXPECT_EQ (processor->lastNotarizationHash, "fp-1");
    // Success clears contributorsChanged. A failed manifest request leaves it set, as a later test
    // checks.
    EXPECT_FALSE (processor->contributorsChanged);
    EXPECT_EQ (processor->lastNotarizationTimeMs, savedAtMs);
}

TEST_F (BackgroundZint, FailedUploadEmbedsTheFileAsBase64)
{
    // Three of these replies carry a fileKey, so a key only counts when success is true on an
    // object answer with a usable status.
    const std::pair<const char*, Reply> failures[] = {
        { "no stream", Reply::redirect (deadAddress) },
        { "not JSON", Reply::garbage() },
        { "success false", Reply::json (std::string (R"({"success": false, "fileKey": "k"})")) },
        { "success missing", Reply::json (std::string (R"({"fileKey": "k"})")) },
        { "array, not object", Reply::json (std::string (R"([{"success": true, "fileKey": "k"}])")) },
        { "server error", Reply::withStatus (500, R"({"error": "down"})") },
    };

    for (const auto& [name, reply] : failures)
    {
        SCOPED_TRACE (name);
        // Requests are cleared per case, so uploads() sees only this case's PUT.
        service.clearRequests();
        answerUpload (reply);

        ASSERT_EQ (zint(), 2);
        ASSERT_EQ (uploads().size(), 1u);

        const auto manifest = lastManifest();
        // On this path the file fields sit between sessionFilePath and accountId, rather than at
        // the end as the file key does.
        EXPECT_EQ (keysOf (manifest),
                   juce::StringArray::fromTokens ("manifestId manifestHash projectPath projectName sessionFilePath "
                                                  "sessionFileBase64 sessionFileName accountId accountIds "
                                                  "primaryAccounts ownerAccounts sessionData",
                                                  " ", ""));
        EXPECT_EQ (manifest["sessionFileBase64"].toString(),
                   juce::Base64::toBase64 (content.getData(), content.getSize()));
        EXPECT_EQ (manifest["sessionFileName"].toString(), "Song.als");
        // The hash is still taken over the file content, whatever the upload answered.
        EXPECT_EQ (manifest["manifestHash"].toString(), sessionHash (content.getData(), content.getSize()));
    }
}

// A successful upload without a fileKey triggers no Base64 fallback either, so the manifest names
// no file at all.
TEST_F (BackgroundZint, UploadWithoutFileKeySendsNeitherKeyNorFile)
{
    answerUpload (Reply::json (successWith (nullptr, nullptr)));
    ASSERT_EQ (zint(), 2);

    const auto manifest = lastManifest();
    EXPECT_FALSE (manifest.hasProperty ("sessionFileKey"));
    EXPECT_FALSE (manifest.hasProperty ("sessionFileBase64"));
    EXPECT_FALSE (manifest.hasProperty ("sessionFileName"));
    // With no file fields appended, sessionData closes the object.
    EXPECT_EQ (keysOf (manifest)[keysOf (manifest).size() - 1], "sessionData");
}

// A zero-length file skips the upload, and its hash is the 64-character zero string that the
// missing-file case below also expects.
TEST_F (BackgroundZint, EmptyFileIsHashedButNeitherUploadedNorEmbedded)
{
    session.replaceWithData ("", 0);
    ASSERT_EQ (zint(), 2);

    EXPECT_TRUE (uploads().empty());
    const auto manifest = lastManifest();
    EXPECT_EQ (manifest["manifestHash"].toString(), juce::String::repeatedString ("0", 64));
    EXPECT_FALSE (manifest.hasProperty ("sessionFileBase64"));
    EXPECT_FALSE (manifest.hasProperty ("sessionFileKey"));
}

// A path that cannot be read (a folder, or nothing at all): the fallback hash, no file content, and the
// Zint still goes ahead; the time of the last Zint only follows an existing file.
TEST_F (BackgroundZint, UnreadableFileUsesTheFallbackHashAndStillSends)
{
    // A directory named like a session file: it exists, but it cannot be read as data.
    const auto folder = temp.file ("My Project/Folder.als");
    ASSERT_TRUE (folder.createDirectory());
    // This pinned time, together with the folder's size, determines the fallback hash expected
    // below.
    ASSERT_TRUE (setModificationTimeMs (folder, 1600000000042));
    const auto missing = temp.file ("My Project/Missing.als");

    // The folder expects the size-and-time fallback and the missing file the zero string. The
    // assertion after the loop keeps the two cases from coinciding.
    const std::pair<juce::File, juce::String> cases[] = {
        { folder, fallbackSessionHash (folder.getSize(), 1600000000042) },
        { missing, juce::String::repeatedString ("0", 64) },
    };

    for (const auto& [file, expectedHash] : cases)
    {
        SCOPED_TRACE (file.getFullPathName());
        service.clearRequests();
        processor->selectedFilePath = file.getFullPathName();
        // 77 is a sentinel: neither path is an existing file, so lastNotarizationTimeMs must stay
        // untouched.
        processor->lastNotarizationTimeMs = 77;

        ASSERT_EQ (zint(), 2);
        EXPECT_TRUE (uploads().empty());
        const auto manifest = lastManifest();
        EXPECT_EQ (manifest["manifestHash"].toString(), expectedHash);
        EXPECT_FALSE (manifest.hasProperty ("sessionFileBase64"));
        EXPECT_FALSE (manifest.hasProperty ("sessionFileKey"));
        EXPECT_EQ (manifest["sessionFilePath"].toString(), file.getFullPathName());
        EXPECT_EQ (processor->lastNotarizationTimeMs, 77);
    }
    // Guards the test itself: if the fallback produced the zero string, the two cases could not be
    // told apart.
    EXPECT_NE (fallbackSessionHash (folder.getSize(), 1600000000042), juce::String::repeatedString ("0", 64));
}

// A failed manifest request reports -1 and leaves the count, fingerprint and contributorsChanged
// as they were.
TEST_F (BackgroundZint, FailedManifestRequestLeavesCountsAndFingerprint)
{
    const std::pair<const char*, Reply> failures[] = {
        { "no stream", Reply::redirect (deadAddress) },
        { "not JSON", Reply::garbage() },
        { "success false", Reply::json (std::string (R"({"success": false, "fingerprintHash": "fp-x"})")) },
        { "not an object", Reply::json (std::string (R"(["fp-x"])")) },
        { "empty answer", Reply::withStatus (503) },
    };

    for (const auto& [name, reply] : failures)
    {
        SCOPED_TRACE (name);
        answerNotarize (reply);
        // Reset on every pass, so each check sees values that this very attempt left alone.
        processor->notarizationCount = 3;
        processor->lastNotarizationHash = "fp-old";
        processor->contributorsChanged = true;
        processor->lastNotarizationTimeMs = 5;

        // The upload still gets the fixture's successful answer, so the failure lies only in the
        // manifest step.
        ASSERT_EQ (zint(), -1);
        EXPECT_FALSE (processor->isNotarizing.load());
        EXPECT_EQ (processor->notarizationCount, 3);
        EXPECT_EQ (processor->lastNotarizationHash, "fp-old");
        EXPECT_TRUE (processor->contributorsChanged);
        EXPECT_EQ (processor->lastNotarizationTimeMs, savedAtMs); // follows the file whatever the answer
    }
}

// The service may add members of its own; numbers in them that no int64 holds used to fail the whole Zint,
// though the service had recorded it.
TEST_F (BackgroundZint, AnAnswerWithBigNumbersOfItsOwnStillCounts)
{
    // 1e400 is beyond any double, and n is beyond int64. The known members beside them must still
    // be read.
    answerUpload (Reply::json (std::string (R"({"success": true, "fileKey": "files/song-1", "size": 1e400})")));
    answerNotarize (Reply::json (std::string (
        R"({"success": true, "ts": 1734048000123456789, "fingerprintHash": "fp-9", "n": -99999999999999999999})")));
    ASSERT_EQ (zint(), 2);
    // A count of 1 means the answer counted as a success despite the extra members.
    EXPECT_EQ (processor->notarizationCount, 1);
    EXPECT_EQ (processor->lastNotarizationHash, "fp-9");
    EXPECT_EQ (lastManifestRequest().bodyJson()["sessionFileKey"].toString(), "files/song-1");
}

// success alone is enough: a missing fingerprintHash replaces the old fingerprint with an empty
// one, and the Zint still counts.
TEST_F (BackgroundZint, SuccessWithoutFingerprintStoresAnEmptyOne)
{
    answerNotarize (Reply::json (successWith (nullptr, nullptr)));
    processor->lastNotarizationHash = "fp-old";
    ASSERT_EQ (zint(), 2);
    EXPECT_EQ (processor->lastNotarizationHash, "");
    EXPECT_EQ (processor->notarizationCount, 1);
}

// The message thread only starts the Zint: it gets control back while the upload is still held, and a
// second trigger meanwhile is refused at once.
TEST_F (BackgroundZint, SecondTriggerWhileInFlightReturnsAtOnce)
{
    // Holds the upload for up to a minute, keeping the worker mid-request while the test probes
    // it.
    answerUpload (Reply::json (successWith ("fileKey", "files/song-1")).withDelay (60000));

    processor->backgroundNotarize();
    // isNotarizing is already set when backgroundNotarize returns, before the request even
    // arrives.
    EXPECT_TRUE (processor->isNotarizing.load());
    // Waiting for the PUT ensures the worker is in flight before the extra triggers are tried.
    ASSERT_TRUE (service.waitForRequests (1));

    processor->backgroundNotarize();
    processor->backgroundNotarize();
    pumpFor (100);
    // Still one PUT: the refused triggers neither queued nor started another Zint.
    EXPECT_EQ (service.requestCount(), 1u);
    // Status 0 shows the refused triggers posted no result of their own.
    EXPECT_EQ (processor->backgroundNotarizationStatus, 0);
    EXPECT_TRUE (processor->isNotarizing.load());

    ASSERT_TRUE (releaseUntil ([this] { return processor->backgroundNotarizationStatus != 0; }));
    EXPECT_EQ (processor->backgroundNotarizationStatus, 2);
    pumpFor (100);
    // The second request is the held Zint's own manifest. One success, so the count is 1.
    EXPECT_EQ (service.requestCount(), 2u);
    EXPECT_EQ (processor->notarizationCount, 1);
}

TEST_F (BackgroundZint, EmptySessionCodeIsGeneratedStoredAndSent)
{
    processor->corvaleSessionId = {};
    // The held upload keeps the worker busy, so the code can be read before anything completes.
    answerUpload (Reply::json (successWith ("fileKey", "k")).withDelay (60000));

    processor->backgroundNotarize();
    // Generated on the message thread before anything was sent.
    const auto code = processor->corvaleSessionId;
    // The code is streamed into the failure message if its format is rejected.
    EXPECT_TRUE (isValidSessionCode (code)) << code;

    ASSERT_TRUE (releaseUntil ([this] { return processor->backgroundNotarizationStatus != 0; }));
    EXPECT_EQ (lastManifest()["sessionData"]["corvaleSessionId"].toString(), code);
    // The generated code stays stored on the processor after the Zint.
    EXPECT_EQ (processor->corvaleSessionId, code);
}

// When not connected, all four account keys are left out, even though the fixture filled the id
// and role lists.
TEST_F (BackgroundZint, AccountKeysFollowTheConnectedFlag)
{
    processor->isAccountConnected = false;
    ASSERT_EQ (zint(), 2);
    const auto manifest = lastManifest();
    for (auto* key : { "accountId", "accountIds", "primaryAccounts", "ownerAccounts" })
        EXPECT_FALSE (manifest.hasProperty (key)) << key;
    EXPECT_TRUE (manifest.hasProperty ("sessionData"));
}

//==============================================================================================
// The worker and its posted result against a processor that goes away.

namespace
{
// Lifetime tests that destroy the processor themselves. TearDown frees held requests and runs the
// base checks only if a processor is left.
class BackgroundZintLifetime : public BackgroundZint
{
protected:
    void TearDown() override
    {
        // Release first, so a request still held cannot keep the worker, or the base TearDown's
        // wait, running.
        service.releaseHeld();
        if (processor != nullptr)
            BackgroundZint::TearDown();
    }

    /** Destroys the processor; returns how long the destructor took. */
    double destroyProcessor()
    {
        // The high-resolution counter is in milliseconds and brackets only the reset, so it
        // includes any wait inside the destructor.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
};
} // namespace

// The destructor waits for the request to finish; the result posted afterwards finds no processor.
TEST_F (BackgroundZintLifetime, DestroyedWhileARequestIsHeldWaitsForIt)
{
    // Two passes, holding first the upload and then the manifest. The processor destroyed in the
    // first pass is rebuilt for the second with only the file path set.
    for (const auto* held : { "upload", "manifest" })
    {
        SCOPED_TRACE (held);
        // Handlers and requests are cleared, so the two registrations below alone define this
        // pass's replies and counts.
        service.clearHandlers();
        service.clearRequests();
        const bool holdUpload = juce::String (held) == "upload";
        answerUpload (holdUpload ? Reply::json (successWith ("fileKey", "k")).withDelay (60000)
                                 : Reply::json (successWith ("fileKey", "k")));
        answerNotarize (holdUpload ? Reply::json (successWith ("fingerprintHash", "fp"))
                                   : Reply::json (successWith ("fingerprintHash", "fp")).withDelay (60000));
        if (processor == nullptr)
        {
            processor = std::make_unique<VantorelProcessor>();
            processor->selectedFilePath = session.getFullPathName();
        }

        processor->backgroundNotarize();
        // The held request is the first when the upload is held, and the second when the manifest
        // is.
        ASSERT_TRUE (service.waitForRequests (holdUpload ? 1 : 2));
        // A weak reference outlives the processor, so its expiry shows when the worker and the
        // posted step have let go of the link.
        const std::weak_ptr<ProcessorLink> link = processor->getLink();

        // Frees the held request 300 ms into the destructor's wait. It runs on its own thread
        // because the test thread is blocked in reset.
        std::thread releaser (
            [this]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                service.releaseHeld();
            });
        const auto tookMs = destroyProcessor();
        releaser.join();

        // At least 250 ms shows the destructor waited for the release. Under 9000 ms shows it
        // returned once the request ended, instead of sitting out its full wait.
        EXPECT_GE (tookMs, 250.0);
        EXPECT_LT (tookMs, 9000.0);

        // The worker and its posted step finish without the processor and let go of the link.
        EXPECT_TRUE (pumpUntil ([&] { return link.expired(); }, 10000));
        // In the held-upload pass, the manifest is still sent after the upload is freed, so either
        // pass ends with exactly one POST.
        EXPECT_EQ (service.requestsTo ("POST", notarizePath).size(), 1u);
    }
}

// When the request outlasts the destructor's wait, the destructor returns after about ten seconds and
// the worker, finishing later, touches nothing of the destroyed processor.
TEST_F (BackgroundZintLifetime, RequestOutlastingTheDestructorsWait)
{
    // Holds the manifest for a minute, longer than the destructor is willing to wait.
    answerNotarize (Reply::json (successWith ("fingerprintHash", "fp")).withDelay (60000));

    processor->backgroundNotarize();
    ASSERT_TRUE (service.waitForRequests (2));
    const std::weak_ptr<ProcessorLink> link = processor->getLink();

    const auto tookMs = destroyProcessor();
    // The 9500 to 11500 ms range brackets that wait.
    EXPECT_GE (tookMs, 9500.0);
    EXPECT_LT (tookMs, 11500.0);
    EXPECT_FALSE (link.expired()); // the worker still runs

    // Releasing lets the late worker finish and drop the link. The base TearDown is skipped
    // because the processor is already gone.
    EXPECT_TRUE (releaseUntil ([&] { return link.expired(); }));
}

//==============================================================================================
// The worker routine on the manual path, as the editor's click on the logo uses it.

TEST_F (BackgroundZint, ManualPathEmbedsTheFileAndNeverUploads)
{
    processor->corvaleSessionId = {};
    // Builds the job from the processor on the test thread. runZint is then called directly and
    // returns its result, with no background thread or status mailbox involved.
    auto job = makeZintJob (*processor, ZintPath::manual, session.getFullPathName());
    EXPECT_TRUE (job.manifest.manifestId.startsWith ("QZ_Asset_Ableton_"));

    const auto result = runZint (job);
    EXPECT_TRUE (result.streamObtained);
    juce::String fingerprint;
    // zintSucceeded judges the result and hands the fingerprint back through its out parameter.
    EXPECT_TRUE (zintSucceeded (result, fingerprint));
    EXPECT_EQ (fingerprint, "fp-1");
    EXPECT_TRUE (processor->corvaleSessionId.isEmpty()); // no code is made on this path

    EXPECT_TRUE (uploads().empty());
    const auto request = lastManifestRequest();
    const auto manifest = request.bodyJson();
    EXPECT_EQ (request.bodyText(), juce::JSON::toString (manifest));
    // The manual order differs from the background one: account keys come before the file fields,
    // and no sessionData is sent.
    EXPECT_EQ (keysOf (manifest),
               juce::StringArray::fromTokens ("manifestId manifestHash projectPath projectName accountId accountIds "
                                              "primaryAccounts ownerAccounts sessionFilePath sessionFileBase64 "
                                              "sessionFileName",
                                              " ", ""));
    EXPECT_EQ (manifest["sessionFileBase64"].toString(), juce::Base64::toBase64 (content.getData(), content.getSize()));
    EXPECT_EQ (manifest["manifestHash"].toString(), sessionHash (content.getData(), content.getSize()));
}
