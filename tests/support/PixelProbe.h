#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace vantorel::test
{

/** Passes when the pixel's four channels are each within `tolerance` of the expected ARGB value. */
::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::uint32 expectedArgb,
                                      int tolerance = 2);

/** The brightest red, green or blue value inside an area. */
int brightestChannel (const juce::Image& image, juce::Rectangle<int> area);

/** How many pixels of two images of the same size differ at all. */
int differingPixels (const juce::Image& a, const juce::Image& b);

/** A transparent ARGB image drawn by a function. */
juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw);

/** One pixel of the main view at 900 x 200 and the colour it must have. Smoothed ones sit on anti-aliased
    shapes and allow the renderer's tolerance; the others are flat fills and must match exactly. */
struct MainViewPixel
{
    const char* what;
    int x, y;
    juce::uint32 argb;
    bool smoothed;
};

/** The main view with no file attached and no account connected: the same probes for the Linux snapshot
    and the Windows screen capture. */
const std::vector<MainViewPixel>& idleMainViewPixels();

/** Checks every probe of the idle main view (smoothed ones within `smoothTolerance`) and that the logo
    is drawn; fails naming each probe that differs. */
::testing::AssertionResult showsIdleMainView (const juce::Image& image, int smoothTolerance);

} // namespace vantorel::test
