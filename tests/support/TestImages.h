#pragma once

#include <juce_core/juce_core.h>

namespace vantorel::test
{

/** PNG bytes of a white square picture of the given size with a black square near its top-left corner: a
    picture the fake service can serve where a QR code is expected. */
juce::MemoryBlock squarePng (int size = 120);

} // namespace vantorel::test
