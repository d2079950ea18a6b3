/*
 * Checks that the processor's state can be saved and restored on a host thread while the message
 * thread changes the model. Snapshots taken during changes must stay consistent and decodable. A
 * restore made on another thread must reach the model once messages are pumped. Creating the
 * editor must apply a restore that is still waiting. Each test builds its own VantorelProcessor,
 * and the message loop is pumped through the test helpers.
 */
#include "core/SessionState.h"
#include "core/VantorelProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vantorel;

// The host may call the state functions on its own thread while the message thread changes the model.
TEST (StateThreads, HostThreadSeesConsistentSnapshotsWhileTheModelChanges)
{
    VantorelProcessor p;
    std::atomic<bool> stop{ false };
    std::atomic<int> reads{ 0 }, torn{ 0 }, undecodable{ 0 };

    std::thread host (
        [&]
        {
            while (! stop)
            {
                juce::MemoryBlock blob;
                p.getStateInformation (blob);
                const auto s = decodeState (blob.getData(), blob.getSize());
                // A snapshot counts as torn when its fields come from different loop steps: a
                // count of 7 must come with 7.als and /s/7.als.
                if (! s.has_value())
                    ++undecodable;
                else if (s->sessionFileName != juce::String (s->notarizationCount) + ".als" ||
                         s->selectedFilePath != "/s/" + s->sessionFileName)
                    ++torn;
                ++reads;
            }
        });

    // The three fields are written one after another with no lock here, then runTimerTick and a
    // one-millisecond dispatch let the processor act on them; the host thread must never see a
    // mixed set.
    for (int i = 1; i <= 300; ++i)
    {
        p.notarizationCount = i;
        p.sessionFileName = juce::String (i) + ".als";
        p.selectedFilePath = "/s/" + p.sessionFileName;
        p.runTimerTick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // Waiting for more than 20 host reads makes the checks rest on reads that overlapped the
    // writes; the host thread is stopped and joined before the processor it reads goes out of
    // scope.
    const auto enoughReads =
        test::pumpUntil ([&] { return reads.load() > 20; }, [&] { return juce::String (reads.load()) + " reads"; });
    stop = true;
    host.join();

    EXPECT_TRUE (enoughReads);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (undecodable.load(), 0);
}

TEST (StateThreads, StateRestoredOnAnotherThreadReachesTheModel)
{
    VantorelProcessor p;
    SessionState s;
    s.selectedFilePath = "/x/Restored.als";
    s.sessionFileName = "Restored.als";
    s.notarizationCount = 12;
    s.corvaleSessionId = "HJKLMN";
    const auto blob = encodeState (s);

    std::thread host (
        [&]
        {
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            // What the host reads back right away is what it restored, even before the message thread ran.
            juce::MemoryBlock back;
            p.getStateInformation (back);
            EXPECT_EQ (back, blob);
        });

    // The model only changes as the message loop runs, so messages are dispatched until the count
    // of 12 arrives; the host thread's own checks finish before the join returns.
    const auto reached = test::pumpUntil ([&] { return p.notarizationCount == 12; },
                                          [&] { return "a count of " + juce::String (p.notarizationCount); });
    host.join();
    ASSERT_TRUE (reached);
    // Pumping a little longer lets anything still queued reach the model before the whole model is
    // compared with what was encoded.
    test::pumpFor (20);

    EXPECT_EQ (p.captureState(), s);
}

TEST (StateThreads, EditorCreationAppliesAWaitingRestore)
{
    VantorelProcessor p;
    SessionState s;
    s.notarizationCount = 5;
    s.corvaleSessionId = "ABCDEF";
    const auto blob = encodeState (s);
    std::thread host ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();

    // No message has been dispatched yet: the editor must still see the restored state.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    // Only setStateInformation ran, on the host thread, and no message was dispatched, so these
    // values reached the model through createEditor itself.
    EXPECT_EQ (p.notarizationCount, 5);
    EXPECT_EQ (p.corvaleSessionId, "ABCDEF");
}
