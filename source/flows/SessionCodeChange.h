#pragma once

#include "core/VantorelProcessor.h"
#include "flows/FlowHost.h"

#include <memory>

class SessionCodeDialogWindow;

namespace vantorel
{
namespace test
{
struct EditorProbe;
}

/** Changing the session's code: the code dialog, and what a new code drops. No request of its own. */
class SessionCodeChange
{
public:
    SessionCodeChange (VantorelProcessor&, FlowHost&);
    ~SessionCodeChange();

    /** Opens the dialog with the current code; absorbed while one is open and not yet applied. */
    void open();
    /** Deletes the dialog without its callbacks. */
    void deleteDialog();

private:
    void apply (const juce::String& code);

    VantorelProcessor& processor;
    FlowHost& host;
    std::unique_ptr<SessionCodeDialogWindow> sessionCodeDialog;

    friend struct test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE (SessionCodeChange)
};

} // namespace vantorel
