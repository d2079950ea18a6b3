/*
 * Owns the session code dialog through a `FlowHost`. `open` raises a dialog that is open and not
 * yet submitted, or else makes a new one. `apply` stores the code, drops the pairing id and code,
 * and stops the pairing poll before publishing the code. The dialog itself is reset in a step
 * posted through the host's poster rather than inside its callback.
 */
#include "flows/SessionCodeChange.h"

#include "dialogs/SessionCodeDialogWindow.h"

namespace vantorel
{

SessionCodeChange::SessionCodeChange (VantorelProcessor& p, FlowHost& h)
    : processor (p)
    , host (h)
{
}

SessionCodeChange::~SessionCodeChange()
{
    deleteDialog();
}

void SessionCodeChange::open()
{
    // A submitted or hidden dialog is replaced rather than raised.
    if (sessionCodeDialog != nullptr && ! sessionCodeDialog->submitted && sessionCodeDialog->isVisible())
    {
        sessionCodeDialog->toFront (true);
        return;
    }

    sessionCodeDialog.reset();
    sessionCodeDialog = std::make_unique<SessionCodeDialogWindow> (
        processor.corvaleSessionId, host.dialogParent(), [this] (const juce::String& code) { apply (code); },
        [this] { host.poster().post ([this] { sessionCodeDialog.reset(); }); });
}

void SessionCodeChange::apply (const juce::String& code)
{
    processor.corvaleSessionId = code;
    processor.sessionPairingId = {};
    processor.sessionPairingCode = {};
    host.stopPairingPoll();
    host.publishSessionCode();

    host.poster().post (
        [this]
        {
            sessionCodeDialog.reset();
            host.repaintView();
            host.openSettings();
        });
}

void SessionCodeChange::deleteDialog()
{
    sessionCodeDialog.reset();
}

} // namespace vantorel
