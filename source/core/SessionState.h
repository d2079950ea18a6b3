#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vantorel
{

/** The part of the session model that the host stores inside its project. */
struct SessionState
{
    juce::String selectedFilePath;
    juce::String sessionFileName;
    bool autoNotarizeEnabled = false;
    bool isFileAttached = false;
    juce::int64 lastKnownModificationTimeMs = 0;
    int notarizationCount = 0;
    juce::StringArray accountIds;
    bool isAccountConnected = false;
    juce::String sessionPairingId;
    juce::String sessionPairingCode;
    juce::String corvaleSessionId;

    bool operator== (const SessionState& other) const;
    bool operator!= (const SessionState& other) const { return ! operator== (other); }
};

/** Builds the host's state blob: JUCE's binary XML framing around a single-line VantorelState element. */
juce::MemoryBlock encodeState (const SessionState& state);

/** Reads a state blob. Returns nothing for a blob that is too short, has another magic number, holds no
    parsable XML or has another root tag; every attribute missing from an accepted blob takes its default.
    The receipt raise is not applied here (see raiseCountToReceipts). */
std::optional<SessionState> decodeState (const void* data, size_t sizeInBytes);

/** Raises the count to the highest receipt number beside the attached file, when that file exists. */
void raiseCountToReceipts (SessionState& state);

} // namespace vantorel
