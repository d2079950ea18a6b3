#include "core/FileTimes.h"
#include "core/SessionState.h"
#include "core/VantorelProcessor.h"
#include "notarization/ZintRetry.h"
#include "support/FakeCorvaleService.h"
#include "support/StateBlobReference.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
constexpr juce::int64 t0 = 1700000000000;

// The processor's own timer also ticks while the message loop runs; it does exactly what a direct tick
// does, so the tests below set up each state completely before they pump.
class AutoNotarizeWatcher : public FakeServiceTest
{
protected:
    TempDir temp;
    juce::File session;
    std::unique_ptr<VantorelProcessor> processor = std::make_unique<VantorelProcessor>();

    void SetUp() override
    {
        service.on ("PUT", "/api/notarize/upload-als",
                    Reply::json (std::string (R"({"success": true, "fileKey": "k"})")));
        service.on ("POST", "/api/notarize",
                    Reply::json (std::string (R"({"success": true, "fingerprintHash": "fp"})")));

        session = temp.write ("Project/Song.als", "session content");
        ASSERT_TRUE (setModificationTimeMs (session, t0));
        watching (*processor);
    }

    void TearDown() override
    {
        EXPECT_TRUE (pumpUntil ([this] { return ! processor->isNotarizing.load(); }, 10000));
        pumpFor (20);
    }

    /** A session with AUTO-ZINT on, an account, and the file seen as it is now. */
    void watching (VantorelProcessor& p)
    {
        p.selectedFilePath = session.getFullPathName();
        p.sessionFileName = session.getFileName();
        p.isFileAttached = true;
        p.isAccountConnected = true;
        p.accountIds = { "acc-1" };
        p.corvaleSessionId = "ABC234";
        p.autoNotarizeEnabled = true;
        p.lastKnownModificationTimeMs = t0;
    }

    void save (juce::int64 atMs) { ASSERT_TRUE (setModificationTimeMs (session, atMs)); }

    /** One tick; true when it started a background Zint, which is then waited for. */
    bool tickStartsZint()
    {
        const auto before = notarizeRequests();
        processor->runTimerTick();
        const auto started = processor->isNotarizing.load();
        if (started)
        {
            EXPECT_TRUE (pumpUntil ([this] { return processor->backgroundNotarizationStatus != 0; }, 10000));
            EXPECT_EQ (notarizeRequests(), before + 1);
            processor->backgroundNotarizationStatus = 0; // taken, as the editor would
        }
        return started;
    }

    size_t notarizeRequests() const { return service.requestsTo ("POST", "/api/notarize").size(); }
};
} // namespace

TEST_F (AutoNotarizeWatcher, ASaveStartsOneZint)
{
    EXPECT_FALSE (tickStartsZint());

    save (t0 + 1500);
    EXPECT_TRUE (tickStartsZint());
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0 + 1500);
    EXPECT_EQ (processor->lastNotarizationTimeMs, t0 + 1500);

    EXPECT_FALSE (tickStartsZint());
    pumpFor (600); // the processor's own timer as well
    EXPECT_EQ (notarizeRequests(), 1u);

    save (t0 + 1501); // a millisecond is enough
    EXPECT_TRUE (tickStartsZint());
}

TEST_F (AutoNotarizeWatcher, ATimeGoingBackwardsStartsNothing)
{
    save (t0 - 5000);
    EXPECT_FALSE (tickStartsZint());
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0);
}

TEST_F (AutoNotarizeWatcher, ANewerFileNotNewerThanTheLastZintIsOnlyRecorded)
{
    processor->lastNotarizationTimeMs = t0 + 5000;
    save (t0 + 5000);
    EXPECT_FALSE (tickStartsZint());
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0 + 5000);

    save (t0 + 5001);
    EXPECT_TRUE (tickStartsZint());
}

TEST_F (AutoNotarizeWatcher, NoLastZintTimeMeansAnyNewerFileCounts)
{
    for (const juce::int64 lastZint : { (juce::int64) 0, (juce::int64) -7 })
    {
        processor->lastNotarizationTimeMs = lastZint;
        processor->lastKnownModificationTimeMs = t0;
        save (t0 + 10);
        EXPECT_TRUE (tickStartsZint()) << lastZint;
    }
}

TEST_F (AutoNotarizeWatcher, AMissingConditionKeepsItQuiet)
{
    const std::pair<const char*, std::function<void (VantorelProcessor&)>> missing[] = {
        { "AUTO-ZINT off", [] (VantorelProcessor& p) { p.autoNotarizeEnabled = false; } },
        { "no account", [] (VantorelProcessor& p) { p.isAccountConnected = false; } },
        { "not attached", [] (VantorelProcessor& p) { p.isFileAttached = false; } },
        { "empty path", [] (VantorelProcessor& p) { p.selectedFilePath = {}; } },
        { "busy", [] (VantorelProcessor& p) { p.isNotarizing = true; } },
        { "path is a folder", [this] (VantorelProcessor& p) { p.selectedFilePath = temp.dir().getFullPathName(); } },
        { "file missing",
          [this] (VantorelProcessor& p) { p.selectedFilePath = temp.file ("Gone.als").getFullPathName(); } },
    };

    save (t0 + 1000);
    ASSERT_TRUE (setModificationTimeMs (temp.dir(), t0 + 1000));
    for (const auto& [name, breakIt] : missing)
    {
        SCOPED_TRACE (name);
        watching (*processor);
        breakIt (*processor);
        processor->runTimerTick();
        EXPECT_EQ (processor->lastKnownModificationTimeMs, t0);
        processor->isNotarizing = false;
    }
    pumpFor (50);
    EXPECT_EQ (service.requestCount(), 0u);

    watching (*processor);
    EXPECT_TRUE (tickStartsZint()); // and with everything in place, it goes
}

TEST_F (AutoNotarizeWatcher, ADeletedFileStaysQuietUntilItIsBack)
{
    ASSERT_TRUE (session.deleteFile());
    EXPECT_FALSE (tickStartsZint());
    EXPECT_FALSE (tickStartsZint());

    session.replaceWithText ("saved again");
    save (t0 + 3000);
    EXPECT_TRUE (tickStartsZint());
}

// Saves made while a Zint is in flight are judged on the first tick after it, against the times recorded
// by then.
TEST_F (AutoNotarizeWatcher, ASaveDuringAZintIsJudgedAfterIt)
{
    processor->isNotarizing = true;
    save (t0 + 2000);
    processor->runTimerTick();
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0);

    processor->isNotarizing = false;
    EXPECT_TRUE (tickStartsZint());
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0 + 2000);
}

TEST_F (AutoNotarizeWatcher, APendingRequestGoesFirstAndEndsTheTick)
{
    processor->autoNotarizeEnabled = false;
    processor->autoNotarizePending = true;
    save (t0 + 4000); // newer, but the pending request ends the tick before the file is looked at

    EXPECT_TRUE (tickStartsZint());
    EXPECT_FALSE (processor->autoNotarizePending);
    EXPECT_TRUE (processor->autoNotarizeEnabled);
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0);

    // The next tick watches as usual; the Zint recorded the file's time as its own, so the save is only
    // taken as seen.
    EXPECT_FALSE (tickStartsZint());
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0 + 4000);
}

TEST_F (AutoNotarizeWatcher, APendingRequestWaitsUntilEveryConditionHolds)
{
    const std::pair<const char*, std::function<void (VantorelProcessor&, bool)>> conditions[] = {
        { "account", [] (VantorelProcessor& p, bool on) { p.isAccountConnected = on; } },
        { "attached", [] (VantorelProcessor& p, bool on) { p.isFileAttached = on; } },
        { "path",
          [this] (VantorelProcessor& p, bool on) { p.selectedFilePath = on ? session.getFullPathName() : ""; } },
        { "idle", [] (VantorelProcessor& p, bool on) { p.isNotarizing = ! on; } },
    };

    for (const auto& [name, set] : conditions)
    {
        SCOPED_TRACE (name);
        watching (*processor);
        processor->autoNotarizeEnabled = false;
        processor->autoNotarizePending = true;
        set (*processor, false);

        processor->runTimerTick();
        processor->runTimerTick();
        EXPECT_TRUE (processor->autoNotarizePending);
        EXPECT_FALSE (processor->autoNotarizeEnabled);
        EXPECT_EQ (notarizeRequests(), 0u);

        set (*processor, true);
        EXPECT_TRUE (tickStartsZint());
        EXPECT_FALSE (processor->autoNotarizePending);
        EXPECT_TRUE (processor->autoNotarizeEnabled);
        service.clearRequests();
    }
}

TEST_F (AutoNotarizeWatcher, APendingRequestNeedsNoExistingFile)
{
    processor->selectedFilePath = temp.file ("NotSavedYet.als").getFullPathName();
    processor->autoNotarizeEnabled = false;
    processor->autoNotarizePending = true;
    EXPECT_TRUE (tickStartsZint());
}

// A project reopened after the file was saved while it was closed: the restored time is older than the
// file and a new instance has no time of a last Zint, so the first tick starts one.
TEST_F (AutoNotarizeWatcher, ARestoredSessionWithAnUnseenSaveStartsOnTheFirstTick)
{
    const auto blob = encodeState (watchingSessionState (session, t0));

    save (t0 + 60000);
    processor = std::make_unique<VantorelProcessor>();
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (processor->lastNotarizationTimeMs, 0);
    EXPECT_TRUE (tickStartsZint());
    EXPECT_EQ (processor->lastKnownModificationTimeMs, t0 + 60000);
}

//==============================================================================================
// A background Zint the service could not take is made again while the file stays as it was.
namespace
{
constexpr juce::int64 retryBaseMs = 400;

class ZintRetryAfterFailure : public AutoNotarizeWatcher
{
protected:
    std::atomic<int> manifestsSeen{ 0 };

    void SetUp() override
    {
        AutoNotarizeWatcher::SetUp();
        setZintRetryBaseDelayMsForTests (retryBaseMs);
    }

    void TearDown() override
    {
        AutoNotarizeWatcher::TearDown();
        setZintRetryBaseDelayMsForTests (0);
    }

    /** The first `failures` manifests get `failure`, the ones after it a success. */
    void answerManifests (int failures, const Reply& failure)
    {
        service.on ("POST", "/api/notarize",
                    [this, failures, failure] (const RecordedRequest&)
                    {
                        return ++manifestsSeen <= failures
                                   ? failure
                                   : Reply::json (std::string (R"({"success": true, "fingerprintHash": "fp"})"));
                    });
    }

    /** Waits for the mailbox, takes the status as the editor would and gives it back. */
    int takeResult (int timeoutMs = 10000)
    {
        EXPECT_TRUE (pumpUntil ([this] { return processor->backgroundNotarizationStatus != 0; }, timeoutMs));
        const auto status = processor->backgroundNotarizationStatus;
        processor->backgroundNotarizationStatus = 0;
        return status;
    }

    static juce::int64 nowMs() { return (juce::int64) juce::Time::getMillisecondCounterHiRes(); }
};
} // namespace

TEST_F (ZintRetryAfterFailure, AManifestAnswered503IsMadeAgainLaterWithoutANewSave)
{
    answerManifests (1, Reply::withStatus (503, R"({"success": false})"));
    save (t0 + 1500);
    processor->runTimerTick();
    ASSERT_EQ (takeResult(), -1); // the main view shows the failure meanwhile
    const auto failedAt = nowMs();
    ASSERT_TRUE (processor->getZintRetry().has_value());
    EXPECT_EQ (processor->notarizationCount, 0);

    // The processor's own timer makes it again once the wait is over; nobody saves.
    EXPECT_TRUE (pumpUntil ([this] { return notarizeRequests() == 2; }, 10000));
    EXPECT_GE (nowMs() - failedAt, retryBaseMs / 2) << "not at once";
    ASSERT_EQ (takeResult(), 2);
    EXPECT_EQ (processor->notarizationCount, 1);
    EXPECT_EQ (processor->lastNotarizationHash, "fp");
    EXPECT_FALSE (processor->getZintRetry().has_value());
    EXPECT_EQ (service.requestsTo ("PUT", "/api/notarize/upload-als").size(), 2u) << "the whole Zint again";

    pumpFor ((int) retryBaseMs * 3);
    EXPECT_EQ (notarizeRequests(), 2u) << "once recorded, nothing more";
}

TEST_F (ZintRetryAfterFailure, AnUnreachableServiceIsTriedAgainToo)
{
    auto gone = std::make_unique<FakeCorvaleService>();
    const ScopedEnv away ("VANTOREL_SERVICE_URL", gone->baseUrl());
    gone.reset();

    save (t0 + 1500);
    processor->runTimerTick();
    ASSERT_EQ (takeResult(), -1);
    ASSERT_TRUE (processor->getZintRetry().has_value());
    EXPECT_EQ (processor->getZintRetry()->attempt, 0);

    EXPECT_EQ (takeResult(), -1); // tried again, and failed again
    ASSERT_TRUE (processor->getZintRetry().has_value());
    EXPECT_EQ (processor->getZintRetry()->attempt, 1);
}

TEST_F (ZintRetryAfterFailure, ARefusalIsNotTriedAgain)
{
    const std::pair<const char*, Reply> refusals[] = {
        { "400", Reply::withStatus (400, R"({"success": false, "error": "bad manifest"})") },
        { "success false", Reply::json (std::string (R"({"success": false})")) },
    };
    juce::int64 savedAt = t0;
    for (const auto& [name, refusal] : refusals)
    {
        SCOPED_TRACE (name);
        manifestsSeen = 0;
        answerManifests (1000, refusal);
        service.clearRequests();

        save (savedAt += 1500);
        processor->runTimerTick();
        ASSERT_EQ (takeResult(), -1);
        EXPECT_FALSE (processor->getZintRetry().has_value());

        pumpFor ((int) retryBaseMs * 4);
        EXPECT_EQ (notarizeRequests(), 1u);
        EXPECT_EQ (processor->backgroundNotarizationStatus, 0);
    }
}

TEST_F (ZintRetryAfterFailure, ANewerSaveIsZintedAtOnceAndStartsTheWaitAfresh)
{
    answerManifests (1000, Reply::withStatus (503));
    save (t0 + 1500);
    processor->runTimerTick();
    ASSERT_EQ (takeResult(), -1);
    ASSERT_EQ (takeResult(), -1); // the first new try
    ASSERT_TRUE (processor->getZintRetry().has_value());
    ASSERT_EQ (processor->getZintRetry()->attempt, 1);
    EXPECT_GT (processor->getZintRetry()->dueAtMs - nowMs(), retryBaseMs) << "the second wait is twice as long";

    save (t0 + 2500);
    const auto requestsBefore = notarizeRequests();
    processor->runTimerTick(); // well before the wait is over
    EXPECT_TRUE (processor->isNotarizing.load());
    ASSERT_EQ (takeResult(), -1);
    EXPECT_EQ (notarizeRequests(), requestsBefore + 1);
    ASSERT_TRUE (processor->getZintRetry().has_value());
    EXPECT_EQ (processor->getZintRetry()->attempt, 0);
    EXPECT_EQ (processor->getZintRetry()->fileTimeMs, t0 + 2500);
    EXPECT_LE (processor->getZintRetry()->dueAtMs - nowMs(), retryBaseMs);
}

TEST_F (ZintRetryAfterFailure, AnotherFileOrAChangedOneEndsTheWait)
{
    answerManifests (1000, Reply::withStatus (503));
    save (t0 + 1500);
    processor->runTimerTick();
    ASSERT_EQ (takeResult(), -1);
    ASSERT_TRUE (processor->getZintRetry().has_value());

    save (t0 + 1000); // back in time: not a save to Zint, but not the file that failed either
    processor->runTimerTick();
    EXPECT_FALSE (processor->getZintRetry().has_value());
    pumpFor ((int) retryBaseMs * 3);
    EXPECT_EQ (notarizeRequests(), 1u);
}
