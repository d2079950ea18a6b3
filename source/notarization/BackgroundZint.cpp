#include "core/FileTimes.h"
#include "core/VantorelProcessor.h"
#include "core/Workers.h"
#include "notarization/ZintJob.h"
#include "notarization/ZintRetry.h"

// The background path of a Zint, started by the watcher and by a closing editor. The message thread
// only flags the Zint, makes sure there is a session code and copies what the worker needs; reading,
// hashing, the upload and the manifest request all happen on the worker, so the host never stalls.

void VantorelProcessor::applyBackgroundResult (bool succeeded, bool worthRetrying, int attempt,
                                               const juce::String& fingerprint)
{
    const auto file = vantorel::fileAtPath (selectedFilePath);
    const auto exists = file.existsAsFile();
    if (exists)
        lastNotarizationTimeMs = vantorel::modificationTimeMs (file);

    zintRetry.reset();
    if (succeeded)
    {
        backgroundNotarizationStatus = 2;
        ++notarizationCount;
        lastNotarizationHash = fingerprint;
        contributorsChanged = false;
        return;
    }

    backgroundNotarizationStatus = -1;

    // A save made while the service was away is tried again later, until the file changes or the service
    // says no.
    if (worthRetrying && exists)
    {
        const auto now = (juce::int64) juce::Time::getMillisecondCounterHiRes();
        zintRetry =
            ZintRetry{ selectedFilePath, lastNotarizationTimeMs,
                       now + vantorel::zintRetryDelayMs (attempt, vantorel::currentZintRetryBaseDelayMs()), attempt };
    }
}

void VantorelProcessor::dropZintRetry()
{
    zintRetry.reset();
}

void VantorelProcessor::backgroundNotarize()
{
    startBackgroundZint (0);
}

void VantorelProcessor::startBackgroundZint (int attempt)
{
    if (isNotarizing.exchange (true))
        return;

    zintRetry.reset();

    if (corvaleSessionId.isEmpty())
        corvaleSessionId = generateSessionCode();

    auto job = vantorel::makeZintJob (*this, vantorel::ZintPath::background, selectedFilePath);

    const auto launched = vantorel::launchWorker (
        [job = std::move (job), link = link, attempt]
        {
            const auto result = vantorel::runZint (job);
            // The answer (up to the answer cap) is read here, so the message thread only gets the outcome.
            juce::String fingerprint;
            const auto outcome = vantorel::zintOutcome (result, fingerprint);

            // The processor may be gone: its destructor stops waiting after about ten seconds.
            {
                const std::lock_guard<std::mutex> guard (link->lock);
                if (auto* p = link->processor)
                    p->isNotarizing = false;
            }

            juce::MessageManager::callAsync (
                [link, outcome, attempt, fingerprint]
                {
                    const std::lock_guard<std::mutex> guard (link->lock);
                    if (auto* p = link->processor)
                        p->applyBackgroundResult (outcome == vantorel::ZintOutcome::succeeded,
                                                  outcome == vantorel::ZintOutcome::unavailable, attempt, fingerprint);
                });
        });

    if (! launched)
    {
        isNotarizing = false;
        backgroundNotarizationStatus = -1;
    }
}
