#pragma once

#include "core/SessionState.h"

namespace vantorel::test
{

/** A model with every kind of field set, some with characters that need escaping. */
SessionState referenceStateModel();

/** The bytes the Linux build writes for referenceStateModel(), kept in tests/data/state-blob.bin: the
    plug-in built for any platform must write exactly these. */
juce::MemoryBlock referenceStateBlob();

/** A model with `session` attached, the automatic Zint on and one account connected: a processor given it
    watches the file for saves after `modificationTimeMs`. */
SessionState watchingSessionState (const juce::File& session, juce::int64 modificationTimeMs,
                                   const juce::String& accountId = "acc-1", const juce::String& sessionCode = "ABC234");

} // namespace vantorel::test
