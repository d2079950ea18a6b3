// The session code dialog: the input filter, the checks of "Apply", "Generate New" and cancel reporting.
#include "core/SessionCode.h"
#include "dialogs/Alerts.h"
#include "dialogs/SessionCodeDialogWindow.h"
#include "support/DialogTestSupport.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel::test;
using Kind = vantorel::DialogDrawOp::Kind;

namespace
{
// The exact alert texts that the checks run by Apply must show.
const juce::String lengthAlert = "Session code must be exactly 6 characters.\n\n"
                                 "Note: Characters 0, 1, I, and O are not allowed.";
const juce::String charactersAlert = "Session code contains invalid characters.\n\n"
                                     "Allowed: A-Z (except I, O) and 2-9.";

// Sends each character as a key press, so the text passes through the field's input filter as
// typing would.
void type (juce::TextEditor& field, const juce::String& keys)
{
    for (auto c : keys)
        field.keyPressed (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

/** A window with recorded submits and cancels. */
struct Dialog
{
    // The window's callbacks capture this and record every submit and cancel. The member order
    // matters here. submits and cancels are declared before window, so they exist before it is
    // built. content is declared after window, so it can bind to the window's content.
    explicit Dialog (const juce::String& code)
        : window (
              code, nullptr, [this] (const juce::String& s) { submits.add (s); }, [this] { ++cancels; })
    {
    }

    juce::StringArray submits;
    int cancels = 0;
    SessionCodeDialogWindow window;
    SessionCodeDialogContent& content = *window.content;
};
} // namespace

TEST (SessionCodeDialog, TypingGoesThroughTheCodeFilter)
{
    ScopedAppLookAndFeel fonts;

    struct Case
    {
        const char* keys;
        const char* expected;
    };
    // Each row gives the keys typed into an empty field and the text that must end up there.
    const Case cases[] = {
        { "k7m2qx", "k7m2qx" },   // lower case is accepted as typed
        { "IiOo01ab", "ab" },     // I, O, 0 and 1 in either case never get in
        { "ABCDEFGH", "ABCDEF" }, // at most six
        { "AB-C D.E", "ABCDE" },  // nothing outside the alphabet
        { "Z9Y8X7W6", "Z9Y8X7" },
    };
    for (const auto& c : cases)
    {
        Dialog dialog ("");
        type (dialog.content.codeInput, c.keys);
        EXPECT_EQ (dialog.content.codeInput.getText(), c.expected) << "typed " << c.keys;
    }

    // Pasted text goes through the same filter.
    Dialog dialog ("");
    // This overwrites the system clipboard. From "k7-m2 qxI9z" the filter drops the dash, the
    // space and the I. The six-character limit then cuts off "9z".
    juce::SystemClipboard::copyTextToClipboard ("k7-m2 qxI9z");
    dialog.content.codeInput.paste();
    EXPECT_EQ (dialog.content.codeInput.getText(), "k7m2qx");

    // A selection is replaced, so a full field can still be retyped.
    dialog.content.codeInput.selectAll();
    // Typing over a full selection replaces it, so the six-character limit does not block
    // retyping.
    type (dialog.content.codeInput, "ZZZ");
    EXPECT_EQ (dialog.content.codeInput.getText(), "ZZZ");
}

TEST (SessionCodeDialog, ApplyRefusesWrongLengthAndForbiddenCharactersWithAlerts)
{
    ScopedAppLookAndFeel fonts;
    // Records alerts instead of showing them. It stays alive across both blocks, so the second
    // block finds two entries.
    vantorel::ScopedAlertRecorder alerts;

    {
        Dialog dialog ("");
        type (dialog.content.codeInput, "abcde");
        click (dialog.content.applyButton);
        ASSERT_EQ (alerts.alerts.size(), 1u);
        EXPECT_EQ (alerts.alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alerts.alerts[0].title, "Invalid Code");
        EXPECT_EQ (alerts.alerts[0].message, lengthAlert);
        EXPECT_TRUE (dialog.submits.isEmpty());
        EXPECT_FALSE (dialog.window.submitted);
        EXPECT_TRUE (dialog.window.isVisible());
        // A refused Apply leaves the field, the submitted flag and the window as they were.
        EXPECT_EQ (dialog.content.codeInput.getText(), "abcde"); // kept as typed
    }
    {
        // The opening code never went through the filter.
        Dialog dialog ("abcdeo");
        // The opening code is upper-cased without filtering, so the forbidden O survives. With six
        // characters the length rule passes and only the character rule fails.
        EXPECT_EQ (dialog.content.codeInput.getText(), "ABCDEO");
        click (dialog.content.applyButton);
        ASSERT_EQ (alerts.alerts.size(), 2u);
        EXPECT_EQ (alerts.alerts[1].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alerts.alerts[1].title, "Invalid Code");
        EXPECT_EQ (alerts.alerts[1].message, charactersAlert);
        EXPECT_TRUE (dialog.submits.isEmpty());
    }
}

// Apply passes on the code trimmed and upper-cased. It sets submitted, keeps the window open and
// reports no cancel.
TEST (SessionCodeDialog, ApplyHandsOnTheUpperCaseTrimmedCodeAndStaysOpen)
{
    ScopedAppLookAndFeel fonts;
    vantorel::ScopedAlertRecorder alerts;

    struct Case
    {
        const char* opening;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        { "", "k7m2qx", "K7M2QX" },
        { " k7m2qx ", nullptr, "K7M2QX" },
        { "Z9Y8X7", nullptr, "Z9Y8X7" },
    };
    for (const auto& c : cases)
    {
        Dialog dialog (c.opening);
        // A null typed entry means only the opening code is used.
        if (c.typed != nullptr)
            type (dialog.content.codeInput, c.typed);
        click (dialog.content.applyButton);
        EXPECT_EQ (dialog.submits, juce::StringArray (c.expected)) << c.opening;
        EXPECT_TRUE (dialog.window.submitted);
        EXPECT_TRUE (dialog.window.isVisible());
        EXPECT_EQ (dialog.cancels, 0);
    }
    EXPECT_TRUE (alerts.alerts.empty());
}

// Cancel and the title-bar close each report a cancel and hide the window. Once something has been
// submitted, neither reports one.
TEST (SessionCodeDialog, CancelReportsOnlyWhenNothingWasSubmitted)
{
    ScopedAppLookAndFeel fonts;
    {
        Dialog dialog ("K7M2QX");
        click (dialog.content.cancelButton);
        EXPECT_EQ (dialog.cancels, 1);
        EXPECT_FALSE (dialog.window.isVisible());
        EXPECT_FALSE (dialog.window.isOnDesktop());
    }
    {
        Dialog dialog ("K7M2QX");
        dialog.window.closeButtonPressed();
        EXPECT_EQ (dialog.cancels, 1);
        EXPECT_FALSE (dialog.window.isVisible());
    }
    {
        Dialog dialog ("K7M2QX");
        click (dialog.content.applyButton);
        ASSERT_EQ (dialog.submits.size(), 1);
        click (dialog.content.cancelButton);
        dialog.window.closeButtonPressed();
        EXPECT_EQ (dialog.cancels, 0);
        EXPECT_FALSE (dialog.window.isVisible());
    }
}

TEST (SessionCodeDialog, GenerateNewPutsAFreshCodeInTheField)
{
    ScopedAppLookAndFeel fonts;
    // "ab" is replaced entirely. The new code must pass isValidSessionCode without being
    // submitted.
    Dialog dialog ("ab");
    click (dialog.content.generateButton);
    const auto code = dialog.content.codeInput.getText();
    EXPECT_TRUE (vantorel::isValidSessionCode (code)) << code;
    EXPECT_TRUE (dialog.submits.isEmpty());
    EXPECT_EQ (dialog.cancels, 0);
    EXPECT_TRUE (dialog.window.isVisible());
}

TEST (SessionCodeDialog, LayoutFieldAndDrawing)
{
    ScopedAppLookAndFeel fonts;
    Dialog dialog ("K7M2QX");
    auto& c = dialog.content;

    // The layout is centred in the 320-wide window. The field sits at (320 - 160) / 2 = 80 and
    // Generate New at (320 - 120) / 2 = 100. The two 90-wide buttons, 20 apart, span 200 and start
    // at 60.
    EXPECT_EQ (dialog.window.getBounds().getWidth(), 320);
    EXPECT_EQ (dialog.window.getBounds().getHeight(), 300);
    EXPECT_EQ (c.codeInput.getBounds(), juce::Rectangle<int> (80, 160, 160, 44));
    EXPECT_EQ (c.generateButton.getBounds(), juce::Rectangle<int> (100, 215, 120, 28));
    EXPECT_EQ (c.cancelButton.getBounds(), juce::Rectangle<int> (60, 250, 90, 28));
    EXPECT_EQ (c.applyButton.getBounds(), juce::Rectangle<int> (170, 250, 90, 28));
    EXPECT_EQ (c.generateButton.getButtonText(), "Generate New");

    EXPECT_FALSE (c.codeInput.isReadOnly());
    EXPECT_TRUE (c.codeInput.isCaretVisible());
    EXPECT_EQ (c.codeInput.getFont().getHeight(), 24.0f);
    EXPECT_TRUE (c.codeInput.getFont().isBold());
    EXPECT_EQ (c.codeInput.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff1e90ff));

    const auto list = c.drawing();
    const auto* badge = list.find (Kind::fillEllipse);
    ASSERT_NE (badge, nullptr);
    // The badge sits at (320 - 44) / 2 = 138.
    EXPECT_EQ (badge->area, juce::Rectangle<float> (138, 30, 44, 44));
    // The link mark is a white shape about the size of a 20-point glyph, centred on the badge.
    const auto* link = list.find (Kind::fillPath);
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->colour, juce::Colours::white);
    EXPECT_LT (link->area.getCentre().getDistanceFrom (badge->area.getCentre()), 0.5f);
    EXPECT_TRUE (badge->area.reduced (8.0f).contains (link->area)) << link->area.toString();
    EXPECT_GT (link->area.getWidth(), 12.0f);
    // The link mark is drawn as a path, not as the U+1F517 character.
    EXPECT_EQ (list.findText (juce::String::charToString (0x1f517)), nullptr);
    const auto* title = list.findText ("Session Code");
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->area, juce::Rectangle<float> (20, 90, 280, 22));
    const auto* hint = list.findText ("Enter an existing code to link with collaborators,\n"
                                      "or generate a new code for this session.");
    ASSERT_NE (hint, nullptr);
    EXPECT_EQ (hint->area, juce::Rectangle<float> (20, 115, 280, 36));
    EXPECT_EQ (hint->maximumLines, 2);
}
