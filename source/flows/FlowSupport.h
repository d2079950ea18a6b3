#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class VantorelEditor;

namespace vantorel
{

/** The waits of the account flows' polls and retries. Tests shorten them; the product never changes them. */
struct FlowTimings
{
    int pairingPollIntervalMs = 2000;
    int sessionQrSecondAttemptDelayMs = 2000;
    int sessionQrThirdAttemptDelayMs = 5000;
    int sessionQrPollIntervalMs = 2000;
};

FlowTimings& flowTimings();

/** Runs a job on its own detached thread. Jobs are counted so that unloading the plug-in can wait for them
    instead of pulling the code out from under a running request. */
void launchWorker (std::function<void()> job);

/** Waits until no worker job runs any more, at most the given time; true when none runs. */
bool waitForWorkers (int timeoutMs);

/** A step for the message thread that runs only while the editor exists and is not shutting down. */
void postToEditor (VantorelEditor* editor, std::shared_ptr<std::atomic<bool>> alive,
                   std::function<void (VantorelEditor&)> step);

/** Sleeps in short slices; returns early (false) once `keepGoing` turns false. */
bool sleepWhile (int milliseconds, const std::function<bool()>& keepGoing);

} // namespace vantorel
