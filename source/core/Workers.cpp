#include "core/Workers.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantorel
{
namespace
{
/** One worker's thread, kept joinable: only a join makes sure the thread has left our code (the job's
    return and std::thread's own state are code of this library too). */
struct Worker
{
    std::thread thread;
    bool done = false;
};

struct WorkerThreads
{
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    std::list<Worker> threads;

    WorkerThreads() = default;

    ~WorkerThreads()
    {
        // Going with the library or the process: finished threads are joined; one that still runs cannot be
        // waited for here any more and is let go.
        for (auto& w : threads)
            if (w.thread.joinable())
            {
                if (w.done && w.thread.get_id() != std::this_thread::get_id())
                    w.thread.join();
                else
                    w.thread.detach();
            }
    }

    /** Takes the threads whose jobs have finished out of the list. Call with the lock held. */
    std::vector<std::thread> takeFinished()
    {
        std::vector<std::thread> finished;
        for (auto it = threads.begin(); it != threads.end();)
        {
            if (it->done)
            {
                finished.push_back (std::move (it->thread));
                it = threads.erase (it);
            }
            else
            {
                ++it;
            }
        }
        return finished;
    }

    WorkerThreads (const WorkerThreads&) = delete;
    WorkerThreads& operator= (const WorkerThreads&) = delete;
};

WorkerThreads& workers()
{
    static WorkerThreads threads;
    return threads;
}

/** Their jobs are done, so each join returns as soon as the thread has left. */
void join (std::vector<std::thread> finished)
{
    for (auto& t : finished)
    {
        if (! t.joinable())
            continue;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void finishedOne (Worker* worker)
{
    auto& w = workers();
    const std::lock_guard<std::mutex> guard (w.lock);
    if (worker != nullptr)
        worker->done = true;
    if (--w.running == 0)
        w.idle.notify_all();
}
} // namespace

bool launchWorker (std::function<void()> job)
{
    auto& w = workers();
    std::vector<std::thread> finished;
    bool launched = false;
    {
        const std::lock_guard<std::mutex> guard (w.lock);
        finished = w.takeFinished();

        auto& worker = w.threads.emplace_back();
        ++w.running;
        try
        {
            // The thread cannot mark itself done before this lock is released, so `worker` is set up by then.
            worker.thread = std::thread (
                [job = std::move (job), self = &worker]() mutable
                {
                    job();
                    // The job's captures may run our code as they go (the last reference to a processor link,
                    // for one): they are destroyed before the count says this worker is done.
                    job = nullptr;
                    finishedOne (self);
                });
            launched = true;
        }
        catch (const std::system_error&)
        {
            w.threads.pop_back();
            if (--w.running == 0)
                w.idle.notify_all();
        }
    }

    join (std::move (finished));
    return launched;
}

bool waitForWorkers (int timeoutMs)
{
    auto& w = workers();
    std::vector<std::thread> finished;
    bool none = false;
    {
        std::unique_lock<std::mutex> guard (w.lock);
        none = w.idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&w] { return w.running == 0; });
        finished = w.takeFinished();
    }
    join (std::move (finished));
    return none;
}

} // namespace vantorel
