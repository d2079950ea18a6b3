/*
 * Checks the wait on worker jobs. waitForWorkers must return true only once a launched job and
 * everything it captured are destroyed. It must return false when its timeout passes while a job
 * still runs. Each test first waits out leftovers from earlier tests, so only its own job is
 * counted.
 */
#include "core/Workers.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace vantorel;

namespace
{
/** A capture whose destructor takes a while, like the last reference to something that cleans up. */
struct SlowToDestroy
{
    std::shared_ptr<std::atomic<bool>> destroyed;
    ~SlowToDestroy()
    {
        // An instance with no flag has nothing to report, so it skips the delay.
        if (destroyed == nullptr)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        destroyed->store (true);
    }
};
} // namespace

TEST (WorkersThreads, CountDropsOnlyAfterTheJobAndItsCapturesAreGone)
{
    ASSERT_TRUE (waitForWorkers (test::scaled (5000)));
    const auto destroyed = std::make_shared<std::atomic<bool>> (false);
    auto capture = std::make_shared<SlowToDestroy>();
    capture->destroyed = destroyed;

    ASSERT_TRUE (launchWorker ([capture = std::move (capture)] {}));
    ASSERT_TRUE (waitForWorkers (test::scaled (5000)));
    // The 300 ms destructor runs only when the lambda holding the last reference is destroyed, so
    // true here shows the wait covered that teardown too.
    EXPECT_TRUE (destroyed->load());
}

TEST (WorkersThreads, WaitTimesOutWhileAJobRuns)
{
    ASSERT_TRUE (waitForWorkers (test::scaled (5000)));
    std::atomic<bool> release{ false };
    ASSERT_TRUE (launchWorker (
        [&release]
        {
            for (int i = 0; i < 500 && ! release.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }));
    // Unless released, the job loops up to 500 times 10 ms, about five seconds, so a 50 ms wait
    // must time out.
    EXPECT_FALSE (waitForWorkers (50));
    release = true;
    EXPECT_TRUE (waitForWorkers (test::scaled (5000)));
}
