#include "core/FileTimes.h"
#include "core/SessionState.h"
#include "support/FakeCorvaleService.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;

// Deleting the last instance while its Zint is held by the service, through the built VST3 bundle: the
// delete keeps the wait for the running Zint, then gives it up, and nothing of the plug-in keeps the
// connection open afterwards.

namespace
{
constexpr juce::int64 restoredTimeMs = 1700000000000;

class HostBoundaryClose : public FakeServiceTest
{
protected:
    TempDir temp;
    PluginHost host;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    void SetUp() override
    {
        instance = host.createInstance();
        ASSERT_NE (instance, nullptr) << host.error;
    }

    void restoreWatching (const juce::File& session) { restoreWatchingSession (*instance, session, restoredTimeMs); }
};
} // namespace

TEST_F (HostBoundaryClose, HeldZintIsCancelledAfterTheWaitAndItsConnectionCloses)
{
    service.on ("PUT", "/api/notarize/upload-als", Reply::json (std::string (R"({"success": true, "fileKey": "k"})")));
    service.on ("POST", "/api/notarize", Reply::trickle());

    const auto session = temp.write ("Project/Song.als", "session content");
    ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs));
    restoreWatching (session);
    pumpFor (700);
    ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs + 5000));
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("POST", "/api/notarize").empty(); }, 3000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    instance.reset();
    const auto deleteMs = juce::Time::getMillisecondCounterHiRes() - started;

    // The wait for a running Zint is about ten seconds, and it is kept.
    EXPECT_GT (deleteMs, 9000.0);
    EXPECT_LT (deleteMs, 11500.0);
    EXPECT_TRUE (service.waitForClosedConnections (1, 500));
    // Nothing is sent afterwards.
    juce::Thread::sleep (300);
    EXPECT_EQ (service.requestsTo ("POST", "/api/notarize").size(), 1u);
}

TEST_F (HostBoundaryClose, IdleInstanceIsDeletedAtOnce)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    instance.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 200.0);
}

// A notarize answer built to overflow a recursive parser's stack is read on the worker by the bounded
// reader: the Zint fails and the host goes on.
TEST_F (HostBoundaryClose, HostileNotarizeAnswerOnlyFailsTheZint)
{
    service.on ("PUT", "/api/notarize/upload-als", Reply::json (std::string (R"({"success": true, "fileKey": "k"})")));
    service.on ("POST", "/api/notarize",
                Reply::text ("{\"success\":true,\"a\":'\"',\"b\":" + std::string (100000, '['), "application/json"));

    const auto session = temp.write ("Project/Song.als", "session content");
    ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs));
    restoreWatching (session);
    pumpFor (700);
    ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs + 5000));
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("POST", "/api/notarize").empty(); }, 3000));
    pumpFor (1000);

    // Still here, and the failed Zint left the count alone.
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto decoded =
        decodeState (pluginBlobFromHostState (state).getData(), pluginBlobFromHostState (state).getSize());
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->notarizationCount, 0);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    instance.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
}
