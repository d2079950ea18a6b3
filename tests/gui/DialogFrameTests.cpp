// The shared dialog frame: window setup, centring, dragging and safe release from inside callbacks.
#include "dialogs/CustomDialogWindow.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/QRPairingDialogWindow.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "dialogs/UnifiedConnectDialogWindow.h"
#include "support/DialogTestSupport.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel::test;

namespace
{
/** A stand-in for the editor: a plain window on the desktop at a known place. */
struct ParentWindow : juce::Component
{
    // Puts the window on the desktop so that a dialog built with it as parent can read real screen
    // bounds; the destructor takes it off again.
    explicit ParentWindow (juce::Rectangle<int> bounds)
    {
        setBounds (bounds);
        addToDesktop (0);
        setVisible (true);
    }
    ~ParentWindow() override { removeFromDesktop(); }
};
} // namespace

// The expected position is the parent's centre minus half the dialog, each half rounded down by
// integer division. For the third case, 200 + 450 − 180 = 470 and 300 + 100 − 110 = 290. Results
// may be negative or leave the parent, and nothing clamps them.
TEST (DialogFrame, CentresOnTheParentWithIntegerHalvesAndNoClamping)
{
    struct Case
    {
        juce::Rectangle<int> parent;
        int width, height;
        juce::Point<int> expected;
    };
    const Case cases[] = {
        { { 100, 50, 900, 200 }, 340, 372, { 380, -36 } }, // taller than the editor: pokes out at the top
        { { 0, 0, 901, 201 }, 361, 221, { 270, -10 } },    // odd sizes: halves rounded down
        { { 200, 300, 900, 200 }, 360, 220, { 470, 290 } },
        { { -500, -40, 11, 7 }, 5, 3, { -497, -38 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vantorel::centredOnParent (c.parent, c.width, c.height), c.expected) << c.parent.toString();
}

TEST (DialogFrame, WindowIsABorderlessTransparentFloatingDialogSizedToItsContent)
{
    ScopedAppLookAndFeel fonts;
    ParentWindow parent ({ 200, 300, 900, 200 });
    // Built with a parent on the desktop, so it must centre on that parent rather than on the
    // display.
    CustomDialogWindow window ("Title", "Message", "K7M2QX", &parent, nullptr);

    ASSERT_NE (window.content, nullptr);
    auto& content = *window.content;
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_FALSE (window.isResizable());
    // Without a compositor (plain Xvfb) JUCE makes every window background opaque.
    const bool seeThrough = juce::Desktop::canUseSemiTransparentWindows();
    EXPECT_EQ (window.isOpaque(), ! seeThrough);
    // When semi-transparent windows are unavailable, the background is the same transparent black
    // but with alpha forced to 1, which is opaque black.
    EXPECT_EQ (window.getBackgroundColour(),
               seeThrough ? juce::Colours::transparentBlack : juce::Colours::transparentBlack.withAlpha (1.0f));
    EXPECT_EQ (window.getName(), juce::String());

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer's style flags must ask for a drop shadow and for none of title bar, resizing or a
    // taskbar entry.
    const int flags = peer->getStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasDropShadow, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasTitleBar, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowAppearsOnTaskbar, 0);

    // The content fills the window exactly, and the window moves when the content drags.
    EXPECT_EQ (window.getContentComponent(), &content);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 360, 224));
    EXPECT_EQ (window.getWidth(), 360);
    EXPECT_EQ (window.getHeight(), 224);
    // This back-link is how a drag on the content moves the window; without it the content must
    // not move at all, as ContentWithoutWindowDoesNotDrag checks.
    EXPECT_EQ (content.parentWindow, &window);

    // The parent's centre (650, 400) minus half the 360×224 window gives (470, 288).
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (200 + 450 - 180, 300 + 100 - 112));
}

TEST (DialogFrame, WithoutParentTheWindowIsCentredOnTheMainDisplay)
{
    ScopedAppLookAndFeel fonts;
    // With no parent, the 340×440 window centres on the primary display's user area.
    QRPairingDialogWindow window (juce::Image(), "K7M2QX", nullptr, nullptr);

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (area.getCentreX() - 170, area.getCentreY() - 220, 340, 440));
}

TEST (DialogFrame, DraggingThePanelMovesTheWindowButPressingAButtonDoesNot)
{
    ScopedAppLookAndFeel fonts;
    int oks = 0;
    CustomDialogWindow window ("Title", "Message", {}, nullptr, [&] { ++oks; });
    window.setTopLeftPosition (300, 200);
    auto& content = *window.content;

    // Background of the panel, left of the message.
    const auto start = onScreen (content, { 40, 150 });
    // Two drag steps and then a release: the window ends at the start (300, 200) plus the total
    // offset (37, 23), so it follows the distance from the press, not only the last step.
    mouseDownAt (window, start);
    mouseDragTo (window, start + juce::Point<int> (20, 10));
    mouseDragTo (window, start + juce::Point<int> (37, 23));
    mouseUpAt (window, start + juce::Point<int> (37, 23));
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (337, 223));

    // A press on "OK" goes to the button; dragging off it and letting go neither moves nor clicks.
    const auto onButton = onScreen (content.okButton, content.okButton.getLocalBounds().getCentre());
    mouseDownAt (window, onButton);
    mouseDragTo (window, onButton + juce::Point<int> (60, 40));
    mouseUpAt (window, onButton + juce::Point<int> (60, 40));
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (337, 223));
    // Releasing off the button does not count as a click, so the OK callback must not run.
    EXPECT_EQ (oks, 0);
    EXPECT_TRUE (window.isVisible());
}

TEST (DialogFrame, EscapeAndReturnDoNothing)
{
    ScopedAppLookAndFeel fonts;
    int cancels = 0;
    // Both callbacks bump the same counter, so either one firing fails the test.
    SessionCodeDialogWindow window (
        "K7M2QX", nullptr, [&] (const juce::String&) { ++cancels; }, [&] { ++cancels; });

    for (auto key : { juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey) })
    {
        // Returning false means neither the window nor its content consumes the key.
        EXPECT_FALSE (window.keyPressed (key));
        EXPECT_FALSE (window.content->keyPressed (key));
    }
    // Lets anything posted in response to the keys run before the count is read.
    pumpFor (20);
    EXPECT_EQ (cancels, 0);
    EXPECT_TRUE (window.isVisible());
}

TEST (DialogFrame, ContentWithoutWindowDoesNotDrag)
{
    ScopedAppLookAndFeel fonts;
    SessionCodeDialogContent content ("K7M2QX", nullptr, nullptr);
    ASSERT_EQ (content.parentWindow, nullptr);
    // A hand-built left-button press at (20, 20) on the content itself. The same event is reused
    // as the drag, which is enough because the content has no window to move.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f },
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &content, &content, juce::Time::getCurrentTime(), { 20.0f, 20.0f },
                                  juce::Time::getCurrentTime(), 1, false);
    content.mouseDown (press);
    content.mouseDrag (press);
    EXPECT_EQ (content.getPosition(), juce::Point<int> (0, 0));
}

TEST (DialogFrame, ResettingTheOwnerDeletesTheWindowWithoutCallbacks)
{
    ScopedAppLookAndFeel fonts;
    int calls = 0;
    auto window = std::make_unique<SessionCodeDialogWindow> (
        "K7M2QX", nullptr, [&] (const juce::String&) { ++calls; }, [&] { ++calls; });
    // A SafePointer turns null once the component is deleted, so it reports deletion without
    // touching freed memory.
    juce::Component::SafePointer<juce::Component> watch (window.get());
    window.reset();
    // Gives any deferred work a chance to run; no callback may fire when the owner, rather than a
    // button, ends the dialog.
    pumpFor (20);
    EXPECT_EQ (watch, nullptr);
    EXPECT_EQ (calls, 0);
}

//==============================================================================================================
// Releasing a dialog from inside its own callbacks, as the owners do. Run under AddressSanitizer, any use of
// the window after the click handler's owner let go of it shows up here.
namespace
{
/** Watches a release made from inside a dialog callback. */
template <typename Window>
struct ReleaseProbe
{
    // Holds the window the way the dialog owners do; the callback empties it through releaseLater.
    std::unique_ptr<Window> owner;
    // Turns null only when the window is actually deleted, which tells an immediate delete apart
    // from a deferred one.
    juce::Component::SafePointer<juce::Component> watch;
    int callbacks = 0;
    bool ownerWasNullAfterRelease = false;
    bool stillExistedInsideCallback = false;
    bool hiddenInsideCallback = false;

    // Runs inside the dialog's own callback. Right after releaseLater, the owner must be empty
    // while the window still exists and is hidden, so deletion waits until the click handler has
    // returned.
    void release()
    {
        ++callbacks;
        vantorel::releaseLater (owner);
        ownerWasNullAfterRelease = owner == nullptr;
        stillExistedInsideCallback = watch != nullptr;
        hiddenInsideCallback = watch != nullptr && ! watch->isVisible();
    }

    void expectReleasedSafely()
    {
        EXPECT_EQ (callbacks, 1);
        EXPECT_TRUE (ownerWasNullAfterRelease);
        EXPECT_TRUE (stillExistedInsideCallback) << "deleted while its own click handler was running";
        EXPECT_TRUE (hiddenInsideCallback);
        // Deletion must then happen on the message loop within 2000 ms.
        EXPECT_TRUE (pumpUntil ([this] { return watch == nullptr; }, 2000)) << "never deleted";
    }
};
} // namespace

TEST (DialogFrameLifetime, MessageDialogReleasedFromOkAndFromSecondButton)
{
    ScopedAppLookAndFeel fonts;
    {
        ReleaseProbe<CustomDialogWindow> probe;
        // The probe is declared before its window and outlives it, so the lambda's reference to it
        // stays valid while the callback runs.
        probe.owner = std::make_unique<CustomDialogWindow> ("T", "M", "K7M2QX", nullptr, [&] { probe.release(); });
        probe.watch = probe.owner.get();
        click (probe.owner->content->okButton);
        probe.expectReleasedSafely();
    }
    {
        ReleaseProbe<CustomDialogWindow> probe;
        // Here the release is wired to the callback that follows the "Cancel" label, and the click
        // goes to secondButton.
        probe.owner = std::make_unique<CustomDialogWindow> ("T", "M", "K7M2QX", nullptr, nullptr, true, "Cancel",
                                                            [&] { probe.release(); });
        probe.watch = probe.owner.get();
        click (probe.owner->content->secondButton);
        probe.expectReleasedSafely();
    }
}

TEST (DialogFrameLifetime, QRDialogReleasedFromCancel)
{
    ScopedAppLookAndFeel fonts;
    ReleaseProbe<QRPairingDialogWindow> probe;
    // An empty image is enough, because only the cancel path is exercised.
    probe.owner = std::make_unique<QRPairingDialogWindow> (juce::Image(), "K7M2QX", nullptr, [&] { probe.release(); });
    probe.watch = probe.owner.get();
    click (probe.owner->content->cancelButton);
    probe.expectReleasedSafely();
}

TEST (DialogFrameLifetime, SessionCodeDialogReleasedFromApply)
{
    ScopedAppLookAndFeel fonts;
    ReleaseProbe<SessionCodeDialogWindow> probe;
    // The apply callback receives a string, which the probe ignores.
    probe.owner = std::make_unique<SessionCodeDialogWindow> (
        "K7M2QX", nullptr, [&] (const juce::String&) { probe.release(); }, nullptr);
    probe.watch = probe.owner.get();
    click (probe.owner->content->applyButton);
    probe.expectReleasedSafely();
}

TEST (DialogFrameLifetime, ContributorDialogReleasedFromCloseAndFromAPanelSwitch)
{
    ScopedAppLookAndFeel fonts;
    {
        ReleaseProbe<UnifiedConnectDialogWindow> probe;
        // A single entry "a" in the first list is enough for the first row's controls to exist,
        // which the second block relies on.
        probe.owner = std::make_unique<UnifiedConnectDialogWindow> (
            "K7M2QX", juce::StringArray{ "a" }, juce::StringArray(), juce::StringArray(), juce::StringArray(),
            juce::StringArray(), UnifiedConnectDialogContent::StringMap(), UnifiedConnectDialogContent::StringMap(),
            UnifiedConnectDialogContent::RolesMap(), nullptr, nullptr, nullptr, nullptr, nullptr,
            [&] { probe.release(); }, nullptr, nullptr);
        probe.watch = probe.owner.get();
        click (probe.owner->content->closeButton);
        probe.expectReleasedSafely();
    }
    {
        // The remove link is painted, not a child: the press arrives in the content's own mouseDown.
        ReleaseProbe<UnifiedConnectDialogWindow> probe;
        probe.owner = std::make_unique<UnifiedConnectDialogWindow> (
            "K7M2QX", juce::StringArray{ "a" }, juce::StringArray(), juce::StringArray(), juce::StringArray(),
            juce::StringArray(), UnifiedConnectDialogContent::StringMap(), UnifiedConnectDialogContent::StringMap(),
            UnifiedConnectDialogContent::RolesMap(), nullptr, nullptr, [&] (int) { probe.release(); }, nullptr, nullptr,
            nullptr, nullptr, nullptr);
        probe.watch = probe.owner.get();
        auto& window = *probe.owner;
        auto& content = *window.content;
        // Opens the first row's dropdown so the panel with the remove link is showing; the cast
        // assumes that entry is a Button.
        click (*dynamic_cast<juce::Button*> (content.rowDropdownButtons[0]));
        snapshotOf (content); // paint records the panel's hit areas
        // Only a press is sent: the release has to happen inside the content's mouseDown, with no
        // mouse-up following.
        const auto remove = onScreen (content, content.removeBounds.getCentre());
        mouseDownAt (window, remove);
        probe.expectReleasedSafely();
    }
}
