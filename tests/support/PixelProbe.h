#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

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

} // namespace vantorel::test
