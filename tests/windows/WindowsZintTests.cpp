// A background Zint of the Windows build under Wine against corvale-dev running natively on 127.0.0.1:
// the file goes up through WinHTTP, the manifest through juce::URL, and the service keeps the Zint.
// Run by with-corvale-dev, which starts the service and names it in VANTOREL_SERVICE_URL.
#include "core/FileTimes.h"
#include "core/SessionState.h"
#include "notarization/SessionHash.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
constexpr juce::int64 restoredTimeMs = 1700000000000;

int notarizationCountOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto blob = pluginBlobFromHostState (hostState);
    const auto model = decodeState (blob.getData(), blob.getSize());
    return model.has_value() ? model->notarizationCount : -1;
}
} // namespace

TEST (WindowsZint, BackgroundZintIsKeptByTheDevelopmentService)
{
    const juce::String serviceUrl (std::getenv ("VANTOREL_SERVICE_URL"));
    ASSERT_TRUE (serviceUrl.startsWith ("http://127.0.0.1:") && ! serviceUrl.endsWith (":9")) << serviceUrl;

    TempDir temp;
    const auto session = temp.file ("Project/Windows Song.als");
    session.getParentDirectory().createDirectory();
    juce::MemoryBlock content (3 * 1024 * 1024 + 17);
    juce::Random random (7);
    for (size_t i = 0; i < content.getSize(); ++i)
        content[i] = (char) random.nextInt (256);
    ASSERT_TRUE (session.replaceWithData (content.getData(), content.getSize()));
    ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs));

    PluginHost host;
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr) << host.error;

    restoreWatchingSession (*instance, session, restoredTimeMs, "acc-win", "WNZ234");
    pumpFor (700);
    EXPECT_EQ (notarizationCountOf (*instance), 0);

    // A save: the processor's timer notices it and the Zint goes out.
    ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs + 5000));
    EXPECT_TRUE (pumpUntil ([&] { return notarizationCountOf (*instance) == 1; }, 30000));

    // The service has the uploaded file (its hash checked against the manifest's) and the fingerprint.
    juce::URL catalog (serviceUrl + "/?code=WNZ234");
    const auto page = catalog.readEntireTextStream();
    EXPECT_TRUE (page.contains (sessionHash (content.getData(), content.getSize()))) << page;
    EXPECT_TRUE (page.contains ("checked against the file"));
    EXPECT_TRUE (page.contains ("Windows Song.als"));
    EXPECT_TRUE (page.contains ("acc-win"));

    pumpFor (300);
    instance.reset();
}
