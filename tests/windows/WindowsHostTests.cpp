// The Windows build through the host boundary under Wine: what differs from Linux (the editor drawn with
// GDI into the plug-in's own window, the account store under the roaming application-data folder, native
// file times and computer name). The checks shared with Linux come from tests/integration.
#include "ScreenCapture.h"
#include "core/FileTimes.h"
#include "flows/DeviceName.h"
#include "support/PixelProbe.h"
#include "support/PluginHost.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

using namespace vantorel;
using namespace vantorel::test;

namespace
{
juce::File storeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vantorel");
}
} // namespace

// The main view's fixed shapes, read back from the screen: the plug-in's copy of JUCE draws them into
// its own child window. Twenty rounds catch a window or a timer that outlives its editor.
TEST (WindowsHostEditor, OpensDrawsAndClosesTwentyTimes)
{
    PluginHost host;
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr) << host.error;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 900, 200));

        editor->setTopLeftPosition (60, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (false);

        const juce::Rectangle<int> area (editor->getScreenX(), editor->getScreenY(), 900, 200);
        juce::Image image;
        // The same probes as the Linux snapshot, with more room on the smoothed shapes for GDI's copy.
        EXPECT_TRUE (pumpUntil ([&] { return (bool) showsIdleMainView (image = captureScreen (area), 8); },
                                [&] { return juce::String (showsIdleMainView (image, 8).message()); }, 10000));

        editor->setVisible (false);
        editor.reset();
        pumpFor (30);
    }
}

// The store is "Vantorel/accounts.json" in the roaming application-data folder, and an older
// "wallets.json" there moves to it as soon as an instance starts.
TEST (WindowsHostAccountStore, LivesInTheRoamingApplicationDataFolder)
{
    const auto* appData = std::getenv ("APPDATA");
    ASSERT_NE (appData, nullptr);
    EXPECT_EQ (storeFolder().getParentDirectory(), juce::File (appData));
    EXPECT_TRUE (storeFolder().getFullPathName().containsIgnoreCase ("\\AppData\\Roaming\\Vantorel"))
        << storeFolder().getFullPathName();

    storeFolder().deleteRecursively();
    ASSERT_TRUE (storeFolder().createDirectory());
    ASSERT_TRUE (storeFolder()
                     .getChildFile ("wallets.json")
                     .replaceWithText (R"({"wallets": ["acc-w"], "primaryWallets": ["acc-w"]})"));

    {
        PluginHost host;
        auto instance = host.createInstance();
        ASSERT_NE (instance, nullptr) << host.error;
    }

    const auto store = storeFolder().getChildFile ("accounts.json");
    ASSERT_TRUE (store.existsAsFile());
    const auto text = store.loadFileAsString();
    const auto json = juce::JSON::parse (text);
    ASSERT_TRUE (json["accounts"].isArray());
    EXPECT_EQ (json["accounts"].size(), 1);
    EXPECT_EQ (json["accounts"][0].toString(), "acc-w");
    EXPECT_EQ (json["primaryAccounts"][0].toString(), "acc-w");
    EXPECT_TRUE (text.contains ("\r\n"));
    storeFolder().deleteRecursively();
}

// Millisecond modification times, written and read with the system's own calls.
TEST (WindowsFileTimes, MillisecondsRoundTripThroughTheFileSystem)
{
    TempDir temp;
    const auto file = temp.write ("Song.als", "content");
    for (const juce::int64 ms : { (juce::int64) 1700000000123, (juce::int64) 1700000000999, (juce::int64) 1700000001000,
                                  (juce::int64) 86400001, (juce::int64) 2000000000007 })
    {
        ASSERT_TRUE (setModificationTimeMs (file, ms)) << ms;
        EXPECT_EQ (modificationTimeMs (file), ms);
        EXPECT_EQ (file.getLastModificationTime().toMilliseconds(), ms); // what JUCE reads agrees
    }
    EXPECT_EQ (modificationTimeMs (temp.file ("missing.als")), 0);
    EXPECT_FALSE (setModificationTimeMs (temp.file ("missing.als"), 1700000000123));
}

TEST (WindowsDeviceName, ComputerNameIsTheSystemsName)
{
    const auto name = computerName();
    EXPECT_TRUE (name.isNotEmpty());
    EXPECT_EQ (name, computerNameFromHostName (juce::SystemStats::getComputerName()));
}
