/*
 * Builds the session states and the stored blob that the state tests compare against. There is one
 * fixed model with every field set, the bytes kept for that model on disk, and a model that makes
 * a processor watch one session file for saves.
 */
#include "support/StateBlobReference.h"

#ifndef VANTOREL_SOURCE_DIR
#define VANTOREL_SOURCE_DIR ""
#endif

namespace vantorel::test
{

SessionState referenceStateModel()
{
    SessionState s;
    // The path, names and ids mix ampersands, angle brackets, double quotes and non-ASCII UTF-8
    // bytes, so the blob exercises escaping.
    s.selectedFilePath = "/Users/producer/Music/Track & Mix <2>/Track & Mix.als";
    s.sessionFileName = "Track & Mix.als";
    s.autoNotarizeEnabled = true;
    s.isFileAttached = true;
    s.lastKnownModificationTimeMs = 1700000000123;
    s.notarizationCount = 7;
    s.accountIds = { "acc-1", "acc-\"2\"" };
    s.isAccountConnected = true;
    s.sessionPairingId = "0123456789abcdef0123456789abcdef";
    s.sessionPairingCode = "pair code \xc3\xa9";
    s.corvaleSessionId = "ZXCVBN";
    return s;
}

juce::MemoryBlock referenceStateBlob()
{
    juce::MemoryBlock bytes;
    // The load's success is not checked; the block starts empty.
    juce::File (VANTOREL_SOURCE_DIR).getChildFile ("tests/data/state-blob.bin").loadFileAsData (bytes);
    return bytes;
}

SessionState watchingSessionState (const juce::File& session, juce::int64 modificationTimeMs,
                                   const juce::String& accountId, const juce::String& sessionCode)
{
    SessionState state;
    state.selectedFilePath = session.getFullPathName();
    state.sessionFileName = session.getFileName();
    state.autoNotarizeEnabled = true;
    state.isFileAttached = true;
    state.lastKnownModificationTimeMs = modificationTimeMs;
    state.isAccountConnected = true;
    state.accountIds = { accountId };
    state.corvaleSessionId = sessionCode;
    return state;
}

} // namespace vantorel::test
