#pragma once

#include "dialogs/DialogDrawing.h"
#include "dialogs/DialogFrame.h"
#include "lookandfeel/DialogButtonLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

/** The settings dialog's panel: the session code with "Change", the contributor rows with their badges,
    roles and fold-out switches, and "+ Add Contributor" and "Refresh". A view over copies of the account
    data; every action leaves through a callback. */
class UnifiedConnectDialogContent : public DraggableDialogContent
{
public:
    enum TransferAction
    {
        transferOwner = 0,
        transferPrimary = 1
    };

    using StringMap = std::map<juce::String, juce::String>;
    using RolesMap = std::map<juce::String, juce::StringArray>;

    UnifiedConnectDialogContent (const juce::String& sessionCode, const juce::StringArray& accountIds,
                                 const juce::StringArray& sessionOnlyAccountIds,
                                 const juce::StringArray& explicitlySavedAccounts,
                                 const juce::StringArray& primaryAccounts, const juce::StringArray& ownerAccounts,
                                 const StringMap& accountAliases, const StringMap& accountDisplayNames,
                                 const RolesMap& contributorRoles, std::function<void()> onAddContributor,
                                 std::function<void (int)> onRemoveContributor,
                                 std::function<void (int)> onToggleDefault, std::function<void()> onChangeCode,
                                 std::function<void()> onCloseRequested, std::function<void()> onRefresh,
                                 std::function<void (int, TransferAction)> onTransfer);
    ~UnifiedConnectDialogContent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Draws a small switch: a filled pill with the knob on the right when on, an outline with the knob on
        the left when off. */
    void drawMiniToggle (juce::Graphics&, juce::Rectangle<int> area, bool on, juce::Colour colour) const;

    //==========================================================================================================
    // The dialog's rules as plain functions, so they can be checked without a window.
    static constexpr int dialogWidth = 340;

    /** Local accounts followed by the session-only ones that are not local. */
    static juce::StringArray allContributors (const juce::StringArray& accountIds,
                                              const juce::StringArray& sessionOnlyAccountIds);
    /** Owner-and-primary first, then owner, then primary, then the rest, each group in list order. */
    static juce::StringArray displayOrder (const juce::StringArray& contributors, const juce::StringArray& owners,
                                           const juce::StringArray& primaries);
    /** Content height for a number of contributors with the list folded and no panel open: 372, 412 or 442. */
    static int heightFor (int numContributors);
    /** Bottom of what the list shows now: the rows with an open panel, and "View All" when it is there. */
    int listBottom() const;
    /** heightFor, or taller when the rows shown would otherwise reach "+ Add Contributor". */
    int neededHeight() const;
    /** The open row's panel is drawn: its row is among the rows shown. */
    bool isPanelShown() const;
    /** Display name, else alias, else the id (shortened to 10 + "..." + 8 characters above 20). */
    static juce::String nameFor (const juce::String& id, const StringMap& aliases, const StringMap& displayNames);
    static juce::String shortenedId (const juce::String& id);
    /** The switch's steps: pill (filled or outlined) and knob. */
    static vantorel::DialogDrawList miniToggle (juce::Rectangle<int> area, bool on, juce::Colour colour);

    /** Rows shown: all with "View All" on, else at most two. */
    int visibleRowCount() const;
    /** Top of a row: 168 plus 40 per row above it, 92 for the row whose panel is open. */
    int rowTop (int row) const;

    /** Where the inline panel's switches and link are, as the last paint recorded them. */
    struct PanelHitAreas
    {
        juce::Rectangle<int> ownerToggle, primaryToggle, defaultToggle, remove;
    };

    /** What paint draws at the current size and state; hitAreas is set when an open panel is drawn. */
    struct Drawing
    {
        vantorel::DialogDrawList list;
        std::optional<PanelHitAreas> hitAreas;
    };
    Drawing drawing() const;

    //==========================================================================================================
    juce::String sessionCode;
    juce::StringArray accountIds;
    juce::StringArray sessionOnlyAccountIds;
    juce::StringArray explicitlySavedAccounts;
    juce::StringArray displayedAccountIds;
    juce::StringArray primaryAccounts;
    juce::StringArray ownerAccounts;
    StringMap accountAliases;
    StringMap accountDisplayNames;
    RolesMap contributorRoles;
    std::function<void()> onAddContributor;
    std::function<void (int)> onRemoveContributor;
    std::function<void (int)> onToggleDefault;
    std::function<void()> onChangeCode;
    std::function<void()> onCloseRequested;
    std::function<void()> onRefresh;
    std::function<void (int, TransferAction)> onTransfer;
    juce::TextEditor codeDisplay;
    juce::TextButton changeButton{ "Change" };
    juce::TextButton addContributorButton{ "+ Add Contributor" };
    juce::TextButton refreshButton{ "Refresh" };
    juce::TextButton closeButton;
    juce::TextButton viewAllButton{ "View All" };
    juce::OwnedArray<juce::Component> rowDropdownButtons;
    bool showAll = false;
    int expandedRow = -1;
    juce::Rectangle<int> ownerToggleBounds, primaryToggleBounds, defaultToggleBounds, removeBounds;

private:
    void toggleRow (int row);
    void toggleShowAll();
    void relayout();

    DialogBlueButtonLookAndFeel blueLookAndFeel;
    DialogGrayButtonLookAndFeel grayLookAndFeel;
    CloseButtonLookAndFeel closeLookAndFeel;
    CollabDropdownLookAndFeel dropdownLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (UnifiedConnectDialogContent)
};

/** The floating settings dialog. "×" and a close request hide it and then run onClose; the owner deletes it
    later. */
class UnifiedConnectDialogWindow : public DialogWindowBase
{
public:
    using TransferAction = UnifiedConnectDialogContent::TransferAction;

    UnifiedConnectDialogWindow (const juce::String& sessionCode, const juce::StringArray& accountIds,
                                const juce::StringArray& sessionOnlyAccountIds,
                                const juce::StringArray& explicitlySavedAccounts,
                                const juce::StringArray& primaryAccounts, const juce::StringArray& ownerAccounts,
                                const UnifiedConnectDialogContent::StringMap& accountAliases,
                                const UnifiedConnectDialogContent::StringMap& accountDisplayNames,
                                const UnifiedConnectDialogContent::RolesMap& contributorRoles, juce::Component* parent,
                                std::function<void()> onAddContributor, std::function<void (int)> onRemoveContributor,
                                std::function<void (int)> onToggleDefault, std::function<void()> onChangeCode,
                                std::function<void()> onClose, std::function<void()> onRefresh,
                                std::function<void (int, TransferAction)> onTransfer);
    ~UnifiedConnectDialogWindow() override;

    void closeButtonPressed() override;

    std::unique_ptr<UnifiedConnectDialogContent> content;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE (UnifiedConnectDialogWindow)
};
