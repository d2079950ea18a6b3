/*
 * Editor version of the session code change. The dialog's apply callback stores the code, clears
 * the pairing id and code, and stops the pairing poll before publishing the code. Resetting the
 * dialog, repainting and reopening the connect dialog are posted through `postToEditor` with
 * `aliveFlag` rather than done inside the callback.
 */
#include "dialogs/SessionCodeDialogWindow.h"
#include "editor/VantorelEditor.h"
#include "flows/FlowSupport.h"

// Changing the session's code: the code dialog, and what a new code drops.

void VantorelEditor::showSessionCodeDialog()
{
    sessionCodeDialog.reset();
    sessionCodeDialog = std::make_unique<SessionCodeDialogWindow> (
        processorRef.corvaleSessionId, this,
        [this] (const juce::String& code)
        {
            auto& p = processorRef;
            p.corvaleSessionId = code;
            p.sessionPairingId = {};
            p.sessionPairingCode = {};
            pairingPollActive->store (false);
            currentPairingId = {};
            publishSessionCode();

            vantorel::postToEditor (this, aliveFlag,
                                    [] (VantorelEditor& e)
                                    {
                                        e.sessionCodeDialog.reset();
                                        e.repaint();
                                        e.showUnifiedConnectDialog();
                                    });
        },
        [this] { vantorel::postToEditor (this, aliveFlag, [] (VantorelEditor& e) { e.sessionCodeDialog.reset(); }); });
}
