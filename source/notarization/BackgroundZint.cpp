#include "core/FileTimes.h"
#include "core/VantorelProcessor.h"
#include "core/Workers.h"
#include "notarization/ZintJob.h"

// The background path of a Zint, started by the watcher and by a closing editor. The message thread
// only flags the Zint, makes sure there is a session code and copies what the worker needs; reading,
// hashing, the upload and the manifest request all happen on the worker, so the host never stalls.

namespace
{
void applyBackgroundResult (VantorelProcessor& p, bool succeeded, const juce::String& fingerprint)
{
    if (const auto file = vantorel::fileAtPath (p.selectedFilePath); file.existsAsFile())
        p.lastNotarizationTimeMs = vantorel::modificationTimeMs (file);

    if (succeeded)
    {
        p.backgroundNotarizationStatus = 2;
        ++p.notarizationCount;
        p.lastNotarizationHash = fingerprint;
        p.contributorsChanged = false;
    }
    else
    {
        p.backgroundNotarizationStatus = -1;
    }
}
} // namespace

void VantorelProcessor::backgroundNotarize()
{
    if (isNotarizing.exchange (true))
        return;

    if (corvaleSessionId.isEmpty())
        corvaleSessionId = generateSessionCode();

    auto job = vantorel::makeZintJob (*this, vantorel::ZintPath::background, selectedFilePath);

    const auto launched = vantorel::launchWorker (
        [job = std::move (job), link = link]
        {
            const auto result = vantorel::runZint (job);
            // The answer (up to the answer cap) is read here, so the message thread only gets the outcome.
            juce::String fingerprint;
            const auto succeeded = vantorel::zintSucceeded (result, fingerprint);

            // The processor may be gone: its destructor stops waiting after about ten seconds.
            {
                const std::lock_guard<std::mutex> guard (link->lock);
                if (auto* p = link->processor)
                    p->isNotarizing = false;
            }

            juce::MessageManager::callAsync (
                [link, succeeded, fingerprint]
                {
                    const std::lock_guard<std::mutex> guard (link->lock);
                    if (auto* p = link->processor)
                        applyBackgroundResult (*p, succeeded, fingerprint);
                });
        });

    if (! launched)
    {
        isNotarizing = false;
        backgroundNotarizationStatus = -1;
    }
}
