#pragma once

#include "core/Workers.h"
#include "flows/FlowHost.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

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

/** Starts a flow's worker; false when no thread could be started. Tests replace it to refuse; the product
    always uses launchWorker. */
using FlowLauncher = std::function<bool (std::function<void()>)>;
FlowLauncher& flowLauncher();
bool launchFlowWorker (std::function<void()> job);

/** Sleeps in short slices; returns early (false) once `keepGoing` turns false. */
bool sleepWhile (int milliseconds, const std::function<bool()>& keepGoing);

} // namespace vantorel
