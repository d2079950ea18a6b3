#include "support/TestImages.h"

#include <juce_graphics/juce_graphics.h>

namespace vantorel::test
{

juce::MemoryBlock squarePng (int size)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.fillRect (10, 10, 30, 30);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

} // namespace vantorel::test
