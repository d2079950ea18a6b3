#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel::test
{

/** The screen's pixels in an area, read through GDI: a hosted plug-in draws into its own native window,
    which a snapshot of the host's components does not see. */
juce::Image captureScreen (juce::Rectangle<int> area);

} // namespace vantorel::test
