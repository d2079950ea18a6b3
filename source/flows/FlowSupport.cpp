#include "flows/FlowSupport.h"

#include "editor/VantorelEditor.h"

#include <condition_variable>
#include <thread>

namespace vantorel
{
namespace
{
struct WorkerCount
{
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

WorkerCount& workers()
{
    static WorkerCount count;
    return count;
}

// Unloading the plug-in destroys this object; give running requests a moment to finish first.
struct WaitForWorkersAtUnload
{
    ~WaitForWorkersAtUnload() { waitForWorkers (12000); }
} waitAtUnload;
} // namespace

FlowTimings& flowTimings()
{
    static FlowTimings timings;
    return timings;
}

void launchWorker (std::function<void()> job)
{
    auto& w = workers();
    {
        const std::lock_guard<std::mutex> guard (w.lock);
        ++w.running;
    }

    std::thread (
        [job = std::move (job)]
        {
            job();
            auto& count = workers();
            const std::lock_guard<std::mutex> guard (count.lock);
            if (--count.running == 0)
                count.idle.notify_all();
        })
        .detach();
}

bool waitForWorkers (int timeoutMs)
{
    auto& w = workers();
    std::unique_lock<std::mutex> guard (w.lock);
    return w.idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&w] { return w.running == 0; });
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
