/*
 * Shared helpers of the account flows: a poster that runs a step only while its open flag still
 * holds, process-wide timings and worker launcher, and a sleep that ends once its condition fails.
 */
#include "flows/FlowSupport.h"

namespace vantorel
{

void StepPoster::post (std::function<void()> step) const
{
    juce::MessageManager::callAsync (
        [open = open, step = std::move (step)]
        {
            // The flag is read when the step runs, so a step queued before the flag was cleared is
            // dropped.
            if (open->load())
                step();
        });
}

FlowTimings& flowTimings()
{
    static FlowTimings timings;
    return timings;
}

FlowLauncher& flowLauncher()
{
    static FlowLauncher launcher = [] (std::function<void()> job) { return launchWorker (std::move (job)); };
    return launcher;
}

bool launchFlowWorker (std::function<void()> job)
{
    return flowLauncher() (std::move (job));
}

bool sleepWhile (int milliseconds, const std::function<bool()>& keepGoing)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    for (;;)
    {
        if (! keepGoing())
            return false;
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return true;
        // Slices of at most 50 ms, so `keepGoing` is checked at least that often.
        juce::Thread::sleep ((int) juce::jmin (left, 50.0));
    }
}

} // namespace vantorel
