#include "core/Workers.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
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

void finishedOne()
{
    auto& count = workers();
    const std::lock_guard<std::mutex> guard (count.lock);
    if (--count.running == 0)
        count.idle.notify_all();
}
} // namespace

bool launchWorker (std::function<void()> job)
{
    {
        auto& w = workers();
        const std::lock_guard<std::mutex> guard (w.lock);
        ++w.running;
    }

    try
    {
        std::thread (
            [job = std::move (job)]() mutable
            {
                job();
                // The job's captures may run our code as they go (the last reference to a processor link,
                // for one): they are destroyed before the count says this worker is done.
                job = nullptr;
                finishedOne();
            })
            .detach();
        return true;
    }
    catch (const std::system_error&)
    {
        finishedOne();
        return false;
    }
}

bool waitForWorkers (int timeoutMs)
{
    auto& w = workers();
    std::unique_lock<std::mutex> guard (w.lock);
    return w.idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&w] { return w.running == 0; });
}

} // namespace vantorel
