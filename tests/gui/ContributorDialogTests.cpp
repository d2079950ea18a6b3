// The contributor management dialog: order, names, badges, the fold-out panel, "View All" and where presses go.
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "support/DialogTestSupport.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel::test;
using Kind = vantorel::DialogDrawOp::Kind;
using Content = UnifiedConnectDialogContent;

namespace
{
// The lists and maps the dialog constructor takes, in the order openDialog passes them. A
// default-constructed value gives a dialog with no contributors.
struct Accounts
{
    juce::StringArray local, sessionOnly, saved, primaries, owners;
    Content::StringMap aliases, names;
    Content::RolesMap roles;
};

/** Everything the dialog hands out, recorded. */
struct Calls
{
    int add = 0, changeCode = 0, close = 0, refresh = 0;
    juce::Array<int> removed, toggledDefault;
    juce::Array<std::pair<int, Content::TransferAction>> transfers;

    // Sums every counter and recorded list, so a test can assert that no unexpected callback
    // fired. Each transfer, removal or default toggle counts once.
    int total() const
    {
        return add + changeCode + close + refresh + removed.size() + toggledDefault.size() + transfers.size();
    }
};

// Every callback captures calls by reference, so calls must outlive the window. The first argument
// is the session code that the code field shows.
std::unique_ptr<UnifiedConnectDialogWindow> openDialog (const Accounts& a, Calls& calls)
{
    return std::make_unique<UnifiedConnectDialogWindow> (
        "K7M2QX", a.local, a.sessionOnly, a.saved, a.primaries, a.owners, a.aliases, a.names, a.roles, nullptr,
        [&calls] { ++calls.add; }, [&calls] (int i) { calls.removed.add (i); },
        [&calls] (int i) { calls.toggledDefault.add (i); }, [&calls] { ++calls.changeCode; },
        [&calls] { ++calls.close; }, [&calls] { ++calls.refresh; },
        [&calls] (int row, Content::TransferAction action) {
            calls.transfers.add ({ row, action });
        });
}

// Assumes row is in range and that the entry is a Button. The cast result is dereferenced without
// a check.
juce::Button& rowButton (Content& content, int row)
{
    return *dynamic_cast<juce::Button*> (content.rowDropdownButtons[row]);
}

// Widths match the dialog's layout only while the app fonts are installed, which is why the layout
// tests open a ScopedAppLookAndFeel first.
int nameWidth (const juce::String& name)
{
    return juce::Font ("Montserrat", 12.0f, juce::Font::plain).getStringWidth (name);
}

/** Steps drawn inside one row's 40-pixel band, other than its name. */
std::vector<vantorel::DialogDrawOp> rowExtras (const vantorel::DialogDrawList& list, int rowTop,
                                               const juce::String& name)
{
    // An op belongs to the row when its top edge lies in [rowTop, rowTop + 40). This keeps the
    // roles line at y 186 with the row that starts at 168. Ops keep drawing order, which the badge
    // tests index into.
    std::vector<vantorel::DialogDrawOp> found;
    for (const auto& op : list.ops)
        if (op.area.getY() >= (float) rowTop && op.area.getY() < (float) rowTop + 40.0f && op.text != name)
            found.push_back (op);
    return found;
}

/** A full click on a point of the content, through the window's peer. */
void pressAt (UnifiedConnectDialogWindow& window, juce::Point<int> local)
{
    // Sends a down and an up through the window at screen coordinates. Hit-testing therefore runs
    // through the real component tree and the dialog's own press handling, not through a button's
    // onClick.
    const auto p = onScreen (*window.content, local);
    mouseDownAt (window, p);
    mouseUpAt (window, p);
}
} // namespace

TEST (ContributorDialog, DisplayOrderPutsOwnerAndPrimaryFirstThenOwnersThenPrimaries)
{
    // The second list is the owners and the third the primaries. z is in both, so it comes first.
    // y is only an owner, x only a primary, and w neither.
    EXPECT_EQ (Content::displayOrder ({ "w", "x", "y", "z" }, { "y", "z" }, { "x", "z" }),
               juce::StringArray ("z", "y", "x", "w"));
    // Ties keep list order; matching is exact.
    EXPECT_EQ (Content::displayOrder ({ "a", "B", "b", "c" }, { "b", "c" }, {}),
               juce::StringArray ("b", "c", "a", "B"));

    // Local accounts come before session-only ones that are not also local.
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "w", "x" };
    // x is both local and session-only and appears once. The combined list w, x, y, z then sorts
    // exactly as in the static call above.
    a.sessionOnly = { "y", "x", "z" };
    a.owners = { "y", "z" };
    a.primaries = { "x", "z" };
    Calls calls;
    auto window = openDialog (a, calls);
    EXPECT_EQ (window->content->displayedAccountIds, juce::StringArray ("z", "y", "x", "w"));
}

TEST (ContributorDialog, HeightDependsOnTheNumberOfContributors)
{
    // Zero and one contributor both give 372. Two give 412, one 40-pixel row more. Three or more
    // give 442, because the folded view does not grow past that, as nine shows.
    const std::pair<int, int> cases[] = { { 0, 372 }, { 1, 372 }, { 2, 412 }, { 3, 442 }, { 9, 442 } };
    for (auto [n, height] : cases)
        EXPECT_EQ (Content::heightFor (n), height) << n;

    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a", "b" };
    a.sessionOnly = { "b", "c" }; // b is local: three contributors
    Calls calls;
    auto window = openDialog (a, calls);
    // The width stays 340 whatever the count.
    EXPECT_EQ (window->getWidth(), 340);
    EXPECT_EQ (window->getHeight(), 442);
}

TEST (ContributorDialog, NamesPreferDisplayNameThenAliasThenShortenedId)
{
    const Content::StringMap aliases{ { "a", "alias-a" }, { "b", "alias-b" }, { "c", "" } };
    const Content::StringMap names{ { "a", "Name A" }, { "b", "" } };

    // A non-empty display name wins. b's display name is empty, so its alias is used. c's alias is
    // empty too, so the id itself is shown.
    EXPECT_EQ (Content::nameFor ("a", aliases, names), "Name A");
    EXPECT_EQ (Content::nameFor ("b", aliases, names), "alias-b");
    EXPECT_EQ (Content::nameFor ("c", aliases, names), "c");

    const juce::String twenty = "acct-0123456789abcde";
    ASSERT_EQ (twenty.length(), 20);
    EXPECT_EQ (Content::nameFor (twenty, aliases, names), twenty);

    const juce::String twentyFour = "acct-0123456789abcdefghi";
    ASSERT_EQ (twentyFour.length(), 24);
    // Too long to show whole, the id keeps its first 10 characters ("acct-01234") and its last 8
    // ("bcdefghi"), joined by "...". The 20-character id above is left as it is.
    EXPECT_EQ (Content::nameFor (twentyFour, aliases, names), "acct-01234...bcdefghi");
}

TEST (ContributorDialog, BadgesDotAndRolesSitAfterTheName)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "plain", "prim", "both", "own" };
    a.sessionOnly = { "remote" };
    a.owners = { "both", "own" };
    a.primaries = { "both", "prim" };
    a.roles = { { "both", { "Producer", "Mix Engineer" } }, { "plain", {} } };
    Calls calls;
    auto window = openDialog (a, calls);
    auto& content = *window->content;
    ASSERT_EQ (content.displayedAccountIds, juce::StringArray ("both", "own", "prim", "plain", "remote"));
    // View All is clicked so that all five rows, including the fifth, session-only one, are drawn.
    click (content.viewAllButton);
    const auto list = content.drawing().list;

    const auto green = juce::Colour (0xff22e06b);
    const auto blue = juce::Colour (0xff1e90ff);
    // Rows start under the heading at 168 and are 40 apart while no panel is open.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ (content.rowTop (row), 168 + 40 * row);

    {
        // w is the measured width of "both". The name box is w + 4 wide from x 24. The first badge
        // starts at w + 32, and the second at w + 74, which is 40 for OWNER plus a 2-pixel gap
        // further on. The roles line sits 18 below the row top, at y 186.
        const int w = nameWidth ("both");
        const auto* name = list.findText ("both");
        ASSERT_NE (name, nullptr);
        EXPECT_EQ (name->area, juce::Rectangle<float> (24, 168, (float) w + 4, 18));
        const auto extras = rowExtras (list, 168, "both");
        ASSERT_EQ (extras.size(), 3u);
        EXPECT_EQ (extras[0].text, "OWNER");
        EXPECT_EQ (extras[0].area, juce::Rectangle<float> ((float) w + 32, 169, 40, 16));
        EXPECT_EQ (extras[0].colour, blue);
        EXPECT_EQ (extras[0].font, (vantorel::DialogFont{ 8.0f, true }));
        EXPECT_EQ (extras[1].text, "PRIMARY");
        EXPECT_EQ (extras[1].area, juce::Rectangle<float> ((float) w + 74, 169, 48, 16));
        EXPECT_EQ (extras[1].colour, green);
        EXPECT_EQ (extras[2].text, "Producer, Mix Engineer");
        EXPECT_EQ (extras[2].area, juce::Rectangle<float> (24, 186, 242, 16));
    }
    {
        const auto extras = rowExtras (list, 208, "own"); // owner only: no dot
        ASSERT_EQ (extras.size(), 1u);
        EXPECT_EQ (extras[0].text, "OWNER");
        // With no OWNER badge, the first badge slot at w + 32 goes to whichever badge comes first.
        EXPECT_EQ (extras[0].area.getX(), (float) nameWidth ("own") + 32);
    }
    {
        const auto extras = rowExtras (list, 248, "prim");
        ASSERT_EQ (extras.size(), 1u);
        EXPECT_EQ (extras[0].text, "PRIMARY");
        EXPECT_EQ (extras[0].area.getX(), (float) nameWidth ("prim") + 32);
    }
    {
        const auto extras = rowExtras (list, 288, "plain"); // local, neither: the green dot; empty roles: no line
        ASSERT_EQ (extras.size(), 1u);
        EXPECT_EQ (extras[0].kind, Kind::fillEllipse);
        // The 6-pixel dot sits 5 below the row top (288 + 5 = 293), in the same first slot at w +
        // 32.
        EXPECT_EQ (extras[0].area, juce::Rectangle<float> ((float) nameWidth ("plain") + 32, 293, 6, 6));
        EXPECT_EQ (extras[0].colour, green);
    }
    EXPECT_TRUE (rowExtras (list, 328, "remote").empty()); // session-only, neither: nothing
}

TEST (ContributorDialog, PanelOpensUnderItsRowAndPushesTheNextRowDown)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a", "b" };
    a.owners = { "a" };
    a.saved = { "a" };
    Calls calls;
    auto window = openDialog (a, calls);
    auto& content = *window->content;
    ASSERT_EQ (content.displayedAccountIds, juce::StringArray ("a", "b"));

    // Each row's dropdown button sits 8 below its row top: 208 + 8 = 216 for row 1.
    EXPECT_EQ (rowButton (content, 1).getBounds(), juce::Rectangle<int> (296, 216, 18, 16));
    click (rowButton (content, 0));
    EXPECT_EQ (content.expandedRow, 0);
    // The open panel runs from 208 to 256. Row 1 then starts 4 lower, at 260, so row 1's button
    // moves to 268 while row 0's stays at 176.
    EXPECT_EQ (content.rowTop (1), 260);
    EXPECT_EQ (rowButton (content, 0).getBounds(), juce::Rectangle<int> (296, 176, 18, 16));
    EXPECT_EQ (rowButton (content, 1).getBounds(), juce::Rectangle<int> (296, 268, 18, 16));

    const auto drawing = content.drawing();
    const auto& list = drawing.list;
    ASSERT_TRUE (drawing.hitAreas.has_value());
    // The switches sit 6 and 30 below the panel top (214 and 238). Owner and Default share x 74,
    // and Primary is at 172. Remove is a 50-wide area ending at x 308.
    EXPECT_EQ (drawing.hitAreas->ownerToggle, juce::Rectangle<int> (74, 214, 34, 18));
    EXPECT_EQ (drawing.hitAreas->primaryToggle, juce::Rectangle<int> (172, 214, 34, 18));
    EXPECT_EQ (drawing.hitAreas->defaultToggle, juce::Rectangle<int> (74, 238, 34, 18));
    EXPECT_EQ (drawing.hitAreas->remove, juce::Rectangle<int> (258, 238, 50, 18));

    const auto* panel = list.find (Kind::fillRoundedRect);
    ASSERT_NE (panel, nullptr);
    // The first rounded rect in the list need not be the panel, so the panel is picked out by its
    // fill colour instead.
    panel = &*std::find_if (list.ops.begin(), list.ops.end(),
                            [] (const auto& op)
                            { return op.kind == Kind::fillRoundedRect && op.colour == juce::Colour (0xffe2e2e2); });
    EXPECT_EQ (panel->area, juce::Rectangle<float> (24, 208, 292, 48));
    EXPECT_EQ (panel->cornerSize, 6.0f);

    struct Label
    {
        const char* text;
        juce::Rectangle<float> area;
    };
    // Each switch label lies left of its switch: Owner text at 32 beside the switch at 74, Primary
    // text at 122 beside 172. Remove has no switch; the text itself is the press area,
    // right-justified.
    for (const auto& label : { Label{ "Owner", { 32, 214, 40, 18 } }, Label{ "Primary", { 122, 214, 48, 18 } },
                               Label{ "Default", { 32, 238, 42, 18 } }, Label{ "Remove", { 258, 238, 50, 18 } } })
    {
        const auto* op = list.findText (label.text);
        ASSERT_NE (op, nullptr) << label.text;
        EXPECT_EQ (op->area, label.area) << label.text;
    }
    EXPECT_EQ (list.findText ("Remove")->colour, juce::Colour (0xffcc3333));
    EXPECT_EQ (list.findText ("Remove")->justification, juce::Justification (juce::Justification::centredRight));
    ASSERT_NE (list.findText ("b"), nullptr);
    EXPECT_EQ (list.findText ("b")->area.getY(), 260.0f);

    // Owner on (blue, knob right), Primary off (outline, knob left), Default on.
    const auto knobAt = [&list] (float x, float y)
    {
        return std::any_of (list.ops.begin(), list.ops.end(),
                            [=] (const auto& op) {
                                return op.kind == Kind::fillEllipse && op.area == juce::Rectangle<float> (x, y, 14, 14);
                            });
    };
    // A knob is 14 square and sits 2 in from the switch's top. An on switch has it at the right
    // end: 74 + 34 − 18 + 2 = 92. An off switch has it 2 in from the left: 172 + 2 = 174. Default
    // is on because "a" is in the saved list.
    EXPECT_TRUE (knobAt (74 + 34 - 18 + 2, 216));
    EXPECT_TRUE (knobAt (174, 216));
    EXPECT_TRUE (knobAt (74 + 34 - 18 + 2, 240));

    click (rowButton (content, 0));
    // A second click on the same row closes the panel. Row 1 returns to its folded place, and no
    // hit areas are reported any more.
    EXPECT_EQ (content.expandedRow, -1);
    EXPECT_EQ (rowButton (content, 1).getBounds(), juce::Rectangle<int> (296, 216, 18, 16));
    EXPECT_FALSE (content.drawing().hitAreas.has_value());
}

TEST (ContributorDialog, MiniToggleShapes)
{
    // The on switch is filled in the given colour with corners of 9, half its 18-pixel height. Its
    // knob is at 92.
    const auto on = Content::miniToggle ({ 74, 214, 34, 18 }, true, juce::Colour (0xff22e06b));
    ASSERT_EQ (on.ops.size(), 2u);
    EXPECT_EQ (on.ops[0].kind, Kind::fillRoundedRect);
    EXPECT_EQ (on.ops[0].colour, juce::Colour (0xff22e06b));
    EXPECT_EQ (on.ops[0].cornerSize, 9.0f);
    EXPECT_EQ (on.ops[1].area, juce::Rectangle<float> (92, 216, 14, 14));
    EXPECT_EQ (on.ops[1].colour, juce::Colour (0xffffffff));

    // The off switch is a grey 1-pixel outline with the knob at the left, 74 + 2 = 76.
    const auto off = Content::miniToggle ({ 74, 214, 34, 18 }, false, juce::Colour (0xff22e06b));
    ASSERT_EQ (off.ops.size(), 2u);
    EXPECT_EQ (off.ops[0].kind, Kind::outlineRoundedRect);
    EXPECT_EQ (off.ops[0].colour, juce::Colour (0xffbbbbbb));
    EXPECT_EQ (off.ops[0].lineThickness, 1.0f);
    EXPECT_EQ (off.ops[1].area, juce::Rectangle<float> (76, 216, 14, 14));
}

TEST (ContributorDialog, ViewAllShowsEveryRowAndTogglesItsText)
{
    ScopedAppLookAndFeel fonts;
    Calls calls;
    {
        // The block closes this two-account window before the next one opens. Both windows share
        // calls.
        Accounts a;
        a.local = { "a", "b" };
        auto window = openDialog (a, calls);
        EXPECT_FALSE (window->content->viewAllButton.isVisible());
    }

    Accounts a;
    a.local = { "a", "b" };
    a.sessionOnly = { "c" };
    auto window = openDialog (a, calls);
    auto& content = *window->content;

    EXPECT_TRUE (content.viewAllButton.isVisible());
    // The button sits under the two folded rows at 168 + 2 × 40 + 4 = 252, and row 2 is neither
    // shown nor drawn.
    EXPECT_EQ (content.viewAllButton.getBounds(), juce::Rectangle<int> (24, 252, 70, 22));
    EXPECT_EQ (content.viewAllButton.getButtonText(), "View All");
    EXPECT_FALSE (rowButton (content, 2).isVisible());
    EXPECT_EQ (content.drawing().list.findText ("c"), nullptr);

    click (content.viewAllButton);
    EXPECT_TRUE (content.showAll);
    EXPECT_EQ (content.viewAllButton.getButtonText(), "View Less");
    EXPECT_TRUE (rowButton (content, 2).isVisible());
    // Row 2 appears at 248 with its button at 256. View All drops one row, to 288 + 4 = 292.
    EXPECT_EQ (rowButton (content, 2).getBounds(), juce::Rectangle<int> (296, 256, 18, 16));
    EXPECT_EQ (content.viewAllButton.getBounds(), juce::Rectangle<int> (24, 292, 70, 22));
    EXPECT_NE (content.drawing().list.findText ("c"), nullptr);

    // An open panel above moves the button down by the panel's height, once.
    click (rowButton (content, 0));
    // Row 0 starts at 168 and takes 40 plus the 52 its panel adds (92 in all). Then come rows 1
    // and 2 and the 4-pixel gap, giving 344.
    EXPECT_EQ (content.viewAllButton.getBounds().getY(), 168 + 92 + 40 + 40 + 4);

    click (content.viewAllButton);
    EXPECT_EQ (content.viewAllButton.getButtonText(), "View All");
    EXPECT_FALSE (rowButton (content, 2).isVisible());
}

TEST (ContributorDialog, NoContributors)
{
    ScopedAppLookAndFeel fonts;
    Calls calls;
    // An empty Accounts gives the same height as one contributor and no row buttons at all. The
    // placeholder message takes the first row's top at 168.
    auto window = openDialog ({}, calls);
    auto& content = *window->content;

    EXPECT_EQ (window->getHeight(), 372);
    EXPECT_EQ (content.rowDropdownButtons.size(), 0);
    EXPECT_FALSE (content.viewAllButton.isVisible());
    const auto list = content.drawing().list;
    const auto* empty = list.findText ("No contributors yet");
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->area, juce::Rectangle<float> (24, 168, 292, 20));
    EXPECT_EQ (empty->colour, juce::Colour (0xff888888));
}

TEST (ContributorDialog, HeaderLayoutAndButtons)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a" };
    Calls calls;
    auto window = openDialog (a, calls);
    auto& c = *window->content;
    const int h = c.getHeight();

    EXPECT_EQ (c.codeDisplay.getBounds(), juce::Rectangle<int> (24, 72, 222, 32));
    EXPECT_EQ (c.codeDisplay.getText(), "K7M2QX");
    EXPECT_TRUE (c.codeDisplay.isReadOnly());
    EXPECT_EQ (c.changeButton.getBounds(), juce::Rectangle<int> (254, 74, 58, 28));
    EXPECT_EQ (c.closeButton.getBounds(), juce::Rectangle<int> (302, 14, 28, 28));
    // The two bottom buttons are anchored to the content height, 40 apart. Their positions follow
    // any height change.
    EXPECT_EQ (c.addContributorButton.getBounds(), juce::Rectangle<int> (24, h - 90, 292, 32));
    EXPECT_EQ (c.refreshButton.getBounds(), juce::Rectangle<int> (24, h - 50, 292, 32));

    const auto list = c.drawing().list;
    for (const auto* text : { "SETTINGS", "SESSION CODE", "Share with collaborators or enter in the Corvale Catalog",
                              "CORVALE CONTRIBUTORS" })
        EXPECT_NE (list.findText (text), nullptr) << text;
    EXPECT_EQ (list.findText ("CORVALE CONTRIBUTORS")->area, juce::Rectangle<float> (24, 144, 292, 16));

    click (c.changeButton);
    click (c.addContributorButton);
    click (c.refreshButton);
    EXPECT_EQ (calls.changeCode, 1);
    EXPECT_EQ (calls.add, 1);
    EXPECT_EQ (calls.refresh, 1);
    EXPECT_EQ (calls.close, 0);
    EXPECT_TRUE (window->isVisible());

    // Close hides the window and takes it off the desktop.
    click (c.closeButton);
    EXPECT_EQ (calls.close, 1);
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (window->isOnDesktop());
    // The window's own close button reports through the same callback, so close reaches 2. The
    // total of 5 is change, add, refresh and two closes.
    window->closeButtonPressed();
    EXPECT_EQ (calls.close, 2);
    EXPECT_EQ (calls.total(), 5);
}

TEST (ContributorDialog, PanelPressesReachTheRightCallbackWithTheRightIndex)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a", "b" };
    a.sessionOnly = { "s" };
    a.owners = { "b" };
    Calls calls;
    auto window = openDialog (a, calls);
    window->setTopLeftPosition (200, 150);
    auto& content = *window->content;
    // b is an owner, so it is displayed first even though it is the second local account.
    ASSERT_EQ (content.displayedAccountIds, juce::StringArray ("b", "a", "s"));

    // Row 0 is "b", the second local account.
    click (rowButton (content, 0));
    snapshotOf (content); // paint records the hit areas
    pressAt (*window, content.ownerToggleBounds.getCentre());
    pressAt (*window, content.primaryToggleBounds.getCentre());
    pressAt (*window, content.defaultToggleBounds.getCentre());
    pressAt (*window, content.removeBounds.getCentre());
    ASSERT_EQ (calls.transfers.size(), 2);
    // Owner and Primary transfers report the displayed row, 0 here.
    EXPECT_EQ (calls.transfers[0], std::make_pair (0, Content::transferOwner));
    EXPECT_EQ (calls.transfers[1], std::make_pair (0, Content::transferPrimary));
    // Default and Remove report b's index in the local list, 1, not its displayed row.
    EXPECT_EQ (calls.toggledDefault, juce::Array<int> (1));
    EXPECT_EQ (calls.removed, juce::Array<int> (1));

    // Row 1 is "a", the first local account; its panel sits lower.
    click (rowButton (content, 1));
    snapshotOf (content);
    // Row 1's panel starts at 248 (row 1 at 208 plus 40), so Default sits at 248 + 30 = 278.
    EXPECT_EQ (content.defaultToggleBounds, juce::Rectangle<int> (74, 278, 34, 18));
    pressAt (*window, content.defaultToggleBounds.getCentre());
    pressAt (*window, { 20, 170 }); // empty part of the dialog
    // a's default toggle reports 0, its local index. The press on the empty area at (20, 170) adds
    // nothing.
    EXPECT_EQ (calls.toggledDefault, juce::Array<int> (1, 0));
    EXPECT_EQ (calls.total(), 5);

    // A closed panel leaves its old areas, but presses there do nothing.
    click (rowButton (content, 1));
    // (91, 287) lies inside the old Default area (74–108 by 278–296). A press without a drag must
    // neither fire a callback nor move the window.
    pressAt (*window, { 91, 287 });
    EXPECT_EQ (calls.total(), 5);
    EXPECT_EQ (window->getScreenPosition(), juce::Point<int> (200, 150));
}

TEST (ContributorDialog, SessionOnlyPanelHasNoDefaultOrRemoveAndPressesThereDragTheWindow)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a", "b" };
    a.sessionOnly = { "s" };
    Calls calls;
    auto window = openDialog (a, calls);
    window->setTopLeftPosition (200, 150);
    auto& content = *window->content;
    ASSERT_EQ (content.displayedAccountIds, juce::StringArray ("a", "b", "s"));

    // Open a local row first so the old Default and Remove areas would be in place.
    click (rowButton (content, 0));
    // Painting row 0's panel records Default and Remove areas for a local row. Row 2's panel must
    // then clear them rather than keep them.
    snapshotOf (content);
    click (rowButton (content, 0));
    click (content.viewAllButton);
    click (rowButton (content, 2));
    const auto drawing = content.drawing();
    EXPECT_EQ (drawing.list.findText ("Default"), nullptr);
    EXPECT_EQ (drawing.list.findText ("Remove"), nullptr);
    snapshotOf (content);
    EXPECT_TRUE (content.defaultToggleBounds.isEmpty());
    EXPECT_TRUE (content.removeBounds.isEmpty());

    // Where Default would be (row 2 at 248, so y 318): a press starts a drag of the whole window.
    const auto start = onScreen (content, { 91, 327 });
    mouseDownAt (*window, start);
    mouseDragTo (*window, start + juce::Point<int> (30, 20));
    mouseUpAt (*window, start + juce::Point<int> (30, 20));
    EXPECT_EQ (calls.total(), 0);
    // With nothing to press there, the down, drag and up move the window by the drag, (200, 150) +
    // (30, 20).
    EXPECT_EQ (window->getScreenPosition(), juce::Point<int> (230, 170));

    // The Owner and Primary switches still work for a session-only contributor.
    snapshotOf (content);
    pressAt (*window, content.ownerToggleBounds.getCentre());
    ASSERT_EQ (calls.transfers.size(), 1);
    // The transfer reports displayed row 2.
    EXPECT_EQ (calls.transfers[0], std::make_pair (2, Content::transferOwner));
}

TEST (ContributorDialog, SessionOnlyPanelDragsEvenOverAreasLeftByALocalRow)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a" };
    a.sessionOnly = { "s" };
    a.owners = { "s" };
    Calls calls;
    auto window = openDialog (a, calls);
    window->setTopLeftPosition (200, 150);
    auto& content = *window->content;
    // s is an owner, so it comes first even though it is session-only.
    ASSERT_EQ (content.displayedAccountIds, juce::StringArray ("s", "a"));

    click (rowButton (content, 1));
    snapshotOf (content);
    ASSERT_EQ (content.defaultToggleBounds, juce::Rectangle<int> (74, 278, 34, 18));

    // The session-only row's panel opens; before it is painted (no message loop in between) a press lands in the
    // local row's old Default area.
    rowButton (content, 0).onClick();
    const auto start = onScreen (content, { 91, 287 });
    mouseDownAt (*window, start);
    mouseDragTo (*window, start + juce::Point<int> (-15, 25));
    mouseUpAt (*window, start + juce::Point<int> (-15, 25));
    EXPECT_EQ (calls.total(), 0);
    // The press must be judged by the open row, which is session-only. It drags the window by
    // (−15, 25) instead of toggling a's default.
    EXPECT_EQ (window->getScreenPosition(), juce::Point<int> (185, 175));
}

TEST (ContributorDialog, OwnerPushesNewRoleListsAndTheOpenPanelFollows)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a", "b" };
    Calls calls;
    auto window = openDialog (a, calls);
    auto& content = *window->content;
    click (rowButton (content, 1));

    const auto before = content.drawing().list;
    EXPECT_EQ (before.findText ("OWNER"), nullptr);
    EXPECT_EQ (before.findText ("PRIMARY"), nullptr);

    content.primaryAccounts = { "b" };
    content.ownerAccounts = { "b" };
    content.explicitlySavedAccounts = { "b" };
    // resized and repaint pick up the new lists without rebuilding the rows. b stays in place even
    // though, as an owner, it would now sort first, and its panel stays open.
    content.resized();
    content.repaint();

    EXPECT_EQ (content.displayedAccountIds, juce::StringArray ("a", "b")); // rows keep their order
    EXPECT_EQ (content.expandedRow, 1);
    const auto after = content.drawing().list;
    ASSERT_NE (after.findText ("OWNER"), nullptr);
    // The badge sits 1 below row 1's top of 208.
    EXPECT_EQ (after.findText ("OWNER")->area.getY(), 209.0f);
    ASSERT_NE (after.findText ("PRIMARY"), nullptr);
    const auto switchedOn = [&after] (juce::Rectangle<float> area, juce::Colour colour)
    {
        return std::any_of (after.ops.begin(), after.ops.end(),
                            [=] (const auto& op)
                            { return op.kind == Kind::fillRoundedRect && op.area == area && op.colour == colour; });
    };
    // Row 1's panel starts at 248, so Owner and Primary are at 254 and Default at 278. Default
    // turns on because b is now in the saved list, and it takes the owner colour.
    EXPECT_TRUE (switchedOn ({ 74, 254, 34, 18 }, juce::Colour (0xff1e90ff)));  // Owner
    EXPECT_TRUE (switchedOn ({ 172, 254, 34, 18 }, juce::Colour (0xff22e06b))); // Primary
    EXPECT_TRUE (switchedOn ({ 74, 278, 34, 18 }, juce::Colour (0xff1e90ff)));  // Default
}

TEST (ContributorDialog, SwitchesOfAPanelHiddenByViewLessDoNothing)
{
    ScopedAppLookAndFeel fonts;
    Accounts a;
    a.local = { "a", "b", "c" };
    Calls calls;
    auto window = openDialog (a, calls);
    window->setTopLeftPosition (200, 150);
    auto& content = *window->content;

    click (content.viewAllButton);
    click (rowButton (content, 2));
    snapshotOf (content);
    const auto owner = content.ownerToggleBounds;
    const auto defaultSwitch = content.defaultToggleBounds;
    const auto remove = content.removeBounds;
    ASSERT_FALSE (owner.isEmpty());

    click (content.viewAllButton); // "View Less": row 2 and its panel are gone
    ASSERT_FALSE (rowButton (content, 2).isVisible());
    EXPECT_FALSE (content.drawing().hitAreas.has_value());

    // Both before and after the next paint, presses where the switches were reach no callback.
    for (int painted = 0; painted < 2; ++painted)
    {
        if (painted == 1)
            snapshotOf (content);
        for (auto area : { owner, defaultSwitch, remove })
        {
            // With View Less, no child covers these points, so any press there reaches the content
            // itself.
            ASSERT_EQ (content.getComponentAt (area.getCentre()), &content); // empty background now
            pressAt (*window, area.getCentre());
        }
    }
    EXPECT_EQ (calls.total(), 0);
    EXPECT_TRUE (calls.transfers.isEmpty());
}

namespace
{
/** Every place a press does something: the visible children and the open panel's switches and link. */
std::vector<std::pair<juce::String, juce::Rectangle<int>>> clickableAreas (Content& content)
{
    // Visible children are named by their button text. The one child that is not a TextButton is
    // the code field.
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> areas;
    for (auto* child : content.getChildren())
        if (child->isVisible())
        {
            const auto* button = dynamic_cast<juce::TextButton*> (child);
            areas.emplace_back (button != nullptr ? button->getButtonText() : juce::String ("code field"),
                                child->getBounds());
        }
    if (const auto hits = content.drawing().hitAreas)
        for (auto [name, area] :
             { std::pair{ "Owner switch", hits->ownerToggle }, std::pair{ "Primary switch", hits->primaryToggle },
               std::pair{ "Default switch", hits->defaultToggle }, std::pair{ "Remove", hits->remove } })
            if (! area.isEmpty())
                areas.emplace_back (name, area);
    return areas;
}

juce::String describeState (int n, bool showAll, int panel)
{
    // Used as the failure-message prefix. A panel of −1 means no panel is open.
    return juce::String (n) + " contributors, " + (showAll ? "all rows" : "folded") + ", panel " + juce::String (panel);
}

/** Nothing clickable overlaps, everything lies on the visible panel, and nothing the list draws lies under a
    button. */
void expectNoOverlap (UnifiedConnectDialogWindow& window, int n, bool showAll, int panel)
{
    auto& content = *window.content;
    const auto state = describeState (n, showAll, panel);
    EXPECT_EQ (window.getHeight(), content.getHeight()) << state;
    // Everything must stay at least 10 pixels inside the content's edges.
    const auto panelArea = content.getLocalBounds().reduced (10);

    const auto areas = clickableAreas (content);
    for (size_t i = 0; i < areas.size(); ++i)
    {
        EXPECT_TRUE (panelArea.contains (areas[i].second))
            << state << ": " << areas[i].first << " " << areas[i].second.toString();
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE (areas[i].second.intersects (areas[j].second))
                << state << ": " << areas[i].first << " " << areas[i].second.toString() << " and " << areas[j].first
                << " " << areas[j].second.toString();
    }

    // The list's own drawing (below the contributors heading) never runs under a button or off the panel.
    for (const auto& op : content.drawing().list.ops)
    {
        // Heading ops above 168 are skipped, and so are the clip and shadow ops, which cover the
        // whole panel.
        if (op.area.getY() < 168.0f || op.kind == Kind::clipToRoundedRect || op.kind == Kind::dropShadow)
            continue;
        // Rounds outward, so a fractional edge that touches a button still counts as an overlap.
        const auto drawn = op.area.getSmallestIntegerContainer();
        EXPECT_TRUE (panelArea.contains (drawn)) << state << ": '" << op.text << "' " << drawn.toString();
        for (auto* child : content.getChildren())
        {
            if (child->isVisible())
            {
                EXPECT_FALSE (drawn.intersects (child->getBounds()))
                    << state << ": '" << op.text << "' " << drawn.toString() << " under "
                    << child->getBounds().toString();
            }
        }
    }

    // Where nothing needs more room the window keeps its usual height.
    if (! showAll)
    {
        // Even with a panel open, the folded view keeps heightFor(n).
        EXPECT_EQ (content.getHeight(), Content::heightFor (n)) << state;
    }
}
} // namespace

TEST (ContributorDialog, NothingOverlapsAtAnyCountWithAnyPanelOpen)
{
    ScopedAppLookAndFeel fonts;
    for (int n = 0; n <= 8; ++n)
    {
        Accounts a;
        for (int i = 0; i < n; ++i)
            (i % 2 == 0 ? a.local : a.sessionOnly).add ("acct-0" + juce::String (i));
        if (n > 0)
            a.owners = { "acct-00" };
        if (n > 1)
            a.primaries = { "acct-00", "acct-01" };
        for (const auto& id : a.local)
            a.roles[id] = { "Producer" };
        Calls calls;
        auto window = openDialog (a, calls);
        auto& content = *window->content;

        for (const bool showAll : { false, true })
        {
            if (showAll != content.showAll)
            {
                if (! content.viewAllButton.isVisible())
                    continue; // fewer than three: there is nothing more to show
                click (content.viewAllButton);
            }
            expectNoOverlap (*window, n, showAll, -1);

            // Each visible row's panel is opened, checked and closed again before the next, so at
            // most one panel is ever open.
            for (int row = 0; row < content.visibleRowCount(); ++row)
            {
                click (rowButton (content, row));
                ASSERT_EQ (content.expandedRow, row);
                expectNoOverlap (*window, n, showAll, row);
                click (rowButton (content, row));
            }
        }
        // Opening rows and switching the view must fire none of the dialog's callbacks.
        EXPECT_EQ (calls.total(), 0);
    }
}

TEST (ContributorDialog, BottomButtonsTakeTheirClicksWithAPanelOpen)
{
    ScopedAppLookAndFeel fonts;
    for (const int n : { 3, 4 })
        for (const bool showAll : { false, true })
        {
            Accounts a;
            a.local = { "a", "b", "c", "d" };
            // With n = 3, "d" is dropped; with n = 4, the range is empty and all four accounts
            // stay.
            a.local.removeRange (n, 4);
            Calls calls;
            auto window = openDialog (a, calls);
            window->setTopLeftPosition (200, 60);
            auto& content = *window->content;
            if (showAll)
                click (content.viewAllButton);
            click (rowButton (content, 0));
            const auto state = describeState (n, showAll, 0);

            // Every part of each button belongs to it, corners included.
            for (auto* button : { &content.addContributorButton, &content.refreshButton, &content.viewAllButton })
            {
                const auto r = button->getBounds();
                // The bottom-right point is taken 4 in because a rectangle's bottom and right
                // edges lie outside it.
                for (auto point : { r.getCentre(), r.getTopLeft() + juce::Point<int> (3, 3),
                                    r.getBottomRight() - juce::Point<int> (4, 4) })
                    EXPECT_EQ (content.getComponentAt (point), button)
                        << state << ": " << button->getButtonText() << " at " << point.toString();
            }

            // A press near the add button's corner must reach that button once and must not be
            // taken by View All, which would flip showAll.
            pressAt (*window, content.addContributorButton.getBounds().getTopLeft() + juce::Point<int> (8, 6));
            EXPECT_EQ (calls.add, 1) << state;
            EXPECT_EQ (content.showAll, showAll) << state;
        }
}
