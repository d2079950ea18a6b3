// gtest main for every test program: the test thread is JUCE's message thread, and each run gets its
// own home folder so that nothing touches the user's account store.
#include "core/Workers.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // Hosted plug-in windows are driven from more than one thread.
    XInitThreads();
    // JUCE installs its own X error handler only in standalone apps. Without a window manager (plain Xvfb)
    // some window-manager atoms do not exist, and Xlib's default handler would end the run on the first
    // desktop window.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    const auto home = juce::File::createTempFile ("vantorel-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    // Nothing listens on the discard port: a test that forgets its fake service fails fast instead of
    // reaching a real one.
    setenv ("VANTOREL_SERVICE_URL", "http://127.0.0.1:9", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        // Requests still under way in detached workers must end before JUCE's statics go.
        vantorel::waitForWorkers (vantorel::test::scaled (20000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    home.deleteRecursively();
    return result;
}
