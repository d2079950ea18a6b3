#include "core/FileTimes.h"
#include "core/Workers.h"
#include "dialogs/Alerts.h"
#include "editor/VantorelEditor.h"
#include "notarization/ZintJob.h"

// The Zint the user starts by clicking the logo. Reading, hashing and Base64 happen on the worker, from
// one read of the file, so the message thread never waits for the disk or the network.

void VantorelEditor::performNotarization()
{
    if (! isFileAttached || isNotarizing)
        return;

    const auto file = vantorel::fileAtPath (selectedFilePath);
    if (! file.existsAsFile())
    {
        vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "File Not Found",
                             "The attached session file could not be found.\n\nPlease re-attach your project file.");
        return;
    }

    const auto modified = vantorel::modificationTimeMs (file);
    if (notarizationStatus == 2 && lastNotarizationTimeMs > 0 && lastNotarizationTimeMs >= modified)
    {
        vantorel::showAlert (juce::MessageBoxIconType::InfoIcon, "No Changes Detected",
                             "This session has already been notarized.\n\nPlease save your project with changes "
                             "before notarizing again.");
        return;
    }

    isNotarizing = true;
    notarizationStatus = 1;
    repaint();

    auto job = vantorel::makeZintJob (processorRef, vantorel::ZintPath::manual, selectedFilePath);
    const auto launched = vantorel::launchWorker (
        [job = std::move (job), editor = this, poster = steps]
        {
            // The answer is read here, so the message thread gets only the outcome.
            juce::String fingerprint;
            const auto succeeded = vantorel::zintSucceeded (vantorel::runZint (job), fingerprint);
            poster.post ([editor, succeeded, fingerprint] { editor->applyManualZintResult (succeeded, fingerprint); });
        });

    if (! launched)
        applyManualZintResult (false, {});
}

void VantorelEditor::applyManualZintResult (bool succeeded, const juce::String& fingerprint)
{
    isNotarizing = false;

    const auto file = vantorel::fileAtPath (selectedFilePath);
    lastNotarizationTimeMs =
        file.existsAsFile() ? vantorel::modificationTimeMs (file) : juce::Time::currentTimeMillis();

    if (succeeded)
    {
        notarizationStatus = 2;
        ++notarizationCount;
        processorRef.notarizationCount = notarizationCount;
        processorRef.dropZintRetry();
        lastNotarizationHash = fingerprint;
    }
    else
    {
        notarizationStatus = -1;
    }

    repaint();
}
