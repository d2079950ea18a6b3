/*
 * Checks rendered images against expected colours for tests. pixelNear compares one pixel per
 * channel within a tolerance, brightestChannel and differingPixels reduce an area or a whole image
 * to a single number, and drawn produces an image from a paint function for them to examine.
 * showsIdleMainView runs pixelNear over the fixed probe list from idleMainViewPixels and adds a
 * brightness check on the logo area. It gathers every failing probe into one message instead of
 * stopping at the first.
 */
#include "support/PixelProbe.h"

#include <cstdlib>

namespace vantorel::test
{

::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::uint32 expectedArgb, int tolerance)
{
    // An invalid image or a point off its bounds fails with a message rather than reading a pixel
    // that does not exist.
    if (! image.isValid() || ! image.getBounds().contains (x, y))
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the image";

    const auto actual = image.getPixelAt (x, y);
    const juce::Colour expected (expectedArgb);
    // Each channel is judged on its own. With tolerance 2 and expected red 0xe0 (224), an actual
    // red of 222 passes and 221 fails, even if the other channels match exactly.
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed()) &&
        near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toString().toStdString()
                                         << ", expected " << expected.toString().toStdString();
}

int brightestChannel (const juce::Image& image, juce::Rectangle<int> area)
{
    int brightest = 0;
    // The area is clipped to the image first, so a partly outside area only reads real pixels; an
    // area fully outside yields 0.
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            brightest = juce::jmax (brightest, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
        }
    return brightest;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // On a size mismatch this returns one more than the pixel count of `a` (180001 for 900 x 200),
    // a value no same-size comparison can reach.
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + 1;

    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++count;
    return count;
}

const std::vector<MainViewPixel>& idleMainViewPixels()
{
    constexpr juce::uint32 black = 0xff000000, white = 0xffffffff, red = 0xffe02222, blue = 0xff1e90ff;
    // Built once on first call and returned by reference; the coordinates assume the 900 x 200
    // view described in the header.
    static const std::vector<MainViewPixel> pixels{
        { "outside the frame", 12, 100, black, false },
        { "inside the frame", 300, 30, black, false },
        { "status dot", 50, 54, red, true },
        { "file dot", 48, 94, red, true },
        { "\"No account connected\" dot", 568, 102, red, true },
        { "switch knob on the left", 667, 54, white, true },
        { "switch not filled", 695, 54, black, false },
        { "logo ring", 394, 95, blue, true },
        { "inside the circle, above the logo", 450, 60, black, false },
        { "Attach button", 48, 144, white, false },
        { "SETTINGS button", 780, 144, blue, false },
    };
    return pixels;
}

::testing::AssertionResult showsIdleMainView (const juce::Image& image, int smoothTolerance)
{
    auto result = ::testing::AssertionSuccess();
    bool ok = true;
    for (const auto& p : idleMainViewPixels())
    {
        // Flat fills get tolerance 0 and must match exactly; only probes marked smoothed get the
        // caller's tolerance.
        const auto near = pixelNear (image, p.x, p.y, p.argb, p.smoothed ? smoothTolerance : 0);
        if (! near)
        {
            // `ok` makes the result switch from success to failure only on the first miss, so
            // later misses are appended to the same message.
            if (ok)
                result = ::testing::AssertionFailure();
            ok = false;
            result << p.what << ": " << near.message() << "; ";
        }
    }
    // Besides the ring probe, the logo area must contain some channel above 200, so a blank or
    // dark logo fails even if every probe matches.
    const auto logo = brightestChannel (image, { 432, 75, 36, 40 });
    if (logo <= 200)
    {
        if (ok)
            result = ::testing::AssertionFailure();
        ok = false;
        result << "the logo's brightest channel is " << logo;
    }
    return result;
}

juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // The final `true` clears the image, so anything the function does not paint stays fully
    // transparent.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

} // namespace vantorel::test
