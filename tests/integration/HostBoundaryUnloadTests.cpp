// A host that unloads the plug-in's code as soon as it has deleted the last instance (scanners do), while the
// window's workers are still leaving: no thread of ours may be left running in code that is gone.
#include "core/SessionState.h"
#include "support/FakeCorvaleService.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <iostream>
#include <sys/utsname.h>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
/** The shared library inside the VST3 bundle, where JUCE's VST3 hosting opens it on Linux. */
juce::File bundleLibrary()
{
    utsname machine{};
    uname (&machine);
    const juce::File bundle (VANTOREL_VST3_BUNDLE);
    return bundle.getChildFile ("Contents")
        .getChildFile (juce::String (machine.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

bool libraryIsLoaded (const juce::File& library)
{
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose (handle);
    return true;
}

int threadsOfThisProcess()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

int rounds()
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("VANTOREL_UNLOAD_ROUNDS", {}).getIntValue();
    return fromEnv > 0 ? fromEnv : 12;
}
} // namespace

class HostBoundaryUnload : public FakeServiceTest
{
};

// Each round: load the module, create an instance with its window open, let the window's first requests reach
// a service that holds them, close the window, delete the instance and unload the module at once. The
// requests were cancelled with the window; the last instance waits for their threads, so by the time the
// module is gone none of them is left in it (a thread still returning into unmapped code crashes the host).
TEST_F (HostBoundaryUnload, DeletingTheLastInstanceThenUnloadingTheModuleInALoop)
{
    if (juce::String (VANTOREL_VST3_BUNDLE).isEmpty())
        GTEST_SKIP() << "this build has no plug-in";

    const auto library = bundleLibrary();
    ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();

    // The session QR code's pairing request stalls; a request that got through gets a pairing whose poll
    // and picture stall in turn.
    service.on ("POST", "/api/pair/initiate",
                Reply::json (std::string (R"({"success":true,"pairingId":"ul-1"})")).withDelay (50));
    service.on ("GET", "/api/qr/connect", Reply::hold());
    service.on ("GET", "/api/pair/ul-1", Reply::hold());

    const auto total = rounds();
    int unloaded = 0;
    int threadsAfterFirstRound = 0;
    for (int round = 0; round < total; ++round)
    {
        SCOPED_TRACE (round);
        service.clearRequests();
        {
            PluginHost host;
            auto instance = host.createInstance();
            ASSERT_NE (instance, nullptr) << host.error;
            SessionState state;
            state.corvaleSessionId = "ULCODE";
            state.accountIds = { "acc-1" };
            state.isAccountConnected = true;
            const auto blob = hostStateFromPluginBlob (encodeState (state));
            instance->setStateInformation (blob.getData(), (int) blob.getSize());

            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return service.requestCount() >= 1; }, 15000));
            // Vary the moment of closing against the stalled answers.
            pumpFor (round % 4 * 20);

            editor.reset();
            const auto started = juce::Time::getMillisecondCounterHiRes();
            instance.reset();
            // The cancelled requests end within moments; the last instance waits for their threads only.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
        }
        // Whatever the host side still had posted for the instance, then the module itself: JUCE's hosting
        // keeps every module it opened until shutdown, which a scanner's shutdown is.
        pumpFor (10);
        juce::DeletedAtShutdown::deleteAll();

        if (! libraryIsLoaded (library))
            ++unloaded;
        service.releaseHeld();

        // No thread is left behind by a round: the plug-in's workers and its message thread are gone with it.
        // JUCE's threads are detached, so one whose work has returned can still be listed for a moment while
        // the system tears it down; only a thread that stays counts.
        if (round == 0)
            threadsAfterFirstRound = threadsOfThisProcess();
        else
            EXPECT_TRUE (pumpUntil ([&] { return threadsOfThisProcess() <= threadsAfterFirstRound; },
                                    [&] {
                                        return juce::String (threadsOfThisProcess()) + " threads against " +
                                               juce::String (threadsAfterFirstRound);
                                    },
                                    3000));
    }

    // A library built with g++ carries GNU unique symbols (from libstdc++'s templates), which makes the loader
    // keep it mapped after its last dlclose; then the rounds cannot show code that goes away under a thread.
    std::cout << "[ module    ] unloaded in " << unloaded << " of " << total << " rounds" << std::endl;
}
