#pragma once

#include <functional>

namespace vantorel
{

/** Runs a job on its own detached thread. Jobs are counted, so that the last processor going away (and with
    it, maybe, the plug-in's code) can wait for running requests instead of pulling the code out from under
    them. Returns false when no thread could be started. (JUCE 7.0.5's Thread::launch can unlock a mutex of a
    thread that has already finished and deleted itself, so it is not used for workers.) */
bool launchWorker (std::function<void()> job);

/** Waits until no worker job runs any more, at most the given time; true when none runs. */
bool waitForWorkers (int timeoutMs);

} // namespace vantorel
