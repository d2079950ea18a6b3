#pragma once

#include "core/VantorelProcessor.h"
#include "flows/FlowHost.h"

#include <memory>

class UnifiedConnectDialogWindow;

namespace vantorel
{
namespace test
{
struct EditorProbe;
}

/** The settings dialog from the window's side: refreshing names and contributors before it opens, and
    carrying out what the user asks for in it. */
class ContributorManagement
{
public:
    ContributorManagement (VantorelProcessor&, FlowHost&);
    ~ContributorManagement();

    /** Fetches names and contributors, then shows the dialog. Absorbed while an opening runs or the dialog
        is up (which is brought to the front). */
    void open();
    /** Deletes an open dialog and opens a fresh one. */
    void reopen();
    /** Rebuilds the dialog with fresh data when it is open. */
    void rebuildIfOpen();
    bool isOpen() const { return unifiedConnectDialog != nullptr; }
    /** Stops every request at once. */
    void editorGoing();
    /** Deletes the dialog without its callbacks. */
    void deleteDialog();

private:
    void showDialog (const juce::StringArray& sessionOnlyAccountIds);
    void removeContributor (int index);
    void toggleDefaultAccount (int index);
    void transferRole (int row, int action);
    void pushRolesToOpenDialog();

    VantorelProcessor& processor;
    FlowHost& host;
    std::unique_ptr<UnifiedConnectDialogWindow> unifiedConnectDialog;
    bool opening = false;
    CancelFlag cancel = makeCancelFlag();

    friend struct test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE (ContributorManagement)
};

} // namespace vantorel
