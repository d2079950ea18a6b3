#include "core/FileTimes.h"
#include "core/SessionState.h"
#include "support/FakeCorvaleService.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace vantorel;
using namespace vantorel::test;

// The watcher as a host sees it: the built VST3 bundle loaded through JUCE's VST3 hosting, its state set
// through setStateInformation, and the saves of the session file noticed by the processor's own timer,
// whether or not an editor was ever attached. The plug-in carries its own copy of JUCE with its own
// message thread: on Linux that is the host's run loop while an editor is attached and an internal
// thread otherwise, so the timer must keep running across that hand-over.

namespace
{
constexpr juce::int64 restoredTimeMs = 1700000000000;

// A JUCE application installs an X error handler that ignores errors, and so does any real host; a
// console test has none, and Xlib's default one exits on the first error (for example a window property
// asked for by an atom that Xvfb, with no window manager, never created).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

class HostBoundaryAutoZint : public FakeServiceTest
{
protected:
    TempDir temp;
    juce::File session;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    XErrorHandler previousXErrorHandler = nullptr;

    void SetUp() override
    {
        previousXErrorHandler = XSetErrorHandler (ignoreXError);
        service.on ("PUT", "/api/notarize/upload-als",
                    Reply::json (std::string (R"({"success": true, "fileKey": "k"})")));
        service.on ("POST", "/api/notarize",
                    Reply::json (std::string (R"({"success": true, "fingerprintHash": "fp"})")));

        session = temp.write ("Project/Song.als", "session content");
        ASSERT_TRUE (setModificationTimeMs (session, restoredTimeMs));

        formats.addFormat (new juce::VST3PluginFormat());
        const juce::File bundle (VANTOREL_VST3_BUNDLE);
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> types;
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1);
        EXPECT_EQ (types[0]->name, "Vantorel");

        juce::String error;
        instance = formats.createPluginInstance (*types[0], 44100.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        // Let a Zint in flight finish before the instance goes.
        pumpFor (300);
        instance.reset();
        pumpFor (50);
        XSetErrorHandler (previousXErrorHandler);
    }

    void restoreWatchingSession() { vantorel::test::restoreWatchingSession (*instance, session, restoredTimeMs); }

    size_t zintsArrived() const { return service.requestsTo ("POST", "/api/notarize").size(); }

    /** The Zint count in the state the host would save. */
    int zintsCounted() const
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        const auto blob = pluginBlobFromHostState (state);
        const auto decoded = decodeState (blob.getData(), blob.getSize());
        return decoded.has_value() ? decoded->notarizationCount : -1;
    }

    /** Saves the file and waits until a Zint of it reached the service and was counted. */
    ::testing::AssertionResult saveBringsAZint (juce::int64 savedAtMs)
    {
        const auto arrivedBefore = zintsArrived();
        const auto countedBefore = zintsCounted();
        EXPECT_TRUE (setModificationTimeMs (session, savedAtMs));
        return pumpUntil ([&] { return zintsArrived() > arrivedBefore && zintsCounted() > countedBefore; },
                          [&]
                          {
                              return juce::String ((int) zintsArrived()) +
                                     " Zints arrived (before: " + juce::String ((int) arrivedBefore) + "), count " +
                                     juce::String (zintsCounted()) + " (before: " + juce::String (countedBefore) + ")";
                          });
    }
};
} // namespace

TEST_F (HostBoundaryAutoZint, SaveIsNotarizedWithNoEditorEverOpened)
{
    restoreWatchingSession();
    pumpFor (700); // the restored state reaches the processor and a tick passes with nothing to do
    EXPECT_EQ (zintsArrived(), 0u);

    EXPECT_TRUE (saveBringsAZint (restoredTimeMs + 5000));
    const auto arrived = service.requestsTo ("POST", "/api/notarize");
    ASSERT_FALSE (arrived.empty());
    const auto manifest = arrived.back().bodyJson();
    EXPECT_EQ (manifest["sessionFilePath"].toString(), session.getFullPathName());
    EXPECT_EQ (manifest["accountId"].toString(), "acc-1");
}

TEST_F (HostBoundaryAutoZint, SaveIsNotarizedAfterTheEditorWasOpenedAndClosed)
{
    restoreWatchingSession();

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true); // attaches the plug-in's view: its messages now run on this thread
        pumpFor (700);
        EXPECT_EQ (zintsArrived(), 0u);
        EXPECT_TRUE (saveBringsAZint (restoredTimeMs + 2000));
        editor->setVisible (false);
    } // deleted here: the plug-in's view is removed and its messages go back to its own thread
    pumpFor (100);

    const auto afterClosing = zintsArrived();
    EXPECT_TRUE (saveBringsAZint (restoredTimeMs + 5000));
    EXPECT_TRUE (saveBringsAZint (restoredTimeMs + 9000));
    EXPECT_EQ (zintsArrived(), afterClosing + 2);
}
