// Closing as a host does it, through the built VST3: the editor goes, then the instance, while the service
// holds an answer the window's flows are waiting for. Neither may sit out the request's timeout.
#include "core/SessionState.h"
#include "support/FakeCorvaleService.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
// Runs f on the calling thread and returns the wall time it took, in milliseconds, from JUCE's
// high-resolution counter; both 200 ms bounds below are measured with it.
double elapsedMs (const std::function<void()>& f)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f();
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

class HostBoundaryClosing : public FakeServiceTest
{
};

TEST_F (HostBoundaryClosing, DeletingTheInstanceWhileTheSessionQrRequestsAreHeldReturnsAtOnce)
{
    struct Case
    {
        const char* what;
        std::string heldMethod, heldPath;
    };
    // Each case holds a different one of the three requests while the other two answer at once, so
    // the flow gets as far as the held one: the pairing request, then the picture, then the poll
    // of the pairing id hb-1 that the pairing request returns.
    for (const auto& c : { Case{ "pairing request", "POST", "/api/pair/initiate" },
                           Case{ "picture", "GET", "/api/qr/connect" }, Case{ "poll", "GET", "/api/pair/hb-1" } })
    {
        SCOPED_TRACE (c.what);
        // Both are cleared so that a request recorded in the previous case cannot end this case's
        // wait early.
        service.clearHandlers();
        service.clearRequests();
        service.on ("POST", "/api/pair/initiate", Reply::json (std::string (R"({"success":true,"pairingId":"hb-1"})")));
        service.on ("GET", "/api/qr/connect", Reply::bytes (squarePng (60)));
        service.on ("GET", "/api/pair/hb-1", Reply::json (std::string (R"({"success":true,"status":"pending"})")));
        service.on (c.heldMethod, c.heldPath, Reply::hold());

        PluginHost host;
        auto instance = host.createInstance();
        ASSERT_NE (instance, nullptr) << host.error;
        SessionState state;
        state.corvaleSessionId = "HBCODE";
        const auto blob = hostStateFromPluginBlob (encodeState (state));
        instance->setStateInformation (blob.getData(), (int) blob.getSize());

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Waits up to 15000 ms until the held request has reached the service, so the editor and
        // then the instance are deleted while its answer is still outstanding.
        ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo (c.heldMethod, c.heldPath).empty(); }, 15000));

        // Each delete must return within 200 ms, rather than waiting for the held request to time
        // out.
        EXPECT_LT (elapsedMs ([&] { editor.reset(); }), 200.0);
        EXPECT_LT (elapsedMs ([&] { instance.reset(); }), 200.0);
        // The held answer is released only after both deletes were timed, so the next case starts
        // with no request held.
        service.releaseHeld();
    }
}
