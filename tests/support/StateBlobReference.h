#pragma once

#include "core/SessionState.h"

namespace vantorel::test
{

/** A model with every kind of field set, some with characters that need escaping. */
SessionState referenceStateModel();

/** The bytes the Linux build writes for referenceStateModel(), kept in tests/data/state-blob.bin: the
    plug-in built for any platform must write exactly these. */
juce::MemoryBlock referenceStateBlob();

} // namespace vantorel::test
