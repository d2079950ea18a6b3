/*
 * Handles clicks on the main view and its three buttons, and attaches a session file the user
 * picks. mouseDown tests the click against autoToggleBounds and sessionCodeBounds, which paint
 * stores from the most recent layout, so a click counts where those areas were last drawn.
 * Attaching runs from selectProjectFile through the asynchronous chooser to handleChosenFile.
 * handleChosenFile checks the name's encoding, the file's existence and how recently it was saved,
 * then writes the result to the editor's fields and copies each of them to the processor.
 */
#include "core/FileTimes.h"
#include "core/Utf8.h"
#include "dialogs/Alerts.h"
#include "editor/SessionFileTypes.h"
#include "editor/VantorelEditor.h"

// Clicks on the main view, its three buttons, and attaching a session file.

namespace
{
// A file must have been saved less than ten minutes and one second ago to be attached.
constexpr juce::int64 recencyLimitMs = 601000;
// How long, in milliseconds, codeCopied stays set after a click on the session code, which makes
// the layout show "Copied!" in place of the code.
constexpr int copiedTextMs = 1500;
} // namespace

void VantorelEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();

    // The toggle is tested first, so a point inside both areas flips auto-notarize and copies
    // nothing.
    if (autoToggleBounds.contains (p))
    {
        autoNotarizeEnabled = ! autoNotarizeEnabled;
        // The editor and the processor each keep this flag, so both are written to keep them
        // equal.
        processorRef.autoNotarizeEnabled = autoNotarizeEnabled;
        repaint();
        return;
    }

    // The layout sets this area to an empty rectangle when there is no session id, and an empty
    // area takes no clicks.
    if (sessionCodeBounds.getWidth() >= 1 && sessionCodeBounds.getHeight() >= 1 && sessionCodeBounds.contains (p))
    {
        juce::SystemClipboard::copyTextToClipboard (processorRef.corvaleSessionId);
        codeCopied = true;
        repaint();

        // The SafePointer becomes null if the editor is deleted before the delay ends, and the
        // callback then does nothing.
        juce::Timer::callAfterDelay (copiedTextMs,
                                     [safe = juce::Component::SafePointer<VantorelEditor> (this)]
                                     {
                                         if (auto* editor = safe.getComponent())
                                         {
                                             editor->codeCopied = false;
                                             editor->repaint();
                                         }
                                     });
    }
}

void VantorelEditor::buttonClicked (juce::Button* button)
{
    if (button == &attachButton)
    {
        selectProjectFile();
    }
    else if (button == &notarizeButton)
    {
        // Notarizing needs an attached file; without one the user gets a hint instead.
        if (! isFileAttached)
        {
            vantorel::showAlert (juce::MessageBoxIconType::InfoIcon, "No File Attached",
                                 "Please use the Attach button to select your saved Ableton session file.");
            return;
        }

        // A click while a Zint is already running is ignored.
        if (! isNotarizing)
            performNotarization();
    }
    else if (button == &settingsButton)
    {
        contributors.open();
    }
}

void VantorelEditor::selectProjectFile()
{
    // Assigning the unique_ptr deletes any earlier chooser. The wildcard list offers every known
    // session-file extension, not just ".als".
    fileChooser = std::make_unique<juce::FileChooser> ("Select Ableton Session File",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       vantorel::sessionFilePatternsForThisPlatform(), true, false);

    // The chooser is owned by this editor and deleted first thing in its destructor, so its callback
    // never runs on a destroyed editor.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser) { handleChosenFile (chooser.getResult()); });
}

void VantorelEditor::handleChosenFile (const juce::File& file)
{
    // Cancelling the chooser gives a File with an empty path, which ends here without an alert.
    if (file.getFullPathName().isEmpty())
        return;

    // The chooser hands over a name's bytes as they are; JUCE's String functions must not see invalid ones.
    if (! vantorel::holdsStrictUtf8 (file.getFullPathName()))
    {
        vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "File Name Not Supported",
                             "The name of this file or of one of its folders is not in a character encoding the "
                             "plug-in can read.\n\nPlease rename it, save your Ableton session again, then "
                             "attach it.");
        return;
    }

    if (! file.exists() || file.isDirectory())
        return;

    const auto modified = vantorel::modificationTimeMs (file);
    const auto now = juce::Time::currentTimeMillis();
    // With the limit at 601000 ms, a file saved 600000 ms ago is accepted and one saved 601000 ms
    // ago is refused. A modification time later than now gives a negative difference and passes.
    if (now - modified >= recencyLimitMs)
    {
        vantorel::showAlert (juce::MessageBoxIconType::WarningIcon, "File Not Recent",
                             "File must be recently saved.\n\nPlease save your current Ableton session first, then try "
                             "again.");
        return;
    }

    selectedFilePath = file.getFullPathName();
    sessionFileName = file.getFileName();
    isFileAttached = true;
    // The time is read from the file again here instead of reusing modified.
    lastKnownModificationTimeMs = vantorel::modificationTimeMs (file);
    // Attaching a file always turns auto-notarize on, whatever it was before.
    autoNotarizeEnabled = true;
    notarizationCount = scanForExistingZints (file);

    auto& p = processorRef;
    p.selectedFilePath = selectedFilePath;
    p.sessionFileName = sessionFileName;
    p.isFileAttached = isFileAttached;
    p.autoNotarizeEnabled = autoNotarizeEnabled;
    p.lastKnownModificationTimeMs = lastKnownModificationTimeMs;
    p.notarizationCount = notarizationCount;

    // When the file has no earlier Zints and an account is connected, the processor is flagged for
    // a Zint and status 1 makes the status line show the pulsing "Pending".
    if (notarizationCount == 0 && p.isAccountConnected)
    {
        p.autoNotarizePending = true;
        notarizationStatus = 1;
        repaint();
    }

    repaint();
}
