#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vantorel::test
{

/** Loads the built VST3 bundle through JUCE's own VST3 hosting, the way a DAW does. */
class PluginHost
{
public:
    PluginHost();

    /** The description of the bundle's plug-in; fails the test when the bundle cannot be scanned. */
    juce::PluginDescription description();

    /** A new hosted instance, or null (with the reason in `error`). */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 44100.0, int blockSize = 512);

    juce::String error;

private:
    juce::AudioPluginFormatManager formats;
};

/** The host-side state of a hosted VST3 instance wraps the plug-in's own blob; these convert between them. */
juce::MemoryBlock hostStateFromPluginBlob (const juce::MemoryBlock& pluginBlob);
juce::MemoryBlock pluginBlobFromHostState (const juce::MemoryBlock& hostState);

/** Restores into a hosted instance, the way a host restores a project, a state with `session` attached, the
    automatic Zint on and one account connected: the processor then watches the file for saves after
    `modificationTimeMs`. */
void restoreWatchingSession (juce::AudioPluginInstance& instance, const juce::File& session,
                             juce::int64 modificationTimeMs, const juce::String& accountId = "acc-1",
                             const juce::String& sessionCode = "ABC234");

} // namespace vantorel::test
