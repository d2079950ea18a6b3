#include "core/FileTimes.h"
#include "core/VantorelProcessor.h"

// The auto-notarize watcher: the body of the processor's 500 ms tick. First a Zint someone asked for,
// then the attached file's saves, then a failed Zint whose wait is over.

void VantorelProcessor::runWatcher()
{
    const auto canStart =
        isFileAttached && isAccountConnected && ! isNotarizing.load() && selectedFilePath.isNotEmpty();

    if (autoNotarizePending && canStart)
    {
        autoNotarizePending = false;
        autoNotarizeEnabled = true;
        backgroundNotarize();
        return;
    }

    if (! autoNotarizeEnabled || ! canStart)
        return;

    const auto file = vantorel::fileAtPath (selectedFilePath);
    if (! file.existsAsFile())
        return;

    const auto modified = vantorel::modificationTimeMs (file);
    if (modified > lastKnownModificationTimeMs)
    {
        lastKnownModificationTimeMs = modified;

        if (modified > lastNotarizationTimeMs || lastNotarizationTimeMs <= 0)
        {
            backgroundNotarize();
            return;
        }
    }

    if (! zintRetry.has_value())
        return;

    // Only the very file that failed is tried again; any other change ends the wait.
    if (zintRetry->path != selectedFilePath || zintRetry->fileTimeMs != modified)
    {
        zintRetry.reset();
        return;
    }

    if ((juce::int64) juce::Time::getMillisecondCounterHiRes() >= zintRetry->dueAtMs)
        startBackgroundZint (zintRetry->attempt + 1);
}
