// Closing the Windows build while the service holds a request of the account flows: the stalling service
// (stub-service.py, beside Wine) never answers the held one, and the instance must still go at once.
// On Windows these requests go through juce::URL (WinINet) with a thread that watches the cancel flag.
#include "core/SessionState.h"
#include "core/VantorelProcessor.h"
#include "flows/FlowSupport.h"
#include "support/EditorProbe.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
constexpr double closingBoundMs = 200.0;
constexpr const char* sessionCode = "WCL234";

juce::String stubUrl()
{
    const auto* url = std::getenv ("VANTOREL_STUB_URL");
    return url != nullptr ? juce::String (url) : juce::String();
}

juce::String control (const juce::String& path, const juce::String& body = {})
{
    auto url = juce::URL (stubUrl() + path);
    if (body.isNotEmpty())
        url = url.withPOSTData (body);
    const auto options =
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (5000);
    auto stream = url.createInputStream (options);
    return stream != nullptr ? stream->readEntireStreamAsString() : juce::String ("(no answer)");
}

int seen (const juce::String& key)
{
    return control ("/control/seen?key=" + juce::URL::addEscapeChars (key, true)).getIntValue();
}

/** The service holds every request to `key` ("METHOD /path") until released. */
class Held
{
public:
    explicit Held (juce::String k)
        : key (std::move (k))
        , before (seen (key))
    {
        control ("/control/hold", key);
    }
    ~Held() { control ("/control/release", "all"); }

    /** Waits until `count` more of them have come in since the hold began. */
    bool arrived (int count) const
    {
        return pumpUntil ([&] { return seen (key) >= before + count; }, 20000);
    }

    const juce::String key;

private:
    const int before;
};

double elapsedMs (const std::function<void()>& f)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

class WindowsClosing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (stubUrl().startsWith ("http://127.0.0.1:")) << "run through with-stub-service";
        // The plug-in reads its service from here; the stub plays it.
        _putenv_s ("VANTOREL_SERVICE_URL", stubUrl().toRawUTF8());
        saved = flowTimings();
        flowTimings().pairingPollIntervalMs = 100;
        flowTimings().sessionQrPollIntervalMs = 100;
    }

    void TearDown() override
    {
        flowTimings() = saved;
        _putenv_s ("VANTOREL_SERVICE_URL", "http://127.0.0.1:9");
    }

private:
    FlowTimings saved;
};
} // namespace

// The window's own requests (the session QR's), the pairing's and the contributor list's, each held in turn
// while the instance goes: the editor first, then the processor (the last one, which waits for workers).
TEST_F (WindowsClosing, DeletingTheInstanceWhileAFlowRequestIsHeldReturnsAtOnce)
{
    struct Case
    {
        const char* what;
        const char* held;
        int arrivals; // of the held kind, counting the session QR's own pairing request
        std::function<void (EditorProbe, VantorelProcessor&)> start;
    };
    const auto nothing = [] (EditorProbe, VantorelProcessor&) {};
    const auto pair = [] (EditorProbe p, VantorelProcessor&) { p.initiatePairing(); };
    const auto openSettings = [] (EditorProbe p, VantorelProcessor&) { p.showUnifiedConnectDialog(); };
    const std::vector<Case> cases{
        { "session QR pairing request", "POST /api/pair/initiate", 1, nothing },
        { "session QR picture", "GET /api/qr/connect", 1, nothing },
        { "session QR poll", "GET /api/pair/w-qr", 1, nothing },
        { "pairing request", "POST /api/pair/initiate", 2, pair },
        { "pairing picture", "GET /qr/pairing.png", 1, pair },
        { "pairing poll", "GET /api/pair/w-pair", 1, pair },
        { "contributor list", "GET /api/session/WCL234/wallets", 1, openSettings },
        { "account names", "GET /api/accounts/aliases", 1,
          [] (EditorProbe p, VantorelProcessor& processor)
          {
              processor.accountIds = { "acc-w1" };
              p.showUnifiedConnectDialog();
          } },
        { "contributor refresh", "GET /api/session/WCL234/wallets", 1,
          [] (EditorProbe p, VantorelProcessor&) { p.refreshContributorData(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Held held (c.held);
        auto processor = std::make_unique<VantorelProcessor>();
        processor->corvaleSessionId = sessionCode;
        auto editor = std::make_unique<VantorelEditor> (*processor);
        c.start (probe (*editor), *processor);
        ASSERT_TRUE (held.arrived (c.arrivals)) << "the service never saw " << held.key;

        double editorMs = 0;
        const auto closingMs = elapsedMs (
            [&]
            {
                editorMs = elapsedMs ([&] { editor.reset(); });
                processor.reset();
            });
        EXPECT_LT (closingMs, closingBoundMs) << "the editor took " << editorMs << " ms";
        std::cout << "[ closing ] " << c.what << ": " << juce::String (closingMs, 1) << " ms\n";
    }
}

// The same through the built VST3, as a host closes it: the session QR's requests start as the editor opens.
TEST_F (WindowsClosing, DeletingTheHostedInstanceWhileTheSessionQrRequestsAreHeldReturnsAtOnce)
{
    for (const auto* held : { "POST /api/pair/initiate", "GET /api/qr/connect", "GET /api/pair/w-qr" })
    {
        SCOPED_TRACE (held);
        Held hold (held);
        PluginHost host;
        auto instance = host.createInstance();
        ASSERT_NE (instance, nullptr) << host.error;
        SessionState state;
        state.corvaleSessionId = sessionCode;
        const auto blob = hostStateFromPluginBlob (encodeState (state));
        instance->setStateInformation (blob.getData(), (int) blob.getSize());

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (hold.arrived (1)) << "the service never saw " << held;

        const auto closingMs = elapsedMs (
            [&]
            {
                editor.reset();
                instance.reset();
            });
        EXPECT_LT (closingMs, closingBoundMs);
        std::cout << "[ closing ] hosted, " << held << ": " << juce::String (closingMs, 1) << " ms\n";
    }
}
