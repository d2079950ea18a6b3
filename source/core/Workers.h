#pragma once

#include <functional>

namespace vantorel
{

/** Runs a job on its own thread. The threads stay joinable and jobs are counted, so that the last processor
    going away (and with it, maybe, the plug-in's code) can wait for running requests and then for their
    threads to leave, instead of pulling the code out from under them. Threads of finished jobs are joined
    here too. Returns false when no thread could be started. (JUCE 7.0.5's Thread::launch can unlock a mutex
    of a thread that has already finished and deleted itself, so it is not used for workers.) */
bool launchWorker (std::function<void()> job);

/** Waits until no worker job runs any more, at most the given time, then joins the threads of the jobs that
    have finished; true when none runs. Once it returns true, no worker thread is in our code any more. */
bool waitForWorkers (int timeoutMs);

} // namespace vantorel
