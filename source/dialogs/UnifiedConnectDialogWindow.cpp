/*
 * Builds the settings dialog: a panel showing the session code and the contributors, inside a
 * floating window that owns it. The constructor merges local and session-only ids, orders them
 * into displayedAccountIds and makes one fold-out button per row. From then on visibleRowCount,
 * rowTop and expandedRow drive resized, drawing and mouseDown alike. drawing() returns a draw list
 * plus, when an open panel is drawn, the rectangles of its switches; paint stores those rectangles
 * and mouseDown tests presses against them. toggleRow and toggleShowAll change that state and call
 * relayout, which resizes the panel to neededHeight.
 */
#include "dialogs/UnifiedConnectDialogWindow.h"

namespace
{
// Shared by rowTop, listBottom, neededHeight and resized, so a change here moves the rows, View
// All and the bottom gap together.
constexpr int firstRowTop = 168;
constexpr int rowHeight = 40;
// An open row holds its 40-pixel line plus the panel that drawing() places from y + 40 to y + 88.
constexpr int openRowHeight = 92;
constexpr int emptyTextHeight = 20;
constexpr int viewAllGap = 4;
constexpr int viewAllHeight = 22;
// "+ Add Contributor" and "Refresh" take the bottom 90 pixels; the list stays a gap above them.
constexpr int bottomButtonsHeight = 90;
constexpr int bottomButtonsGap = 12;

const juce::Colour nameColour{ 0xff000000 };
const juce::Colour blue{ 0xff1e90ff };
const juce::Colour green{ 0xff22e06b };
const juce::Colour secondaryText{ 0xff666666 };
const juce::Colour faintText{ 0xff888888 };
const juce::Colour panelText{ 0xff555555 };

/** Calls a callback through a copy, so the owner may delete the dialog from inside it. */
template <typename Callback, typename... Args>
void callIfSet (const Callback& callback, Args... args)
{
    if (auto copy = callback)
        copy (args...);
}
} // namespace

UnifiedConnectDialogContent::UnifiedConnectDialogContent (
    const juce::String& code, const juce::StringArray& localIds, const juce::StringArray& sessionOnlyIds,
    const juce::StringArray& savedIds, const juce::StringArray& primaries, const juce::StringArray& owners,
    const StringMap& aliases, const StringMap& displayNames, const RolesMap& roles, std::function<void()> addCallback,
    std::function<void (int)> removeCallback, std::function<void (int)> toggleDefaultCallback,
    std::function<void()> changeCodeCallback, std::function<void()> closeCallback,
    std::function<void()> refreshCallback, std::function<void (int, TransferAction)> transferCallback)
    : sessionCode (code)
    , accountIds (localIds)
    , sessionOnlyAccountIds (sessionOnlyIds)
    , explicitlySavedAccounts (savedIds)
    , primaryAccounts (primaries)
    , ownerAccounts (owners)
    , accountAliases (aliases)
    , accountDisplayNames (displayNames)
    , contributorRoles (roles)
    , onAddContributor (std::move (addCallback))
    , onRemoveContributor (std::move (removeCallback))
    , onToggleDefault (std::move (toggleDefaultCallback))
    , onChangeCode (std::move (changeCodeCallback))
    , onCloseRequested (std::move (closeCallback))
    , onRefresh (std::move (refreshCallback))
    , onTransfer (std::move (transferCallback))
{
    codeDisplay.setReadOnly (true);
    codeDisplay.setCaretVisible (false);
    codeDisplay.setSelectAllWhenFocused (true);
    codeDisplay.setFont (juce::Font ("Montserrat", 20.0f, juce::Font::bold));
    codeDisplay.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    codeDisplay.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff1e90ff));
    codeDisplay.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    codeDisplay.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff007aff));
    codeDisplay.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));
    codeDisplay.setJustification (juce::Justification::centred);
    codeDisplay.setText (sessionCode, false);
    addAndMakeVisible (codeDisplay);

    changeButton.setLookAndFeel (&grayLookAndFeel);
    changeButton.onClick = [this] { callIfSet (onChangeCode); };
    addAndMakeVisible (changeButton);

    addContributorButton.setLookAndFeel (&blueLookAndFeel);
    addContributorButton.onClick = [this] { callIfSet (onAddContributor); };
    addAndMakeVisible (addContributorButton);

    refreshButton.setLookAndFeel (&blueLookAndFeel);
    refreshButton.onClick = [this] { callIfSet (onRefresh); };
    addAndMakeVisible (refreshButton);

    closeButton.setButtonText (juce::String::charToString (0x00d7));
    closeButton.setLookAndFeel (&closeLookAndFeel);
    closeButton.onClick = [this] { callIfSet (onCloseRequested); };
    addAndMakeVisible (closeButton);

    viewAllButton.setLookAndFeel (&grayLookAndFeel);
    viewAllButton.onClick = [this] { toggleShowAll(); };
    addAndMakeVisible (viewAllButton);

    // displayedAccountIds is fixed here. Row buttons are made once per displayed id and capture
    // the row index, so they follow the display order, not the order of accountIds.
    const auto contributors = allContributors (accountIds, sessionOnlyAccountIds);
    displayedAccountIds = displayOrder (contributors, ownerAccounts, primaryAccounts);

    for (int row = 0; row < displayedAccountIds.size(); ++row)
    {
        auto* button = new juce::TextButton (juce::String::charToString (0x25bc));
        rowDropdownButtons.add (button);
        button->setLookAndFeel (&dropdownLookAndFeel);
        button->onClick = [this, row] { toggleRow (row); };
        addAndMakeVisible (button);
    }

    // Starts at the folded height with no panel open; relayout grows the panel later when the
    // shown rows need more room.
    setSize (dialogWidth, heightFor (contributors.size()));
}

UnifiedConnectDialogContent::~UnifiedConnectDialogContent()
{
    // Every button points at a look-and-feel member of this object, so all of them, the row
    // buttons included, are detached first.
    for (auto* button : { &changeButton, &addContributorButton, &refreshButton, &closeButton, &viewAllButton })
        button->setLookAndFeel (nullptr);
    for (auto* button : rowDropdownButtons)
        button->setLookAndFeel (nullptr);
    rowDropdownButtons.clear();
}

//==============================================================================================================
juce::StringArray UnifiedConnectDialogContent::allContributors (const juce::StringArray& localIds,
                                                                const juce::StringArray& sessionOnlyIds)
{
    // Keeps the order of localIds and appends each session-only id not already local. For example,
    // local {a, b} and session-only {b, c} give {a, b, c}.
    juce::StringArray all (localIds);
    for (const auto& id : sessionOnlyIds)
        if (! localIds.contains (id))
            all.add (id);
    return all;
}

juce::StringArray UnifiedConnectDialogContent::displayOrder (const juce::StringArray& contributors,
                                                             const juce::StringArray& owners,
                                                             const juce::StringArray& primaries)
{
    // Each group scans contributors again, and addGroup skips ids already placed, so the catch-all
    // last group adds only what no earlier group took. Example: contributors {a, b, c, d}, owners
    // {c}, primaries {b, c} give c, then no owner-only ids, then b, then a and d.
    juce::StringArray ordered;
    for (const auto& id : contributors)
        if (owners.contains (id) && primaries.contains (id))
            ordered.add (id);

    const auto addGroup = [&] (auto&& belongs)
    {
        for (const auto& id : contributors)
            if (belongs (id) && ! ordered.contains (id))
                ordered.add (id);
    };
    addGroup ([&] (const juce::String& id) { return owners.contains (id) && ! primaries.contains (id); });
    addGroup ([&] (const juce::String& id) { return primaries.contains (id) && ! owners.contains (id); });
    addGroup ([] (const juce::String&) { return true; });
    return ordered;
}

int UnifiedConnectDialogContent::heightFor (int numContributors)
{
    // rows is the folded list height with a floor of one row: 40 for 0 or 1 contributors, 80 for 2
    // or more. Three or more contributors add 30 for View All, so 3 gives 80 + 362 = 442.
    const int rows = juce::jmax (rowHeight, rowHeight * juce::jmin (numContributors, 2));
    return numContributors < 3 ? rows + 332 : rows + 362;
}

int UnifiedConnectDialogContent::listBottom() const
{
    // With no rows, the list ends under the placeholder line at 188. Otherwise it ends at the top
    // of the first row not shown, which already counts an open panel above it. Example: three ids,
    // folded, no panel: 168 + 80 = 248, plus 26 for View All gives 274.
    const int n = displayedAccountIds.size();
    if (n == 0)
        return firstRowTop + emptyTextHeight;
    const int rowsEnd = rowTop (visibleRowCount());
    return n >= 3 ? rowsEnd + viewAllGap + viewAllHeight : rowsEnd;
}

int UnifiedConnectDialogContent::neededHeight() const
{
    // Never below heightFor, so folding back shrinks the window only to its base size. Example:
    // five rows shown with row 1 open reach rowTop(5) = 168 + 40 + 92 + 40 + 40 = 380; adding 26
    // and then 102 gives 508, above the base of 442.
    return juce::jmax (heightFor (displayedAccountIds.size()), listBottom() + bottomButtonsGap + bottomButtonsHeight);
}

juce::String UnifiedConnectDialogContent::shortenedId (const juce::String& id)
{
    if (id.length() <= 20)
        return id;
    // Keeps the first 10 and the last 8 characters, so any id of 21 or more characters is shown as
    // exactly 21 characters.
    return id.substring (0, 10) + "..." + id.getLastCharacters (8);
}

juce::String UnifiedConnectDialogContent::nameFor (const juce::String& id, const StringMap& aliases,
                                                   const StringMap& displayNames)
{
    // A missing key and an empty value both count as unset, so an empty display name falls through
    // to the alias.
    const auto lookup = [&id] (const StringMap& map) -> juce::String
    {
        const auto found = map.find (id);
        return found != map.end() ? found->second : juce::String();
    };

    if (auto displayName = lookup (displayNames); displayName.isNotEmpty())
        return displayName;
    if (auto alias = lookup (aliases); alias.isNotEmpty())
        return alias;
    return shortenedId (id);
}

vantorel::DialogDrawList UnifiedConnectDialogContent::miniToggle (juce::Rectangle<int> area, bool on,
                                                                  juce::Colour colour)
{
    const auto r = area.toFloat();
    const float corner = r.getHeight() * 0.5f;

    vantorel::DialogDrawList list;
    float knobX;
    // When on, the knob sits 2 pixels from the right end; when off, 2 pixels from the left. Its
    // diameter is the height minus 4, so in a 34 by 18 area it is 14 and, when on, spans x + 18 to
    // x + 32.
    if (on)
    {
        list.fillRoundedRect (colour, r, corner);
        knobX = r.getX() + r.getWidth() - r.getHeight() + 2.0f;
    }
    else
    {
        list.outlineRoundedRect (juce::Colour (0xffbbbbbb), r, corner, 1.0f);
        knobX = r.getX() + 2.0f;
    }
    list.fillEllipse (juce::Colour (0xffffffff),
                      { knobX, r.getY() + 2.0f, r.getHeight() - 4.0f, r.getHeight() - 4.0f });
    return list;
}

void UnifiedConnectDialogContent::drawMiniToggle (juce::Graphics& g, juce::Rectangle<int> area, bool on,
                                                  juce::Colour colour) const
{
    miniToggle (area, on, colour).render (g);
}

int UnifiedConnectDialogContent::visibleRowCount() const
{
    const int n = displayedAccountIds.size();
    // With View All off, at most two rows are shown. expandedRow may then point past them, which
    // isPanelShown and drawing treat as no panel.
    return showAll ? n : juce::jmin (n, 2);
}

int UnifiedConnectDialogContent::rowTop (int row) const
{
    int top = firstRowTop;
    // Only an open row above the one asked for adds the extra 52 pixels. For example, rowTop(2)
    // with row 0 open is 168 + 92 + 40 = 300, and rowTop(n) is the bottom of row n - 1.
    for (int k = 0; k < row; ++k)
        top += (k == expandedRow ? openRowHeight : rowHeight);
    return top;
}

//==============================================================================================================
void UnifiedConnectDialogContent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int n = displayedAccountIds.size();
    const int visible = visibleRowCount();

    codeDisplay.setBounds (24, 72, w - 118, 32);
    changeButton.setBounds (w - 86, 74, 58, 28);

    // Buttons of rows that are not shown are hidden, not destroyed, so View All can show them
    // again without rebuilding them.
    for (int row = 0; row < rowDropdownButtons.size(); ++row)
    {
        auto* button = rowDropdownButtons.getUnchecked (row);
        if (row < visible)
        {
            button->setBounds (w - 44, rowTop (row) + 8, 18, 16);
            button->setVisible (true);
        }
        else
        {
            button->setVisible (false);
        }
    }

    // View All appears only with three or more ids, matching the extra height that heightFor and
    // listBottom give it.
    if (n >= 3)
    {
        // rowTop already counts an open panel above.
        viewAllButton.setBounds (24, rowTop (visible) + viewAllGap, 70, viewAllHeight);
        viewAllButton.setVisible (true);
    }
    else
    {
        viewAllButton.setVisible (false);
    }

    closeButton.setBounds (w - 38, 14, 28, 28);
    // Both bottom buttons hang from the bottom edge, so they follow it as relayout changes the
    // height.
    addContributorButton.setBounds (24, h - 90, w - 48, 32);
    refreshButton.setBounds (24, h - 50, w - 48, 32);
}

void UnifiedConnectDialogContent::paint (juce::Graphics& g)
{
    // drawing() is const, so paint is where the hit rectangles are stored for mouseDown.
    const auto result = drawing();
    // Areas of a panel that is no longer drawn must not keep catching presses.
    const auto areas = result.hitAreas.value_or (PanelHitAreas{});
    ownerToggleBounds = areas.ownerToggle;
    primaryToggleBounds = areas.primaryToggle;
    defaultToggleBounds = areas.defaultToggle;
    removeBounds = areas.remove;
    result.list.render (g);
}

UnifiedConnectDialogContent::Drawing UnifiedConnectDialogContent::drawing() const
{
    const int w = getWidth();
    Drawing result;
    auto& list = result.list;
    list = vantorel::dialogPanel (w, getHeight());

    list.text (juce::Colour (0xff1d1d1f), { 16.0f, true }, "SETTINGS", { 24, 20, w - 48, 24 },
               juce::Justification::centred, true);
    list.text (secondaryText, { 11.0f, false }, "SESSION CODE", { 24, 54, w - 48, 16 }, juce::Justification::left,
               true);
    list.text (secondaryText, { 10.0f, false }, "Share with collaborators or enter in the Corvale Catalog",
               { 24, 110, w - 48, 14 }, juce::Justification::left, true);
    list.fillRect (juce::Colour (0xffdddddd), juce::Rectangle<int> (24, 134, w - 48, 1).toFloat());
    list.text (secondaryText, { 11.0f, false }, "CORVALE CONTRIBUTORS", { 24, 144, w - 48, 16 },
               juce::Justification::left, true);

    // The early return leaves hitAreas unset, so paint clears any stored rectangles.
    if (displayedAccountIds.isEmpty())
    {
        list.text (faintText, { 12.0f, false }, "No contributors yet", { 24, 168, w - 48, 20 },
                   juce::Justification::left, true);
        return result;
    }

    const vantorel::DialogFont nameFont{ 12.0f, false };
    const int visible = visibleRowCount();

    for (int row = 0; row < visible; ++row)
    {
        const auto& id = displayedAccountIds[row];
        const int y = rowTop (row);
        const auto name = nameFor (id, accountAliases, accountDisplayNames);
        const bool isOwner = ownerAccounts.contains (id);
        const bool isPrimary = primaryAccounts.contains (id);
        const bool isLocal = accountIds.contains (id);

        // Badges follow the measured name width: OWNER starts at nameWidth + 32, and PRIMARY or
        // the dot moves to nameWidth + 74 when OWNER is drawn.
        const int nameWidth = nameFont.toFont().getStringWidth (name);
        list.text (nameColour, nameFont, name, { 24, y, nameWidth + 4, 18 }, juce::Justification::left, true);
        int x = nameWidth + 32;

        if (isOwner)
        {
            list.text (blue, { 8.0f, true }, "OWNER", { x, y + 1, 40, 16 }, juce::Justification::left, true);
            x = nameWidth + 74;
        }

        // A local account that is neither owner nor primary gets a dot in place of a badge. An
        // owner that is not primary gets no second mark.
        if (isPrimary)
            list.text (green, { 8.0f, true }, "PRIMARY", { x, y + 1, 48, 16 }, juce::Justification::left, true);
        else if (isLocal && ! isOwner)
            list.fillEllipse (green, juce::Rectangle<int> (x, y + 5, 6, 6).toFloat());

        // Roles fill a second line at y + 18, but only when the id has a non-empty role list.
        if (const auto roles = contributorRoles.find (id); roles != contributorRoles.end() && ! roles->second.isEmpty())
            list.text (faintText, { 10.0f, false }, roles->second.joinIntoString (", "), { 24, y + 18, w - 98, 16 },
                       juce::Justification::left, true);

        // Only the expanded row gets the panel. At most one row can match, so hitAreas is set at
        // most once.
        if (row != expandedRow)
            continue;

        PanelHitAreas areas;
        const vantorel::DialogFont panelFont{ 10.0f, false };
        list.fillRoundedRect (juce::Colour (0xffe2e2e2), juce::Rectangle<int> (24, y + 40, w - 48, 48).toFloat(), 6.0f);

        list.text (panelText, panelFont, "Owner", { 32, y + 46, 40, 18 }, juce::Justification::centredLeft, true);
        areas.ownerToggle = { 74, y + 46, 34, 18 };
        list.append (miniToggle (areas.ownerToggle, isOwner, blue));

        list.text (panelText, panelFont, "Primary", { 122, y + 46, 48, 18 }, juce::Justification::centredLeft, true);
        areas.primaryToggle = { 172, y + 46, 34, 18 };
        list.append (miniToggle (areas.primaryToggle, isPrimary, green));

        // Default and Remove exist only for local accounts. For other accounts their rectangles
        // stay empty, so mouseDown never matches them.
        if (isLocal)
        {
            list.text (panelText, panelFont, "Default", { 32, y + 70, 42, 18 }, juce::Justification::centredLeft, true);
            areas.defaultToggle = { 74, y + 70, 34, 18 };
            list.append (miniToggle (areas.defaultToggle, explicitlySavedAccounts.contains (id), blue));

            areas.remove = { w - 82, y + 70, 50, 18 };
            list.text (juce::Colour (0xffcc3333), { 10.0f, true }, "Remove", areas.remove,
                       juce::Justification::centredRight, true);
        }

        result.hitAreas = areas;
    }

    return result;
}

//==============================================================================================================
void UnifiedConnectDialogContent::mouseDown (const juce::MouseEvent& e)
{
    // Until the next paint the recorded areas may belong to a panel that "View Less" has just hidden.
    if (isPanelShown())
    {
        // expandedRow indexes display rows. The transfer callback gets that row itself, while the
        // default and remove callbacks get the id's index in accountIds.
        const auto id = displayedAccountIds[expandedRow]; // empty when out of range
        const bool isLocal = accountIds.contains (id);
        const auto position = e.getPosition();
        // An empty rectangle never hits, so a switch not drawn for this row cannot be pressed.
        const auto hits = [&position] (juce::Rectangle<int> area)
        { return area.getWidth() >= 1 && area.getHeight() >= 1 && area.contains (position); };

        if (hits (ownerToggleBounds))
        {
            callIfSet (onTransfer, expandedRow, transferOwner);
            return;
        }
        if (hits (primaryToggleBounds))
        {
            callIfSet (onTransfer, expandedRow, transferPrimary);
            return;
        }
        // On a non-local row, a press in the panel outside the two switches starts a drag, just as
        // a press outside the panel does.
        if (! isLocal)
        {
            startWindowDrag (e);
            return;
        }
        if (hits (defaultToggleBounds))
        {
            // An id missing from accountIds gives -1, so no callback runs, yet the press is still
            // consumed.
            if (const int index = accountIds.indexOf (id); index >= 0)
                callIfSet (onToggleDefault, index);
            return;
        }
        if (hits (removeBounds))
        {
            if (const int index = accountIds.indexOf (id); index >= 0)
                callIfSet (onRemoveContributor, index);
            return;
        }
    }

    startWindowDrag (e);
}

bool UnifiedConnectDialogContent::isPanelShown() const
{
    // False when no row is open, and also when the open row has been folded away by View Less.
    return expandedRow >= 0 && expandedRow < visibleRowCount();
}

void UnifiedConnectDialogContent::toggleRow (int row)
{
    // Pressing the open row's button closes its panel; pressing another row's button moves the
    // single open panel there.
    expandedRow = (expandedRow == row) ? -1 : row;
    relayout();
}

void UnifiedConnectDialogContent::toggleShowAll()
{
    // Turning View All off keeps expandedRow, so a panel on row 2 or later shows again when View
    // All is turned back on.
    showAll = ! showAll;
    viewAllButton.setButtonText (showAll ? "View Less" : "View All");
    relayout();
}

void UnifiedConnectDialogContent::relayout()
{
    // The window grows with the list instead of letting rows run under the bottom buttons, and shrinks back.
    if (getHeight() != neededHeight())
        setSize (dialogWidth, neededHeight()); // resizes the window too, and lays out
    else
        resized();
    repaint();
}

//==============================================================================================================
UnifiedConnectDialogWindow::UnifiedConnectDialogWindow (
    const juce::String& sessionCode, const juce::StringArray& accountIds,
    const juce::StringArray& sessionOnlyAccountIds, const juce::StringArray& explicitlySavedAccounts,
    const juce::StringArray& primaryAccounts, const juce::StringArray& ownerAccounts,
    const UnifiedConnectDialogContent::StringMap& accountAliases,
    const UnifiedConnectDialogContent::StringMap& accountDisplayNames,
    const UnifiedConnectDialogContent::RolesMap& contributorRoles, juce::Component* parent,
    std::function<void()> onAddContributor, std::function<void (int)> onRemoveContributor,
    std::function<void (int)> onToggleDefault, std::function<void()> onChangeCode, std::function<void()> closeCallback,
    std::function<void()> onRefresh, std::function<void (int, TransferAction)> onTransfer)
    : onClose (std::move (closeCallback))
{
    // The panel's close button calls closeButtonPressed, so it and a window close request both end
    // in hideThenRun with onClose.
    content = std::make_unique<UnifiedConnectDialogContent> (
        sessionCode, accountIds, sessionOnlyAccountIds, explicitlySavedAccounts, primaryAccounts, ownerAccounts,
        accountAliases, accountDisplayNames, contributorRoles, std::move (onAddContributor),
        std::move (onRemoveContributor), std::move (onToggleDefault), std::move (onChangeCode),
        [this] { closeButtonPressed(); }, std::move (onRefresh), std::move (onTransfer));
    showAsDialog (*content, parent);
}

UnifiedConnectDialogWindow::~UnifiedConnectDialogWindow()
{
    onClose = nullptr;
    content.reset();
}

void UnifiedConnectDialogWindow::closeButtonPressed()
{
    hideThenRun (onClose);
}
