#pragma once

#include "core/VantorelProcessor.h"
#include "flows/FlowHost.h"

#include <cstdint>
#include <memory>
#include <optional>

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

    /** The SETTINGS button: a dialog that is up and shows the current code and accounts is brought to the
        front; otherwise as rebuild(). */
    void open();
    /** Deletes an open dialog, fetches names and contributors for the current code and accounts, then shows
        the dialog. An opening already under way for the same code and accounts is kept; one for other data
        is dropped with everything it would still post. */
    void rebuild();
    /** rebuild(), when the dialog is open or opening. */
    void rebuildIfOpen();
    bool isOpen() const { return unifiedConnectDialog != nullptr; }
    /** Stops every request at once. */
    void editorGoing();
    /** Deletes the dialog without its callbacks. */
    void deleteDialog();

private:
    void startOpening();
    /** Whether the opening with this number is the one under way, and still for the data as it is now. */
    bool openingIsCurrent (std::uint64_t number) const;
    void showDialog (const juce::StringArray& sessionOnlyAccountIds);
    void removeContributor (int index);
    void toggleDefaultAccount (int index);
    void transferRole (int row, int action);
    void pushRolesToOpenDialog();

    VantorelProcessor& processor;
    FlowHost& host;
    std::unique_ptr<UnifiedConnectDialogWindow> unifiedConnectDialog;
    /** An opening under way: what its worker was given, and its own cancel flag. */
    struct Opening
    {
        std::uint64_t number = 0;
        juce::String code;
        juce::StringArray localIds;
        CancelFlag cancel;
    };
    std::optional<Opening> opening;
    std::uint64_t openings = 0;

    friend struct test::EditorProbe;
    JUCE_DECLARE_NON_COPYABLE (ContributorManagement)
};

} // namespace vantorel
