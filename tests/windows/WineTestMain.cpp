// gtest main for the Windows test program, run under Wine: the test thread is JUCE's message thread.
#include "core/Workers.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // Nothing listens on the discard port: a test that forgets its service fails fast instead of reaching
    // a real one. The Zint test names its own.
    if (std::getenv ("VANTOREL_SERVICE_URL") == nullptr)
        _putenv_s ("VANTOREL_SERVICE_URL", "http://127.0.0.1:9");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        vantorel::waitForWorkers (vantorel::test::scaled (20000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    return result;
}
