// Real snapshots of the editor: the painted view lands where its drawing list says.
#include "editor/VantorelEditor.h"
#include "support/EditorProbe.h"
#include "support/PixelProbe.h"

#include <gtest/gtest.h>

using vantorel::test::probe;

using vantorel::test::brightestChannel;
using vantorel::test::pixelNear;

namespace
{
constexpr juce::uint32 black = 0xff000000, white = 0xffffffff, red = 0xffe02222, green = 0xff22e06b,
                       orange = 0xffffaa00;

class MainViewRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.corvaleSessionId = "ABC234";
        editor = std::make_unique<VantorelEditor> (processor);
    }

    void TearDown() override { editor.reset(); }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds()); }

    VantorelProcessor processor;
    std::unique_ptr<VantorelEditor> editor;
};
} // namespace

TEST_F (MainViewRenderTest, NothingAttachedNoAccount)
{
    const auto image = snapshot();
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 900, 200));

    EXPECT_TRUE (vantorel::test::showsIdleMainView (image, 2));
    EXPECT_NEAR (image.getPixelAt (24, 100).getRed(), 128, 12); // half-pixel frame line

    // QR placeholder: a faint outline and "QR" at half white, nothing brighter inside.
    EXPECT_TRUE (pixelNear (image, 790, 60, black, 0));
    const auto outline = image.getPixelAt (800, 44).getRed();
    EXPECT_GT (outline, 10);
    EXPECT_LT (outline, 0x4c);
    const auto qrText = brightestChannel (image, { 777, 45, 78, 78 });
    EXPECT_GT (qrText, 90);
    EXPECT_LE (qrText, 0x82);

    // No status line, only the accounts panel's own grey behind it.
    EXPECT_LE (brightestChannel (image, { 564, 148, 188, 12 }), 0x0a);
}

TEST_F (MainViewRenderTest, AttachedConnectedWithAutoZintOn)
{
    probe (*editor).isFileAttached() = true;
    probe (*editor).sessionFileName() = "Song.als";
    probe (*editor).autoNotarizeEnabled() = true;
    probe (*editor).notarizationCount() = 3;
    processor.isAccountConnected = true;
    processor.accountIds = { "acct-1" };
    const auto image = snapshot();

    EXPECT_TRUE (pixelNear (image, 50, 54, green));
    EXPECT_TRUE (pixelNear (image, 48, 94, green));
    EXPECT_TRUE (pixelNear (image, 568, 102, green));                 // account row dot
    EXPECT_TRUE (pixelNear (image, 667, 54, green));                  // switch filled
    EXPECT_TRUE (pixelNear (image, 695, 54, white));                  // knob on the right
    EXPECT_GT (brightestChannel (image, { 564, 148, 188, 12 }), 150); // "Zints: 3"
}

TEST_F (MainViewRenderTest, StatusDotColours)
{
    probe (*editor).isFileAttached() = true;
    EXPECT_TRUE (pixelNear (snapshot(), 50, 54, orange));

    probe (*editor).notarizationStatus() = 1;
    EXPECT_TRUE (pixelNear (snapshot(), 50, 54, white));

    probe (*editor).notarizationStatus() = -1;
    EXPECT_TRUE (pixelNear (snapshot(), 50, 54, red));
}

TEST_F (MainViewRenderTest, SessionQRImageFillsItsSquare)
{
    juce::Image qr (juce::Image::RGB, 40, 40, false);
    qr.clear (qr.getBounds(), juce::Colours::red);
    probe (*editor).setSessionQrPicture (qr, processor.corvaleSessionId);
    const auto image = snapshot();

    EXPECT_TRUE (pixelNear (image, 816, 84, 0xffff0000));
    EXPECT_TRUE (pixelNear (image, 777, 45, 0xffff0000));
    EXPECT_TRUE (pixelNear (image, 854, 122, 0xffff0000));
    EXPECT_TRUE (pixelNear (image, 770, 84, black, 0));
}

TEST_F (MainViewRenderTest, PaintRecordsTheHitAreas)
{
    EXPECT_TRUE (probe (*editor).autoToggleBounds().isEmpty());
    EXPECT_TRUE (probe (*editor).sessionCodeBounds().isEmpty());

    snapshot();
    // In the embedded faces "VANTOREL " (Regular 20) is 97 pixels wide, "ZINT" (Bold 20) 40 and "ABC234"
    // (Regular 14) 46: the code sits 8 after the box of "ZINT" (66 + 97 + 44) and is 8 wider than itself.
    const juce::Rectangle<int> code (215, 40, 54, 28);
    EXPECT_EQ (probe (*editor).autoToggleBounds(), juce::Rectangle<int> (661, 42, 44, 24));
    EXPECT_EQ (probe (*editor).sessionCodeBounds(), code);

    // The code is drawn there at half white, and "Copied!" in green keeps the same area.
    const auto shown = snapshot();
    EXPECT_GT (brightestChannel (shown, code), 100);
    probe (*editor).codeCopied() = true;
    const auto copied = snapshot();
    EXPECT_EQ (probe (*editor).sessionCodeBounds(), code);
    bool greenText = false;
    for (int y = code.getY(); y < code.getBottom() && ! greenText; ++y)
        for (int x = code.getX(); x < code.getRight() + 20; ++x)
        {
            const auto c = copied.getPixelAt (x, y);
            greenText = greenText || (c.getGreen() > 120 && c.getRed() < 60);
        }
    EXPECT_TRUE (greenText);

    processor.corvaleSessionId = {};
    snapshot();
    EXPECT_TRUE (probe (*editor).sessionCodeBounds().isEmpty());
}
