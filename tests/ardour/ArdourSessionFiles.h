#pragma once

#include "core/SessionState.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vantorel::test
{

/** The plug-in states an Ardour session keeps for the Vantorel instances, read and replaced the way a user's
    earlier work would have left them. The VST3 state is a preset stream in a base64 "chunk" of the
    `.ardour` file; the LV2 state is a base64 string in the `state.ttl` that the `.ardour` file names. */

/** The plug-in's state blob inside a component state, which JUCE's VST3 wrapper follows with data of its own. */
std::optional<juce::MemoryBlock> stateBlobAtStartOf (const juce::MemoryBlock& componentState);

/** The base64 text of the VST3 instance's chunk, as it stands in the file. */
juce::String vst3ChunkText (const juce::File& ardourFile);
std::optional<SessionState> vst3State (const juce::File& ardourFile);
bool setVst3State (const juce::File& ardourFile, const juce::MemoryBlock& stateBlob);

std::optional<SessionState> lv2State (const juce::File& ardourFile);
bool setLv2State (const juce::File& ardourFile, const juce::MemoryBlock& stateBlob);

} // namespace vantorel::test
