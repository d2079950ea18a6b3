#include "flows/FlowSupport.h"

#include "editor/VantorelEditor.h"

namespace vantorel
{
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

void postToEditor (VantorelEditor* editor, std::shared_ptr<std::atomic<bool>> alive,
                   std::function<void (VantorelEditor&)> step)
{
    juce::MessageManager::callAsync (
        [editor, alive = std::move (alive), step = std::move (step)]
        {
            if (! alive->load() || editor->isShuttingDown.load())
                return;
            step (*editor);
        });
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
        juce::Thread::sleep ((int) juce::jmin (left, 50.0));
    }
}

} // namespace vantorel
