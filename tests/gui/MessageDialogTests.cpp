// The message dialog: size, layout, drawing and which button does what.
#include "dialogs/CustomDialogWindow.h"
#include "support/DialogTestSupport.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel::test;
using Kind = vantorel::DialogDrawOp::Kind;

// The cases pin the height rule at its edges. Each further 40 characters adds 18 pixels: without a
// code, 120 characters give 228 and 200 give 264, so 80 more characters add 36. Only whole groups
// of 40 count, so 39 characters with a code give the same 224 as no full group. 119 characters,
// one group short of 120, fall under the 220 floor and stay there.
TEST (MessageDialog, HeightGrowsWithTheMessageAndNeverGoesBelow220)
{
    // One row of the table: message length, whether a session code is shown, and the height
    // expected.
    struct Case
    {
        int characters;
        bool hasCode;
        int expected;
    };
    const Case cases[] = {
        { 39, true, 224 },   { 40, true, 242 },   { 80, true, 260 },   { 0, false, 220 },
        { 119, false, 220 }, { 120, false, 228 }, { 200, false, 264 },
    };
    // The streamed text names the failing row, since every row runs through the same EXPECT_EQ.
    for (const auto& c : cases)
        EXPECT_EQ (CustomDialogContent::heightFor (juce::String::repeatedString ("m", c.characters), c.hasCode),
                   c.expected)
            << c.characters << " characters, code " << c.hasCode;

    // Characters, not bytes: forty two-byte letters are forty characters.
    EXPECT_EQ (
        CustomDialogContent::heightFor (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 40), true),
        242);

    // Kept alive for the whole test, so the window below is built while it is in place.
    ScopedAppLookAndFeel fonts;
    // 80 characters with a code is the 260 row of the table above, so the window's own height
    // comes from the same rule, at a fixed width of 360.
    CustomDialogWindow window ("T", juce::String::repeatedString ("m", 80), "K7M2QX", nullptr, nullptr);
    EXPECT_EQ (window.getBounds().getWidth(), 360);
    EXPECT_EQ (window.getBounds().getHeight(), 260);
}

// A lone OK is centred: (360 - 80) / 2 = 140. Two 80-wide buttons 16 apart span 176, so they start
// at (360 - 176) / 2 = 92 and 92 + 80 + 16 = 188. In both cases the buttons sit 50 above the
// bottom: 220 - 50 = 170 without a code and 224 - 50 = 174 with one.
TEST (MessageDialog, ButtonsAndCodeFieldLayout)
{
    ScopedAppLookAndFeel fonts;
    {
        CustomDialogWindow window ("T", "M", {}, nullptr, nullptr);
        auto& c = *window.content;
        EXPECT_EQ (c.okButton.getBounds(), juce::Rectangle<int> (140, 170, 80, 24));
        EXPECT_EQ (c.okButton.getButtonText(), "OK");
        EXPECT_FALSE (c.secondButton.isVisible());
        EXPECT_FALSE (c.codeDisplay.isVisible());
    }
    {
        // The extra flag, label and callback give the dialog a second button labelled Cancel, here
        // with no callback.
        CustomDialogWindow window ("T", "M", "K7M2QX", nullptr, nullptr, true, "Cancel", nullptr);
        auto& c = *window.content;
        EXPECT_EQ (c.secondButton.getBounds(), juce::Rectangle<int> (92, 174, 80, 24));
        EXPECT_EQ (c.okButton.getBounds(), juce::Rectangle<int> (188, 174, 80, 24));
        EXPECT_EQ (c.secondButton.getButtonText(), "Cancel");
        EXPECT_TRUE (c.secondButton.isVisible());
        // The code field takes the same 94-to-326 column as the title and text.
        EXPECT_EQ (c.codeDisplay.getBounds(), juce::Rectangle<int> (94, 80, 232, 30));
    }
}

TEST (MessageDialog, CodeFieldIsReadOnlyCentredAndSelectsAllWhenClicked)
{
    ScopedAppLookAndFeel fonts;
    CustomDialogWindow window ("T", "M", "K7M2QX", nullptr, nullptr);
    auto& field = window.content->codeDisplay;

    EXPECT_TRUE (field.isVisible());
    EXPECT_TRUE (field.isReadOnly());
    EXPECT_FALSE (field.isCaretVisible());
    EXPECT_EQ (field.getText(), "K7M2QX");
    EXPECT_EQ (field.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (field.getFont().getHeight(), 16.0f);
    EXPECT_TRUE (field.getFont().isBold());
    EXPECT_EQ (field.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffdddddd));
    EXPECT_EQ (field.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xffcccccc));
    EXPECT_EQ (field.findColour (juce::TextEditor::highlightColourId), juce::Colour (0xff007aff));
    EXPECT_EQ (field.findColour (juce::TextEditor::highlightedTextColourId), juce::Colour (0xffffffff));

    // Calling focusGained directly stands in for a mouse click, and the whole code must then be
    // highlighted.
    field.focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (field.getHighlightedText(), "K7M2QX");
}

// The first four operations are the panel itself (shadow, clip, fill, outline), and all other
// drawing comes after them.
TEST (MessageDialog, DrawingWithAndWithoutCode)
{
    ScopedAppLookAndFeel fonts;
    {
        CustomDialogContent content ("Add Account", "Hello", "K7M2QX", false, {});
        const auto list = content.drawing();
        ASSERT_GE (list.ops.size(), 4u);
        EXPECT_EQ (list.ops[0].kind, Kind::dropShadow);
        EXPECT_EQ (list.ops[1].kind, Kind::clipToRoundedRect);
        EXPECT_EQ (list.ops[2].kind, Kind::fillRoundedRect);
        EXPECT_EQ (list.ops[3].kind, Kind::outlineRoundedRect);

        const auto* badge = list.find (Kind::fillEllipse);
        ASSERT_NE (badge, nullptr);
        // The badge spans 34 to 78, and the text column starts 16 further right at 94.
        EXPECT_EQ (badge->area, juce::Rectangle<float> (34, 34, 44, 44));
        EXPECT_EQ (badge->colour, juce::Colour (0xff007aff));

        const auto* title = list.findText ("Add Account");
        ASSERT_NE (title, nullptr);
        EXPECT_EQ (title->area, juce::Rectangle<float> (94, 34, 232, 22));
        EXPECT_TRUE (title->font.bold);
        EXPECT_TRUE (title->useEllipses);

        const auto* label = list.findText ("Session Code:");
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->area, juce::Rectangle<float> (94, 60, 232, 18));

        const auto* message = list.findText ("Hello");
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->kind, Kind::fittedText);
        // With a code, the message starts at 120, below the label (60 to 78) and the field (80 to
        // 110). It ends 60 above the 224 bottom, so it is 224 - 180 = 44 high.
        EXPECT_EQ (message->area, juce::Rectangle<float> (94, 120, 232, 224 - 180));
        EXPECT_EQ (message->maximumLines, 10);
        EXPECT_EQ (message->justification, juce::Justification (juce::Justification::topLeft));
    }
    {
        CustomDialogContent content ("Add Account", "Hello", {}, false, {});
        const auto list = content.drawing();
        EXPECT_EQ (list.findText ("Session Code:"), nullptr);
        const auto* message = list.findText ("Hello");
        ASSERT_NE (message, nullptr);
        // Without a code, the message moves up to the label's place at 60 and still ends 60 above
        // the bottom: 220 - 120 = 100 high.
        EXPECT_EQ (message->area, juce::Rectangle<float> (94, 60, 232, 220 - 120));
    }
}

TEST (MessageDialog, RenderedPanelBadgeAndTransparentCorner)
{
    ScopedAppLookAndFeel fonts;
    CustomDialogContent content ("Add Account", "Hello", {}, false, {});
    const auto image = snapshotOf (content);

    EXPECT_EQ (image.getPixelAt (38, 56).getARGB(), 0xff007affu);  // inside the badge, left of the "i"
    EXPECT_EQ (image.getPixelAt (20, 150).getARGB(), 0xffecececu); // panel background
    // The top-left corner lies outside the rounded panel and comes out fully transparent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);             // outside the panel: only a faint shadow
}

TEST (MessageDialog, OkAndCloseHideThenRunOkButTheSecondButtonOnlyRunsItsCallback)
{
    ScopedAppLookAndFeel fonts;

    // Filled in from the callbacks, so each block can check what ran and what the window looked
    // like at that moment.
    struct Counts
    {
        int ok = 0, second = 0;
        bool visibleDuringOk = true, onDesktopDuringOk = true;
    };

    // Builds a window with a second button labelled Cancel, with a callback that counts presses.
    // onOk also records whether the window was still showing when it ran.
    const auto makeWindow = [] (Counts& counts)
    {
        auto window = std::make_unique<CustomDialogWindow> ("T", "M", "K7M2QX", nullptr, nullptr, true, "Cancel",
                                                            [&counts] { ++counts.second; });
        // The raw pointer lets onOk inspect the window, since the unique_ptr is moved out of the
        // lambda.
        auto* raw = window.get();
        window->onOk = [&counts, raw]
        {
            ++counts.ok;
            counts.visibleDuringOk = raw->isVisible();
            counts.onDesktopDuringOk = raw->isOnDesktop();
        };
        return window;
    };

    {
        Counts counts;
        auto window = makeWindow (counts);
        click (window->content->okButton);
        EXPECT_EQ (counts.ok, 1);
        EXPECT_EQ (counts.second, 0);
        EXPECT_FALSE (counts.visibleDuringOk);
        EXPECT_FALSE (counts.onDesktopDuringOk);
    }
    {
        Counts counts;
        auto window = makeWindow (counts);
        // The title-bar close takes the same path as OK: the window is hidden, then onOk runs.
        window->closeButtonPressed();
        EXPECT_EQ (counts.ok, 1);
        EXPECT_FALSE (counts.visibleDuringOk);
        EXPECT_FALSE (window->isOnDesktop());
    }
    {
        Counts counts;
        auto window = makeWindow (counts);
        // The second button runs only its own callback and leaves the window up.
        click (window->content->secondButton);
        EXPECT_EQ (counts.second, 1);
        EXPECT_EQ (counts.ok, 0);
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isOnDesktop());
    }
    {
        // Without callbacks nothing fails.
        CustomDialogWindow window ("T", "M", {}, nullptr, nullptr);
        click (window.content->okButton);
        EXPECT_FALSE (window.isVisible());
    }
}
