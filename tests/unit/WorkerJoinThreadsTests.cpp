#include "core/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantorel;

namespace
{
/** Set by the thread's own exit, after the job, its captures and the thread's state object are gone: the
    last thing a thread does before it has left our code. */
std::atomic<int> threadsLeft{ 0 };

struct AtThreadExit
{
    int delayMs = 0;
    ~AtThreadExit()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        ++threadsLeft;
    }
};

void markThreadExit (int delayMs)
{
    thread_local AtThreadExit atExit;
    atExit.delayMs = delayMs;
}
} // namespace

// A host may unload the plug-in as soon as the last instance has waited for its workers: by then every
// worker thread has left, not only finished its job.
TEST (WorkerJoinThreads, WaitReturnsOnlyOnceEveryThreadHasLeft)
{
    ASSERT_TRUE (waitForWorkers (5000));
    for (const int count : { 1, 8 })
    {
        SCOPED_TRACE (count);
        threadsLeft = 0;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (launchWorker ([] { markThreadExit (150); }));
        ASSERT_TRUE (waitForWorkers (5000));
        EXPECT_EQ (threadsLeft.load(), count);
    }
}

// Threads of finished jobs are joined as new ones start, so a long-lived process does not gather them.
TEST (WorkerJoinThreads, FinishedThreadsAreJoinedWhenTheNextStarts)
{
    ASSERT_TRUE (waitForWorkers (5000));
    threadsLeft = 0;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (launchWorker ([] { markThreadExit (0); }));
    ASSERT_TRUE (waitForWorkers (5000));
    EXPECT_EQ (threadsLeft.load(), 50);

    // Jobs started from jobs, as flows do (a worker's step starts the next worker), and a wait from a worker.
    std::atomic<int> inner{ 0 };
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (launchWorker (
            [&inner]
            {
                launchWorker ([&inner] { ++inner; });
                waitForWorkers (0);
            }));
    ASSERT_TRUE (waitForWorkers (5000));
    EXPECT_EQ (inner.load(), 10);
}
