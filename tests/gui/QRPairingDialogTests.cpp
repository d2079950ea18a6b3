// The QR pairing dialog: the picture's placement, the placeholder, the layout and dismissal.
#include "dialogs/QRPairingDialogWindow.h"
#include "support/DialogTestSupport.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace vantorel::test;
using Kind = vantorel::DialogDrawOp::Kind;

namespace
{
// An opaque RGB square of one colour, so every pixel of the drawn picture is known exactly.
juce::Image solid (int size, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, size, size, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Full ARGB values, so they compare directly with getARGB().
const juce::uint32 red = 0xffff0000;
const juce::uint32 white = 0xffffffff;
} // namespace

// A 400-pixel picture is shrunk to the 200-pixel square. The square is centred in the 340-wide
// content at (340 - 200) / 2 = 70 and ringed by a 4-pixel white frame from 66 to 274.
TEST (QRPairingDialog, LargePictureIsScaledDownToTheSquare)
{
    ScopedAppLookAndFeel fonts;
    QRPairingDialogContent content (solid (400, juce::Colour (red)), "K7M2QX", nullptr);
    ASSERT_EQ (content.getWidth(), 340);
    ASSERT_EQ (content.getHeight(), 440);

    const auto list = content.drawing();
    const auto* frame = list.find (Kind::fillRect);
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->area, juce::Rectangle<float> (66, 50, 208, 208));
    EXPECT_EQ (frame->colour, juce::Colour (white));
    const auto* picture = list.find (Kind::image);
    ASSERT_NE (picture, nullptr);
    EXPECT_EQ (picture->area, juce::Rectangle<float> (70, 54, 200, 200));
    EXPECT_EQ (picture->imageBounds, juce::Rectangle<float> (70, 54, 200, 200));

    const auto image = snapshotOf (content);
    // The sampled pixels sit just inside the picture's corners and inside the 4-pixel frame band,
    // so they tell scaling from frame.
    EXPECT_EQ (image.getPixelAt (71, 55).getARGB(), red);
    EXPECT_EQ (image.getPixelAt (268, 252).getARGB(), red);
    EXPECT_EQ (image.getPixelAt (68, 52).getARGB(), white); // the white frame
    EXPECT_EQ (image.getPixelAt (271, 255).getARGB(), white);
}

// A 150-pixel picture is not enlarged. It is centred in the square at 70 + (200 - 150) / 2 = 95
// and 54 + 25 = 79.
TEST (QRPairingDialog, SmallPictureKeepsItsSizeAndIsCentred)
{
    ScopedAppLookAndFeel fonts;
    QRPairingDialogContent content (solid (150, juce::Colour (red)), "K7M2QX", nullptr);

    const auto list = content.drawing();
    const auto* picture = list.find (Kind::image);
    ASSERT_NE (picture, nullptr);
    EXPECT_EQ (picture->imageBounds, juce::Rectangle<float> (95, 79, 150, 150));

    const auto image = snapshotOf (content);
    EXPECT_EQ (image.getPixelAt (96, 80).getARGB(), red);
    EXPECT_EQ (image.getPixelAt (243, 227).getARGB(), red);
    EXPECT_EQ (image.getPixelAt (93, 77).getARGB(), white);
    // (75, 60) lies inside the 200 square but outside the small picture, so the space around the
    // picture is white.
    EXPECT_EQ (image.getPixelAt (75, 60).getARGB(), white);
    EXPECT_EQ (image.getPixelAt (246, 230).getARGB(), white);
}

// With an empty image, no image operation is drawn. A grey square and the loading text take the
// picture's place in the same 200-pixel area.
TEST (QRPairingDialog, InvalidPictureShowsThePlaceholder)
{
    ScopedAppLookAndFeel fonts;
    QRPairingDialogContent content (juce::Image(), "K7M2QX", nullptr);

    const auto list = content.drawing();
    EXPECT_EQ (list.find (Kind::image), nullptr);
    const auto* square = list.find (Kind::fillRect);
    ASSERT_NE (square, nullptr);
    EXPECT_EQ (square->area, juce::Rectangle<float> (70, 54, 200, 200));
    EXPECT_EQ (square->colour, juce::Colour (0xffdddddd));
    const auto* loading = list.findText ("Loading QR code...");
    ASSERT_NE (loading, nullptr);
    EXPECT_EQ (loading->area, juce::Rectangle<float> (70, 54, 200, 200));
    EXPECT_EQ (loading->colour, juce::Colour (0xff888888));

    EXPECT_EQ (snapshotOf (content).getPixelAt (75, 60).getARGB(), 0xffddddddu);
}

// The text column spans 24 to 316, leaving 24 on each side of 340. The prompt starts 8 below the
// frame's bottom edge at 258.
TEST (QRPairingDialog, TextsAndLayout)
{
    ScopedAppLookAndFeel fonts;
    QRPairingDialogWindow window (juce::Image(), "K7M2QX", nullptr, nullptr);
    auto& c = *window.content;

    const auto list = c.drawing();
    const auto* title = list.findText ("Scan to Connect");
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->area, juce::Rectangle<float> (24, 20, 292, 24));
    EXPECT_EQ (title->font, (vantorel::DialogFont{ 16.0f, true }));
    const auto* prompt = list.findText ("Or enter code manually:");
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->area, juce::Rectangle<float> (24, 266, 292, 16));
    const auto* hint = list.findText ("Scan with your phone or enter\nthe code in the Corvale Catalog.");
    ASSERT_NE (hint, nullptr);
    EXPECT_EQ (hint->kind, Kind::fittedText);
    EXPECT_EQ (hint->area, juce::Rectangle<float> (24, 322, 292, 28));
    EXPECT_EQ (hint->maximumLines, 2);

    // The code field sits 20 further in than the text column. The close cross ends 10 from the
    // right edge (302 + 28 = 330). Cancel ends at 422, 18 above the 440 bottom.
    EXPECT_EQ (c.codeDisplay.getBounds(), juce::Rectangle<int> (44, 286, 252, 32));
    EXPECT_EQ (c.closeButton.getBounds(), juce::Rectangle<int> (302, 14, 28, 28));
    EXPECT_EQ (c.cancelButton.getBounds(), juce::Rectangle<int> (24, 390, 292, 32));
    // The close button's label is the single character U+00D7.
    EXPECT_EQ (c.closeButton.getButtonText(), juce::String::charToString (0x00d7));
    EXPECT_EQ (c.cancelButton.getButtonText(), "Cancel");

    EXPECT_TRUE (c.codeDisplay.isReadOnly());
    EXPECT_FALSE (c.codeDisplay.isCaretVisible());
    EXPECT_EQ (c.codeDisplay.getFont().getHeight(), 20.0f);
    EXPECT_EQ (c.codeDisplay.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xff1e90ff));
    c.codeDisplay.focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (c.codeDisplay.getHighlightedText(), "K7M2QX");
}

// Each of the three dismissals must call onClose exactly once. The window must already be hidden
// and off the desktop when onClose runs.
TEST (QRPairingDialog, CancelCloseAndCloseRequestEachHideAndRunOnCloseOnce)
{
    ScopedAppLookAndFeel fonts;

    enum class How
    {
        cancel,
        cross,
        closeRequest
    };
    for (auto how : { How::cancel, How::cross, How::closeRequest })
    {
        // Tags any failure with the dismissal's number, since all three share one loop body.
        SCOPED_TRACE ((int) how);
        int closes = 0;
        bool hiddenFirst = false;
        QRPairingDialogWindow* raw = nullptr;
        // The callback reads raw only when it is called, and raw is set right after construction,
        // before any click.
        auto window = std::make_unique<QRPairingDialogWindow> (solid (150, juce::Colours::black), "K7M2QX", nullptr,
                                                               [&]
                                                               {
                                                                   ++closes;
                                                                   hiddenFirst =
                                                                       ! raw->isVisible() && ! raw->isOnDesktop();
                                                               });
        raw = window.get();

        if (how == How::cancel)
            click (window->content->cancelButton);
        else if (how == How::cross)
            click (window->content->closeButton);
        else
            window->closeButtonPressed();

        EXPECT_EQ (closes, 1);
        EXPECT_TRUE (hiddenFirst);
    }
}
